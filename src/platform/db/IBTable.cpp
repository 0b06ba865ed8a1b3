// The table dataset: rows of one table by name, its indexes, a filter, its own write statements.

#include "FbApi.h"
#include "RowStore.h"

#include <algorithm>

using fbapi::QuoteIdentifier;

namespace {

// Null is settled before the values are compared: two nulls count as equal, a null and a value as
// different. InternalPost relies on this to leave untouched null columns out of an UPDATE and
// still write a column that goes from null to a value or back.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Columns of these types are kept out of the key that BuildKey makes from old values when a table
// has no primary key.
bool IsBlob(const TFieldDef& d) {
    return d.DataType == TFieldType::ftMemo || d.DataType == TFieldType::ftBlob;
}

// Index definitions and the primary key of a table, from the system tables.
std::vector<TIndexDef> ReadIndexes(TIBDatabase* database, TIBTransaction* transaction,
                                   const QString& table) {
    TIBSQL q;
    fbapi::UseConnection(q, database, transaction);
    // The inner join on the segments gives one row per indexed column, so an index without
    // segments, such as one on an expression, does not appear. The left join keeps indexes that
    // back no constraint; their constraint type is null and reads as an empty string below.
    q.SQL << QStringLiteral("SELECT I.RDB$INDEX_NAME, S.RDB$FIELD_NAME, I.RDB$UNIQUE_FLAG,")
          << QStringLiteral("  I.RDB$INDEX_TYPE, C.RDB$CONSTRAINT_TYPE")
          << QStringLiteral("FROM RDB$INDICES I")
          << QStringLiteral("JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME")
          << QStringLiteral("LEFT JOIN RDB$RELATION_CONSTRAINTS C")
          << QStringLiteral("  ON C.RDB$INDEX_NAME = I.RDB$INDEX_NAME")
          << QStringLiteral("WHERE I.RDB$RELATION_NAME = :TABLE_NAME")
          << QStringLiteral("  AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0")
          << QStringLiteral("ORDER BY I.RDB$INDEX_ID, S.RDB$FIELD_POSITION");
    q.Params().Set(QStringLiteral("TABLE_NAME"), table);
    std::vector<TIndexDef> defs;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const QString name = q.Value(0).toString().trimmed();
        // Rows of one index are adjacent because of the ORDER BY, so a new name starts a new
        // definition. For example (PK, A), (PK, B), (IX, C) gives PK with fields A and B, then IX
        // with C.
        if (defs.empty() || defs.back().Name != name) {
            TIndexDef def;
            def.Name = name;
            def.Unique = q.Value(2).toInt() == 1;
            def.Descending = q.Value(3).toInt() == 1;
            def.Primary = q.Value(4).toString().trimmed() == QLatin1String("PRIMARY KEY");
            defs.push_back(def);
        }
        defs.back().Fields << q.Value(1).toString().trimmed();
    }
    // The primary key comes first, the others in the order they were created.
    std::stable_partition(defs.begin(), defs.end(), [](const TIndexDef& d) { return d.Primary; });
    return defs;
}

// Columns that the server computes and that no statement may write.
QStringList ComputedColumns(TIBDatabase* database, TIBTransaction* transaction,
                            const QString& table) {
    // A column's computed expression is stored with its field source in RDB$FIELDS, hence the
    // join. Names are trimmed of the padding of system columns so that they match the field
    // definitions exactly.
    TIBSQL q;
    fbapi::UseConnection(q, database, transaction);
    q.SQL << QStringLiteral("SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF")
          << QStringLiteral("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE")
          << QStringLiteral("WHERE RF.RDB$RELATION_NAME = :TABLE_NAME")
          << QStringLiteral("  AND F.RDB$COMPUTED_BLR IS NOT NULL");
    q.Params().Set(QStringLiteral("TABLE_NAME"), table);
    QStringList names;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        names << q.Value(0).toString().trimmed();
    return names;
}

} // namespace

TIBTable::TIBTable(QObject* parent) : TIBDataSet(parent) {}

