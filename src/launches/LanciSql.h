#pragma once
// The statements of the launch windows, of their data module and of the transfer to production,
// as lists of lines. No widgets and no connection here: what the launch windows send to the
// server is built and tested as text.
//
// Keys of launches and of looked-up rows go into the statements as decimal numbers, converted by
// ChiaveLancio; typed text is bound as a ":NAME" parameter and comes back in an Istruzione.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <utility>
#include <vector>

namespace lanci {

// A statement with its lines and the values of its ":NAME" parameters.
struct Istruzione {
    QStringList Righe;
    std::vector<std::pair<QString, QVariant>> Parametri;
};

// The key of a launch, or of a looked-up row, as the statements write it: the number the text
// holds, in decimal. A text that holds no integer throws formats::EConvertError, so no statement
// is built from it.
QString ChiaveLancio(const QString& id);

// --- the browser

// The list: every launch with a key.
QStringList SqlListaLanci();
// The placeholder row of a new launch: its key, the creation time and the operator.
QStringList SqlNuovoLancio(const QString& id, int32_t utente);
// A launch that has been processed is marked deleted.
QStringList SqlStatusEliminato(const QString& id);
// A launch never processed, or the placeholder of a cancelled insertion, is removed.
QStringList SqlEliminaLancio(const QString& id);
// Whether the archive still has the launch, before the list looks for it.
QStringList SqlPresenzaLancio(const QString& id);

// --- the data module

// The availability probe: an update that changes nothing but locks the launch's row.
QStringList SqlProvaDisponibilita(const QString& id);
// The key of an item by code and extension (an empty extension looks for the item without one),
// where the item lookup starts. Code and extension are bound as given.
Istruzione LetturaIdArticolo(const QString& codice, const QString& estensione);

// --- the edit page

// The creation time and operator of the launch just inserted.
QStringList SqlLetturaCreazione(const QString& id);
// The read of an item's description by code and extension (an empty extension looks for the
// item without one); code and extension are bound, as typed with apostrophes replaced.
Istruzione LetturaDescrizioneArticolo(const QString& codice, const QString& estensione);
// Name and address of the client chosen in the lookup; the code is bound as given.
Istruzione LetturaCliente(const QString& codice);
// Code, extension, EAN code and description of the item chosen in the lookup.
QStringList SqlLetturaArticolo(const QString& id);
// Line, date and number of the customer order chosen in the lookup.
QStringList SqlLetturaOrdine(const QString& id);
// The name of the recipe chosen in the lookup.
QStringList SqlLetturaRicetta(const QString& id);

// --- the transfer to production

// How many rows of the production database have the launch's key.
QStringList SqlContaInProduzione(const QString& id);
// The archive row is marked transferred at this time, by this operator, and ready.
QStringList SqlMarcaTrasferito(const QString& id, const QDateTime& quando, int32_t operatore);
// The insert of the whole row into production: the column names, one a line with its comma,
// then one ":COLUMN" parameter per column in the same order.
QStringList SqlInserimentoProduzione();

} // namespace lanci
