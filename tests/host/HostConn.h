/*
 * Gives the host tests one database connection with one transaction, and short helpers that hand
 * query results back as plain rows. The constructor opens the database and ties the transaction to
 * it; each helper then runs a short-lived statement on that shared pair. Scalar, Columns and
 * ColumnNames all end in Select, while Exec runs a text without parameters. None of the helpers
 * commits, so a test whose writes must be seen by another connection commits through the public
 * transaction.
 */
#pragma once
// A connection of a host test with its transaction, for reading and writing what the programs
// under test wrote: a plain path opens the file embedded, a server name goes to the server.

#include "HostCore.h"
#include "IBX.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <vector>

namespace hosttest {

using Rows = std::vector<std::vector<QVariant>>;

class Conn {
public:
    explicit Conn(const QString& path) {
        hostcore::OpenDatabase(db, path);
        tr.SetDefaultDatabase(&db);
    }
    Rows Select(const QString& sql, const std::map<QString, QVariant>& params = {}) {
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        q.SQL = {sql};
        for (const auto& [name, value] : params)
            q.Params().Set(name, value);
        q.ExecQuery();
        Rows out;
        for (; !q.Eof(); q.Next())
            out.push_back(q.Row());
        q.Close();
        return out;
    }
    QVariant Scalar(const QString& sql, const std::map<QString, QVariant>& params = {}) {
        const Rows r = Select(sql, params);
        // No row gives an invalid QVariant, which toInt() reads as 0; a test that must tell a
        // missing row from a zero uses Select.
        return r.empty() ? QVariant() : r[0][0];
    }
    void Exec(const QString& sql) {
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        // The text runs as written: a colon in it is not taken for a parameter.
        q.ParamCheck = false;
        q.SQL = {sql};
        q.ExecQuery();
    }
    struct Column {
        QString name;
        int type, length, scale, subType, charset;
        bool operator==(const Column& o) const {
            return name == o.name && type == o.type && length == o.length && scale == o.scale &&
                   subType == o.subType && charset == o.charset;
        }
    };
    std::vector<Column> Columns(const QString& table) {
        std::vector<Column> out;
        // COALESCE keeps missing catalog values comparable as int; a missing character set becomes
        // -1 because 0 is a real id.
        for (const auto& r : Select(
                 QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
                                "COALESCE(F.RDB$CHARACTER_LENGTH, 0), F.RDB$FIELD_SCALE, "
                                "COALESCE(F.RDB$FIELD_SUB_TYPE, 0), "
                                "COALESCE(F.RDB$CHARACTER_SET_ID, -1) "
                                "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                                "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                "WHERE RF.RDB$RELATION_NAME = :T ORDER BY RF.RDB$FIELD_POSITION"),
                 {{QStringLiteral("T"), table}}))
            out.push_back({r[0].toString(), r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt(),
                           r[5].toInt()});
        return out;
    }
    QStringList ColumnNames(const QString& table) {
        QStringList names;
        for (const Column& c : Columns(table))
            names << c.name;
        return names;
    }

    TIBDatabase db;
    TIBTransaction tr; // declared after db: ended before the detach
};

} // namespace hosttest
