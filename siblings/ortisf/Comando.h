#pragma once
// The "<QXTForm>" command of a lookup, as the modules of the family write it: the table, the
// codes of the window and of the grid, the search fields with their labels, the initial focus,
// the returned column and, optionally, the row to start from.
//
// The command looks like markup but is not: the callers paste names and values in unchanged, so
// a value may hold "&", "<" or quotes. Each element is read as the text between its opening tag
// and the first closing tag after it, nothing is unescaped, and nothing outside the tags that are
// read matters.

#include <QList>
#include <QString>

#include <optional>

namespace ortisf {

struct CampoRic {
    QString Nome;      // column name, as written in the command
    QString Etichetta; // label of its search box; empty: the column name
};

struct Comando {
    QString NomeTabella;
    int CodiceProgettoForm = 0;
    int SituazioneForm = 0; // window position
    int CodiceProgetto = 0;
    int SituazioneQXTGrid = 0; // grid layout
    QList<CampoRic> CampiRic;
    QString FocusIniziale; // may be empty
    QString CampoRitorno;  // the first <CampoRitorno>
    // <PosizionaCampo>: the row whose column equals the value becomes current. Absent or with an
    // empty value: no start position.
    QString CampoPosizione;
    QString ValorePosizione;
    bool HaPosizione() const { return !ValorePosizione.isEmpty(); }
};

// Reads a command. A malformed one gives nothing, and `problema` says what is wrong with it
// ("manca il tag <NomeTabella>"), for the warning the user sees.
std::optional<Comando> LeggiComando(const QString& testo, QString& problema);

} // namespace ortisf