// The closing has to start here and not in the base destructor, where virtual calls no longer
// reach this class.
TIBTable::~TIBTable() {
    CloseForDestruction();
}

const std::vector<TIndexDef>& TIBTable::IndexDefs() {
    // While the table is open the definitions read at its opening hold; otherwise they are
    // read again, since the table name may have changed.
    if (!indexDefsRead_ || !Active()) {
        indexDefs_ = ReadIndexes(database_, transaction_, TableName);
        // Cleared first, so that a table without a primary key does not keep the key of the table
        // read before it.
        primaryKey_.clear();
        for (const TIndexDef& d : indexDefs_)
            if (d.Primary)
                primaryKey_ = d.Fields;
        indexDefsRead_ = true;
    }
    return indexDefs_;
}

namespace {

// Reopens a table on the record it was on, when that record is still there.
void ReopenOnSameRecord(TIBTable& table) {
    // The bookmark has to be taken while the table is still open. Errors from Close and Open reach
    // the caller; only a failure to find the record again is dropped.
    const TBookmark b = table.GetBookmark();
    table.Close();
    table.Open();
    try {
        table.GotoBookmark(b);
    } catch (const std::exception&) {
    }
}

} // namespace

// Field names and an index name are alternative orderings, so non-blank names clear IndexName.
// Blank names leave it alone, and the table is then ordered by that index if one is set.
void TIBTable::SetIndexFieldNames(const QString& names) {
    indexFieldNames_ = names;
    if (!names.trimmed().isEmpty())
        IndexName.clear();
    if (Active())
        ReopenOnSameRecord(*this);
}

// ReadIndexes puts the primary key first, so that is the index chosen when there is one. The field
// names must be cleared because InternalOpen prefers them to IndexName. With no index at all both
// end up empty and the rows come without ORDER BY.
void TIBTable::SetFirstIndex() {
    const std::vector<TIndexDef>& defs = IndexDefs();
    IndexName = defs.empty() ? QString() : defs.front().Name;
    indexFieldNames_.clear();
    if (Active())
        ReopenOnSameRecord(*this);
}

