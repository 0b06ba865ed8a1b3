/*
 * Gives back a function that, for a table name, prepares a SELECT on that table and collects the
 * name and type of its columns from the prepared statement.
 */
#include "DefinizioniTabella.h"

#include "DataSet.h"
#include "IBX.h"

#include <exception>

namespace query {

// The function returned keeps the two pointers themselves, so the connection and any transaction
// passed in must outlive it.
DefinizioniTabella DefinizioniSuConnessione(TIBDatabase* database, TIBTransaction* transazione) {
    return [database, transazione](const QString& tabella) {
        std::vector<std::pair<QString, TFieldType>> definizioni;
        if (!database || tabella.isEmpty())
            return definizioni;
        QString nome = tabella;
        // Inside a quoted SQL identifier a quotation mark is written twice: A"B goes out as
        // "A""B".
        nome.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // Without a transaction of the caller's, a read-only one of its own for the prepare.
        TIBTransaction propria;
        propria.Params = {QStringLiteral("isc_tpb_read"), QStringLiteral("isc_tpb_read_committed"),
                          QStringLiteral("isc_tpb_rec_version")};
        propria.SetDefaultDatabase(database);
        TIBSQL q;
        q.Database = database;
        q.Transaction = transazione ? transazione : &propria;
        q.ParamCheck = false;
        q.SQL = {QStringLiteral("SELECT * FROM \"") + nome + QLatin1Char('"')};
        try {
            q.Prepare();
        } catch (const std::exception&) {
            return definizioni; // no such table: no type
        }
        for (const TFieldDef& d : q.FieldDefs())
            definizioni.emplace_back(d.Name, d.DataType);
        return definizioni;
    };
}

} // namespace query
