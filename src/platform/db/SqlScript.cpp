// The schema-script runner.

#include "IBX.h"
#include "SqlText.h"

#include <QRegularExpression>

namespace {

// Commands of the interactive tool that have no meaning for a connection of ours.
bool IsToolCommand(const QString& upper) {
    static const QRegularExpression re(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|BAIL|LIST|STATS|COUNT|"
                       "WARNINGS|HEADING|PLAN|TIME|BLOBDISPLAY|WIDTH|ROWCOUNT)\\b"));
    return re.match(upper).hasMatch();
}

// Statements whose effect later statements can use only once committed.
bool IsDefinition(const QString& upper) {
    static const QRegularExpression re(
        QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|COMMENT|GRANT|REVOKE|SET\\s+GENERATOR|"
                       "SET\\s+STATISTICS)\\b"));
    return re.match(upper).hasMatch();
}

} // namespace

void RunSqlScript(TIBDatabase& db, const QString& script) {
    TIBTransaction own;
    TIBTransaction* t = db.DefaultTransaction();
    if (!t) {
        own.SetDefaultDatabase(&db);
        t = &own;
    }
    for (const QString& statement : sqltext::SplitScript(script)) {
        const QString upper = statement.simplified().toUpper();
        if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) {
            if (t->InTransaction())
                t->Commit();
            continue;
        }
        if (upper == QLatin1String("ROLLBACK") || upper == QLatin1String("ROLLBACK WORK")) {
            if (t->InTransaction())
                t->Rollback();
            continue;
        }
        if (IsToolCommand(upper))
            continue;
        try {
            TIBSQL q;
            q.Database = &db;
            q.Transaction = t;
            q.ParamCheck = false;
            q.SQL = QStringList{statement};
            q.ExecQuery();
            q.Close();
            if (IsDefinition(upper))
                t->Commit();
        } catch (const EIBError& e) {
            // What was run since the last commit stays pending in the transaction: the caller
            // decides whether to keep or drop it.
            throw EIBError(e.Message() + QLatin1Char('\n') + statement, e.SQLState(), e.SQLCode(),
                           e.IBErrorCode(), e.StatusVector());
        }
    }
    if (t->InTransaction())
        t->Commit();
}