// Opens in two steps: the bare SELECT is prepared to learn the columns, then the full statement
// with filter and ordering replaces it in the same cursor and is executed by OpenCursor.
void TIBTable::InternalOpen(std::vector<TFieldDef>& defs) {
    if (TableName.trimmed().isEmpty())
        throw EIBError(QStringLiteral("Table name is empty"));
    if (!cursor_)
        cursor_ = std::make_unique<TIBSQL>();
    fbapi::UseConnection(*cursor_, database_, transaction_);
    // A colon in the filter or in a quoted name stays plain text and is not taken for a parameter.
    cursor_->ParamCheck = false;

    // Resetting the flag forces a fresh read, whatever Active() says at this point. It must come
    // before the ordering below, which uses indexDefs_ directly, and it also refills primaryKey_
    // for later writes.
    indexDefsRead_ = false;
    IndexDefs();

    const QString from = QStringLiteral("SELECT * FROM ") + QuoteIdentifier(TableName);
    // The columns, to write the ordering with their exact names.
    cursor_->SQL = QStringList{from};
    cursor_->Prepare();
    // Copied, since FieldDefs() returns a reference into the cursor, whose statement is replaced
    // further down.
    const std::vector<TFieldDef> columns = cursor_->FieldDefs();
    // Quoted identifiers are case-sensitive, so the name is turned into the column's real
    // spelling: "city" becomes CITY. An exact match wins first, which matters when two columns
    // differ only in case.
    auto column = [&](const QString& name) -> QString {
        for (const TFieldDef& c : columns)
            if (c.Name == name)
                return c.Name;
        for (const TFieldDef& c : columns)
            if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
                return c.Name;
        throw EIBError(QStringLiteral("Field \"%1\" not found in table %2").arg(name, TableName));
    };

    QStringList order;
    if (!indexFieldNames_.trimmed().isEmpty()) {
        for (const QString& n : indexFieldNames_.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                order << QuoteIdentifier(column(n.trimmed()));
    } else if (!IndexName.trimmed().isEmpty()) {
        // An unknown index name fails the opening instead of giving unordered rows.
        const auto it = std::find_if(indexDefs_.begin(), indexDefs_.end(), [&](const TIndexDef& d) {
            return d.Name.compare(IndexName.trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (it == indexDefs_.end())
            throw EIBError(
                QStringLiteral("Index \"%1\" not found in table %2").arg(IndexName, TableName));
        // The direction belongs to the whole index, so DESC is repeated for each field: a
        // descending index on A and B gives "A" DESC,"B" DESC.
        for (const QString& f : it->Fields)
            order << QuoteIdentifier(f) + (it->Descending ? QStringLiteral(" DESC") : QString());
    }

    QStringList sql{from};
    // The parentheses keep the filter a single condition, even when it contains OR.
    if (!Filter.trimmed().isEmpty())
        sql << QStringLiteral("WHERE (") + Filter + QLatin1Char(')');
    if (!order.isEmpty())
        sql << QStringLiteral("ORDER BY ") + order.join(QLatin1Char(','));
    cursor_->SQL = sql;
    OpenCursor(defs);
    // Key fields already set are kept. Posts and deletes do not depend on them: they use
    // primaryKey_.
    if (KeyFieldNames.isEmpty())
        KeyFieldNames = primaryKey_;
}

namespace {

// Condition that finds a record again: its primary key, or every comparable column of its old
// values when the table has none (then one row at most is touched).
struct KeyCondition {
    QString where;
    std::vector<std::pair<QString, QVariant>> params;
    bool limitToOne = false;
};

// Builds the WHERE text and its parameters together. With primary key ID as column 0 and old value
// 7, the result is "ID" = :K0 with K0 = 7.
KeyCondition BuildKey(const std::vector<TFieldDef>& defs, const QStringList& primaryKey,
                      const QStringList& computed, const std::vector<QVariant>& old) {
    KeyCondition k;
    std::vector<size_t> cols;
    if (!primaryKey.isEmpty()) {
        for (const QString& name : primaryKey) {
            // An exact comparison is enough, since both names come from the database.
            const auto it = std::find_if(defs.begin(), defs.end(),
                                         [&](const TFieldDef& d) { return d.Name == name; });
            if (it == defs.end())
                throw EIBError(QStringLiteral("Key field \"%1\" is not in the dataset").arg(name));
            cols.push_back(size_t(it - defs.begin()));
        }
    } else {
        for (size_t i = 0; i < defs.size(); ++i)
            if (!IsBlob(defs[i]) && !computed.contains(defs[i].Name))
                cols.push_back(i);
        // Without a primary key, several identical rows can match; the callers then add ROWS 1 so
        // that only one of them is changed or deleted.
        k.limitToOne = true;
    }
    QStringList parts;
    for (size_t i : cols) {
        const QVariant v = i < old.size() ? old[i] : QVariant();
        // In SQL "= NULL" is never true, so a null needs IS NULL and gets no parameter. An old
        // value missing from the vector is treated as null as well.
        if (v.isNull()) {
            parts << QuoteIdentifier(defs[i].Name) + QStringLiteral(" IS NULL");
        } else {
            // The K prefix keeps key parameters apart from the V parameters of the SET list, since
            // one UPDATE may use the same column in both.
            const QString p = QStringLiteral("K%1").arg(i);
            parts << QuoteIdentifier(defs[i].Name) + QStringLiteral(" = :") + p;
            k.params.emplace_back(p, v);
        }
    }
    k.where = parts.join(QStringLiteral(" AND "));
    return k;
}

} // namespace

void TIBTable::InternalPost(const std::vector<QVariant>& values, bool inserting,
                            const std::vector<QVariant>& oldValues) {
    const std::vector<TFieldDef>& defs = FieldDefs();
    const QStringList computed = ComputedColumns(database_, transaction_, TableName);
    const QString table = QuoteIdentifier(TableName);
    TIBSQL q;
    fbapi::UseConnection(q, database_, transaction_);
    std::vector<std::pair<QString, QVariant>> params;

    if (inserting) {
        QStringList cols, marks;
        for (size_t i = 0; i < defs.size() && i < values.size(); ++i) {
            // With columns ID, NAME, CITY and a null NAME, the statement lists "ID","CITY" with
            // :V0,:V2. Parameters are numbered by column position, so gaps do no harm.
            if (values[i].isNull() || computed.contains(defs[i].Name))
                continue; // left to the column's default
            cols << QuoteIdentifier(defs[i].Name);
            marks << QStringLiteral(":V%1").arg(i);
            params.emplace_back(QStringLiteral("V%1").arg(i), values[i]);
        }
        // An INSERT with an empty column list is not valid SQL, so a record with nothing to write
        // takes this form.
        if (cols.isEmpty())
            q.SQL << QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES");
        else
            q.SQL << QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                         cols.join(QLatin1Char(',')) + QLatin1Char(')')
                  << QStringLiteral("VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    } else {
        QStringList sets;
        for (size_t i = 0; i < defs.size() && i < values.size(); ++i) {
            const QVariant old = i < oldValues.size() ? oldValues[i] : QVariant();
            if (SameValue(values[i], old) || computed.contains(defs[i].Name))
                continue;
            sets << QuoteIdentifier(defs[i].Name) + QStringLiteral(" = :V%1").arg(i);
            params.emplace_back(QStringLiteral("V%1").arg(i), values[i]);
        }
        if (sets.isEmpty())
            return; // nothing changed
        // The key uses the old values, so a changed primary key still finds its row: changing ID
        // from 7 to 8 sets :V0 = 8 where "ID" = :K0 = 7.
        const KeyCondition key = BuildKey(defs, primaryKey_, computed, oldValues);
        q.SQL << QStringLiteral("UPDATE ") + table
              << QStringLiteral("SET ") + sets.join(QLatin1Char(','))
              << QStringLiteral("WHERE ") + key.where;
        if (key.limitToOne)
            q.SQL << QStringLiteral("ROWS 1");
        params.insert(params.end(), key.params.begin(), key.params.end());
    }
    // Values are bound only once the text is complete, because Params() parses it and Set throws
    // on a name that the text does not contain.
    for (const auto& [name, value] : params)
        q.Params().Set(name, value);
    q.ExecQuery();
    // An UPDATE whose key no longer matches a row succeeds on the server with zero rows, so the
    // count has to be checked to report it.
    if (!inserting && q.RowsAffected() == 0)
        throw EIBError(QStringLiteral("The record was changed or deleted by another user"));
}

void TIBTable::InternalDelete(const std::vector<QVariant>& values) {
    const QStringList computed = ComputedColumns(database_, transaction_, TableName);
    // The values passed in serve as the old values of the key, with the same rules as for an
    // UPDATE.
    const KeyCondition key = BuildKey(FieldDefs(), primaryKey_, computed, values);
    TIBSQL q;
    fbapi::UseConnection(q, database_, transaction_);
    q.SQL << QStringLiteral("DELETE FROM ") + QuoteIdentifier(TableName)
          << QStringLiteral("WHERE ") + key.where;
    if (key.limitToOne)
        q.SQL << QStringLiteral("ROWS 1");
    for (const auto& [name, value] : key.params)
        q.Params().Set(name, value);
    q.ExecQuery();
    if (q.RowsAffected() == 0)
        throw EIBError(QStringLiteral("The record was changed or deleted by another user"));
}

// Deletes every row of the table, including those that Filter hides. It commits nothing itself, so
// the deletion belongs to the current transaction.
void TIBTable::EmptyTable() {
    TIBSQL q;
    fbapi::UseConnection(q, database_, transaction_);
    q.ParamCheck = false;
    q.SQL << QStringLiteral("delete from ") + QuoteIdentifier(TableName);
    q.ExecQuery();
    // An open table is not reopened: the cursor is ended, then the stored rows are dropped before
    // ResetRows runs.
    if (Active()) {
        cursor_->Close(); // the rows read so far are gone
        Store().Clear();
        ResetRows();
    }
}
