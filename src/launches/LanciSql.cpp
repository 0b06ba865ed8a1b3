/*
 * Builds the SQL of the launch windows as lists of lines and runs none of it. A function that
 * needs a row key passes the key's text through ChiaveLancio, so a key that is no integer throws
 * before a statement exists. Typed codes instead become named parameters, returned in an
 * Istruzione beside the lines, and the caller has to bind them. The insert into production takes
 * its columns from the record definition, so it follows any change made there.
 */
#include "LanciSql.h"

#include "Formats.h"
#include "RecordLancio.h"
#include "TabX.h"

namespace lanci {

// The digits written into the statement come from the parsed number, not from the text received,
// so the result can stand unquoted after "ID=". The callers in these builders let the exception
// pass, so their own callers must be ready for it.
QString ChiaveLancio(const QString& id) {
    if (const auto n = formats::TryStrToInt64(id))
        return QString::number(*n);
    throw formats::EConvertError(
        QStringLiteral("'%1' is not a valid integer value").arg(id).toStdString());
}

// ---------------------------------------------------------------------------------------------
// The browser

QStringList SqlListaLanci() {
    // The condition is complete as it stands; a line added after it has to begin with AND or with
    // a later clause such as ORDER BY.
    return {QStringLiteral("SELECT"), QStringLiteral("  *"),
            QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
            QStringLiteral("WHERE"),  QStringLiteral("  ID IS NOT NULL")};
}

// Values follow the order of the column names: with id "42" and utente 7 they read 42,
// CURRENT_TIMESTAMP, 7. The creation time is the server's clock, which is why SqlLetturaCreazione
// reads it back afterwards. No other column is named, so the rest take the table's defaults until
// an update fills them.
QStringList SqlNuovoLancio(const QString& id, int32_t utente) {
    return {QStringLiteral("INSERT INTO VERDIXLANCI("),
            QStringLiteral("ID,"),
            QStringLiteral("DATA_CREAZIONE,"),
            QStringLiteral("OPERATORE_CREAZIONE"),
            QStringLiteral(")"),
            QStringLiteral("VALUES("),
            ChiaveLancio(id) + QLatin1Char(','),
            QStringLiteral("CURRENT_TIMESTAMP,"),
            QString::number(utente),
            QStringLiteral(")")};
}

// The row stays in the table. The literal has to remain equal to StatoEliminato, which is what the
// status rules compare with.
QStringList SqlStatusEliminato(const QString& id) {
    return {QStringLiteral("UPDATE VERDIXLANCI SET"), QStringLiteral("STATUS='ELIMINATO'"),
            QStringLiteral("WHERE"), QStringLiteral("  ID=") + ChiaveLancio(id)};
}

QStringList SqlEliminaLancio(const QString& id) {
    return {QStringLiteral("DELETE FROM VERDIXLANCI"), QStringLiteral("WHERE"),
            QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// The answer is whether a row comes back, not what it holds: an empty result means the launch is
// gone.
QStringList SqlPresenzaLancio(const QString& id) {
    return {QStringLiteral("SELECT"), QStringLiteral("  ID"),
            QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
            QStringLiteral("WHERE"),  QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// ---------------------------------------------------------------------------------------------
// The data module

QStringList SqlProvaDisponibilita(const QString& id) {
    // Assigning ID to itself makes the server treat the row as updated while its data stays the
    // same. The lock lasts as long as the transaction that ran the statement. A key without a row
    // updates zero rows and raises no SQL error, so success alone does not prove that the launch
    // exists.
    return {QStringLiteral("UPDATE VERDIXLANCI SET"), QStringLiteral("ID=ID"),
            QStringLiteral("WHERE"), QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// The fixed lines end with AND, so exactly one extension condition must follow.
Istruzione LetturaIdArticolo(const QString& codice, const QString& estensione) {
    Istruzione s;
    s.Righe = {QStringLiteral("SELECT"), QStringLiteral("  ID"),
               QStringLiteral("FROM"),   QStringLiteral("  ANAMAG"),
               QStringLiteral("WHERE"),  QStringLiteral("  CODICE=:CODICE"),
               QStringLiteral("  AND")};
    s.Parametri.emplace_back(QStringLiteral("CODICE"), codice);
    // In SQL a comparison with NULL is never true, so an item without extension has to be sought
    // with IS NULL. That branch adds no parameter: code "A1" alone binds one value, "A1" with
    // extension "B" binds two. Lines and parameters must change together.
    if (estensione.isEmpty()) {
        s.Righe << QStringLiteral("  ESTENSIONE IS NULL");
    } else {
        s.Righe << QStringLiteral("  ESTENSIONE=:ESTENSIONE");
        s.Parametri.emplace_back(QStringLiteral("ESTENSIONE"), estensione);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// The edit page

QStringList SqlLetturaCreazione(const QString& id) {
    return {QStringLiteral("SELECT"),
            QStringLiteral("  DATA_CREAZIONE,"),
            QStringLiteral("  OPERATORE_CREAZIONE"),
            QStringLiteral("FROM"),
            QStringLiteral("  VERDIXLANCI"),
            QStringLiteral("WHERE"),
            QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// Same shape as LetturaIdArticolo, but both values pass through SostituisciApici before they are
// bound. For a code with an apostrophe the two functions therefore search for different text.
Istruzione LetturaDescrizioneArticolo(const QString& codice, const QString& estensione) {
    Istruzione s;
    s.Righe = {QStringLiteral("SELECT"), QStringLiteral("  DESCRIZIONE1"),
               QStringLiteral("FROM"),   QStringLiteral("  ANAMAG"),
               QStringLiteral("WHERE"),  QStringLiteral("  CODICE=:CODICE"),
               QStringLiteral("  AND")};
    s.Parametri.emplace_back(QStringLiteral("CODICE"), SostituisciApici(codice));
    // Tested on the extension as received, before replacement; as above, the empty case needs IS
    // NULL and binds nothing.
    if (estensione.isEmpty()) {
        s.Righe << QStringLiteral("  ESTENSIONE IS NULL");
    } else {
        s.Righe << QStringLiteral("  ESTENSIONE=:ESTENSIONE");
        s.Parametri.emplace_back(QStringLiteral("ESTENSIONE"), SostituisciApici(estensione));
    }
    return s;
}

// There is no branch for an empty code: it is bound like any other value and the query simply
// looks for it.
Istruzione LetturaCliente(const QString& codice) {
    Istruzione s;
    s.Righe = {QStringLiteral("SELECT"),          QStringLiteral("  RAGSOC,"),
               QStringLiteral("  INDIRIZZO,"),    QStringLiteral("  CAP,"),
               QStringLiteral("  CITTA,"),        QStringLiteral("  PROVINCIA,"),
               QStringLiteral("  CODICEPAESE"),   QStringLiteral("FROM"),
               QStringLiteral("  CLIENTI"),       QStringLiteral("WHERE"),
               QStringLiteral("  CODICE=:CODICE")};
    s.Parametri.emplace_back(QStringLiteral("CODICE"), codice);
    return s;
}

// The id is the key of an ANAMAG row, not of a launch; ChiaveLancio serves for both. The comma
// before DESCRIZIONE1 belongs to the list, so a column added after CODICE2 must bring its own.
QStringList SqlLetturaArticolo(const QString& id) {
    return {QStringLiteral("SELECT"),
            QStringLiteral("  CODICE,"),
            QStringLiteral("  ESTENSIONE,"),
            QStringLiteral("  CODICE2"),
            QStringLiteral("  ,DESCRIZIONE1"),
            QStringLiteral("FROM"),
            QStringLiteral("  ANAMAG"),
            QStringLiteral("WHERE"),
            QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// The id is the key of an ORDC row, the value a launch keeps in RIFORD_ID.
QStringList SqlLetturaOrdine(const QString& id) {
    return {QStringLiteral("SELECT"),
            QStringLiteral("  LINEA,"),
            QStringLiteral("  DATADOCUMENTO,"),
            QStringLiteral("  NDOCUMENTO"),
            QStringLiteral("FROM"),
            QStringLiteral("  ORDC"),
            QStringLiteral("WHERE"),
            QStringLiteral("  ID=") + ChiaveLancio(id)};
}

QStringList SqlLetturaRicetta(const QString& id) {
    return {QStringLiteral("SELECT"), QStringLiteral("  NOME_RICETTA"),
            QStringLiteral("FROM"),   QStringLiteral("  VERDIXRICETTE"),
            QStringLiteral("WHERE"),  QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// ---------------------------------------------------------------------------------------------
// The transfer to production

QStringList SqlContaInProduzione(const QString& id) {
    // COUNT returns one row even when nothing matches, so the caller reads TOT, where 0 means
    // absent, instead of testing for an empty result as with SqlPresenzaLancio.
    return {QStringLiteral("SELECT"), QStringLiteral("  COUNT(*) AS TOT"),
            QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
            QStringLiteral("WHERE"),  QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// The time is written month first on a 24-hour clock: 5 March 2024 at 14:07:09 becomes '03/05/2024
// 14:07:09'. It is the caller's time, taken without zone conversion and cut to whole seconds. The
// comma before STATUS closes the operator line. An empty status becomes PRONTO here, and with both
// transfer columns filled ContaComeTrasferito then answers true.
QStringList SqlMarcaTrasferito(const QString& id, const QDateTime& quando, int32_t operatore) {
    return {QStringLiteral("UPDATE VERDIXLANCI SET"),
            QStringLiteral("DATAORA_TRASFPROD='") +
                quando.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) + QStringLiteral("',"),
            QStringLiteral("OPERATORE_TRASFPROD=") + QString::number(operatore),
            QStringLiteral(",STATUS='PRONTO'"),
            QStringLiteral("WHERE"),
            QStringLiteral("  ID=") + ChiaveLancio(id)};
}

// Both loops walk the same list, so each parameter stands at the position of its column. The last
// name in each loop gets no comma, since the closing bracket follows. With 49 columns the result
// has 102 lines. The values are not supplied here: the caller binds one for every name in
// NomiColonne.
QStringList SqlInserimentoProduzione() {
    const QStringList nomi = NomiColonne();
    QStringList sql{QStringLiteral("INSERT INTO VERDIXLANCI(")};
    for (int i = 0; i < nomi.size(); ++i)
        sql << nomi[i] + (i + 1 < nomi.size() ? QStringLiteral(",") : QString());
    sql << QStringLiteral(")") << QStringLiteral("VALUES(");
    for (int i = 0; i < nomi.size(); ++i)
        sql << QLatin1Char(':') + nomi[i] + (i + 1 < nomi.size() ? QStringLiteral(",") : QString());
    sql << QStringLiteral(")");
    return sql;
}

} // namespace lanci
