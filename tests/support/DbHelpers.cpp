/*
 * Runs SQL on a connection the caller has opened and copies the results into Qt values. Exec,
 * Rows, Scalar, Texts and Record differ only in the reader they hand to Run, which binds,
 * executes, reads and commits in a transaction of its own. ExecIn and ScalarIn use the caller's
 * transaction and leave its end to the caller.
 */
#include "DbHelpers.h"

#include <stdexcept>

namespace testdb {

namespace {

// Sets values by position: for VALUES (:N, :I), the list {"uno", 1} gives N "uno" and I 1. Too
// many values throw before anything is executed; with too few, the remaining parameters are not
// set here.
void Bind(TIBSQL& q, const QVariantList& values) {
    if (values.isEmpty())
        return;
    TIBParams& p = q.Params();
    if (values.size() > p.Count())
        throw std::invalid_argument("more values than parameters: " +
                                    q.SQL.join(QLatin1Char(' ')).toStdString());
    for (int i = 0; i < values.size(); ++i)
        p.Set(p.Name(i), values[i]);
}

// One statement in a transaction of its own: `read` gets the cursor before the commit.
template <class Read>
void Run(TIBDatabase& db, const QString& sql, const QVariantList& values, Read read) {
    TIBTransaction t;
    t.SetDefaultDatabase(&db);
    {
        // The inner block destroys q before the commit, so `read` has to copy out what it needs
        // while the cursor is open. When a step in here throws, Commit is not reached.
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &t;
        q.SQL = QStringList{sql};
        Bind(q, values);
        q.ExecQuery();
        read(q);
        q.Close();
    }
    t.Commit();
}

} // namespace

void Exec(TIBDatabase& db, const QString& sql, const QVariantList& values) {
    Run(db, sql, values, [](TIBSQL&) {});
}

std::vector<QVariantList> Rows(TIBDatabase& db, const QString& sql, const QVariantList& values) {
    std::vector<QVariantList> rows;
    Run(db, sql, values, [&](TIBSQL& q) {
        for (; !q.Eof(); q.Next()) {
            QVariantList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << q.Value(i);
            rows.push_back(row);
        }
    });
    return rows;
}

QVariant Scalar(TIBDatabase& db, const QString& sql, const QVariantList& values) {
    QVariant v;
    Run(db, sql, values, [&](TIBSQL& q) {
        if (!q.Eof())
            v = q.Value(0);
    });
    return v;
}

QStringList Texts(TIBDatabase& db, const QString& sql, const QVariantList& values) {
    QStringList texts;
    Run(db, sql, values, [&](TIBSQL& q) {
        for (; !q.Eof(); q.Next())
            texts << q.Value(0).toString();
    });
    return texts;
}

std::optional<QVariantMap> Record(TIBDatabase& db, const QString& sql, const QVariantList& values) {
    std::optional<QVariantMap> r;
    Run(db, sql, values, [&](TIBSQL& q) {
        if (q.Eof())
            return;
        r.emplace();
        // Keyed by name: of two columns with the same name, the later value replaces the earlier.
        for (int i = 0; i < q.FieldCount(); ++i)
            (*r)[q.FieldDefs()[size_t(i)].Name] = q.Value(i);
    });
    return r;
}

void ExecIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql) {
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL << sql;
    q.ExecQuery();
}

QVariant ScalarIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql) {
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL << sql;
    q.ExecQuery();
    return q.Eof() ? QVariant() : q.Value(0);
}

void CreateEmptyDatabase(TIBDatabase& db, const QString& path) {
    db.DatabaseName = path;
    db.Params << QStringLiteral("USER \"SYSDBA\"") << QStringLiteral("PASSWORD \"masterkey\"")
              << QStringLiteral("PAGE_SIZE 4096");
    db.CreateDatabase();
}

} // namespace testdb
