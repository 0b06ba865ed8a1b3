#include "LocalTable.h"

#include "Paths.h"
#include "SqliteFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

using localtables::Connection;
using localtables::Statement;
using Reason = ELocalTableError::Reason;

TLocalQuery::TLocalQuery(QObject* parent) : TDataSet(parent) {}

TLocalQuery::~TLocalQuery() {
    BeforeClose = nullptr;
    AfterClose = nullptr;
    try {
        Close();
    } catch (...) {
    }
}

void TLocalQuery::InternalOpen(std::vector<TFieldDef>& defs) {
    const QString text = SQL.join(QLatin1Char('\n')).trimmed();
    static const QRegularExpression re(
        QStringLiteral(R"re(^SELECT\s+(.+?)\s+FROM\s+(?:"([^"]+)"|([^\s";]+)))re"
                       R"re((?:\s+(ORDER\s+BY\s+.+?))?\s*;?$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        throw ELocalTableError(
            Reason::Failed,
            QStringLiteral("Only \"SELECT ... FROM table [ORDER BY ...]\" reads a local table: %1")
                .arg(text));
    QString name = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    if (!name.contains(QLatin1Char('.')))
        name += QLatin1String(".DB");
    const QString file = paths::Join(DatabaseName, name);
    if (!QFileInfo(file).isFile())
        throw ELocalTableError(Reason::Missing,
                               QStringLiteral("Table does not exist: %1").arg(file));
    auto db = std::make_unique<Connection>(file, Connection::Mode::ReadOnly);
    // Held: one read transaction from here to Close keeps the file locked for reading, so no
    // other user can take the table (exclusively) while this query shows it.
    if (TieniBloccata)
        db->Exec(QStringLiteral("BEGIN"));
    // A file that is no table, or one held by another connection, is told apart here.
    localtables::ReadSchema(*db);
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(m.captured(1), localtables::Quoted(localtables::kTableName));
    if (m.hasCaptured(4)) {
        // The archive's words for the direction of an order are spelled out.
        static const QRegularExpression descending(QStringLiteral("\\bDESCENDING\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression ascending(QStringLiteral("\\bASCENDING\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        QString ordine = m.captured(4);
        ordine.replace(descending, QStringLiteral("DESC"));
        ordine.replace(ascending, QStringLiteral("ASC"));
        sql += QLatin1Char(' ') + ordine;
    }
    auto read = std::make_unique<Statement>(*db, sql);
    defs.clear();
    for (int c = 0; c < read->ColumnCount(); ++c) {
        const QString column = QString::fromUtf8(sqlite3_column_name(read->Handle(), c));
        const char* declared = sqlite3_column_decltype(read->Handle(), c);
        auto def =
            declared ? localtables::FieldDefOf(column, QString::fromUtf8(declared)) : std::nullopt;
        if (!def) {
            // An expression: its values as text.
            def = TFieldDef();
            def->Name = column;
            def->DataType = TFieldType::ftUnknown;
        }
        defs.push_back(*def);
    }
    db_ = std::move(db);
    read_ = std::move(read);
}

void TLocalQuery::InternalClose() {
    read_.reset();
    if (db_ && TieniBloccata) {
        try {
            db_->Exec(QStringLiteral("COMMIT"));
        } catch (const std::exception&) {
            // Closing the connection below ends the read transaction all the same.
        }
    }
    db_.reset();
}

bool TLocalQuery::FetchRows(RowStore& store, int maxRows) {
    if (!read_)
        return false;
    const auto& defs = FieldDefs();
    for (int n = 0; n < maxRows; ++n) {
        // The file stays locked for reading while rows remain: the statement ends at the last.
        if (!read_->Step()) {
            read_.reset();
            return false;
        }
        RowStore::Writer w = store.BeginRow();
        for (size_t c = 0; c < defs.size(); ++c)
            read_->Put(w, int(c), defs[c]);
        store.EndRow(w);
    }
    return true;
}

void TLocalQuery::InternalPost(const std::vector<QVariant>&, bool, const std::vector<QVariant>&) {
    throw std::runtime_error("Cannot modify a read-only dataset");
}

void TLocalQuery::InternalDelete(const std::vector<QVariant>&) {
    throw std::runtime_error("Cannot modify a read-only dataset");
}
