#pragma once
// One lookup as the modules of the family ask for it: the command read, the user's company
// archive opened as a module of the family opens it, the names checked against the archive, and
// the modal lookup window shown.

#include "Comando.h"

#include <QStringList>

#include <cstdint>

class TIBDatabase;
class TIBTransaction;

namespace ortisf {

// The names of a command as the archive stores them. Only these are written into statements.
struct NomiVerificati {
    QString tabella;
    QStringList campiRic; // parallel to Comando::CampiRic
    QString focus;        // empty when the command has none
    QString ritorno;
    QString posizione;       // empty without a start position
    QStringList indicizzati; // first columns of the table's indexes
    bool piccola = false;    // the table has no more rows than the window looks through
};

// Rows the window looks through, at most, to find the row of the start position, and the size
// up to which a table counts as small (every column may be ordered).
constexpr int kRigheMassime = 10000;

// Checks the table and every column that the command names against the archive's system tables
// (the names bound as parameters). False when one is missing; `problema` names it.
bool VerificaNomi(TIBDatabase* db, TIBTransaction* tr, const Comando& c, NomiVerificati& nomi,
                  QString& problema);

// The whole lookup of the user for a Windows-1252 command: the chosen value, or empty text when
// the user gave up or the lookup could not be shown (the user has been told why). Database
// errors are shown as errors here; nothing is thrown.
QString Esegui(int32_t utente, const QByteArray& comando);

} // namespace ortisf
