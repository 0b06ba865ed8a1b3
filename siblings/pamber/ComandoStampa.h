#pragma once
// The "<QXTForm>" print command of the modules of the family: the statement to run, the layout
// file, the title and whether the preview or the designer is wanted.
//
// As with every command of the family the values are pasted in unchanged: each element is read
// as the text between its opening tag and the first closing tag after it, and nothing is
// unescaped. A statement holding "</SQLStampa>" cannot be carried; nothing else is forbidden.

#include <QString>

#include <optional>

namespace pamber {

struct ComandoStampa {
    QString SQL;             // <SQLStampa>
    QString NomeReport;      // <NomeReport>: the layout file, as composed by the caller
    QString TitoloStampa;    // <TitoloStampa>; may be empty
    bool Editazione = false; // <EditaReportDiretto>1</EditaReportDiretto>: the designer
};

// Reads a command; nothing, with `problema` saying what is missing, when it is not one.
std::optional<ComandoStampa> LeggiComando(const QString& testo, QString& problema);

} // namespace pamber
