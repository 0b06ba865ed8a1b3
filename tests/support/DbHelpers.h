#pragma once
// Statements of a test's own on its databases, apart from the code under test. The plain helpers
// run each statement in a transaction of their own that they commit, so that what a test reads
// back is what is committed; the "In" helpers work in a transaction the test holds. Statements
// take ":NAME" parameters, bound from `values` in order of first appearance.

#include "IBX.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace testdb {

// One statement, committed.
void Exec(TIBDatabase& db, const QString& sql, const QVariantList& values = {});
// Every row of a SELECT, its columns in order (null values as null QVariants).
std::vector<QVariantList> Rows(TIBDatabase& db, const QString& sql,
                               const QVariantList& values = {});
// The first column of the first row; a null QVariant when there is no row.
QVariant Scalar(TIBDatabase& db, const QString& sql, const QVariantList& values = {});
// The first column of every row, as text.
QStringList Texts(TIBDatabase& db, const QString& sql, const QVariantList& values = {});
// The first row by column name; nullopt when there is no row.
std::optional<QVariantMap> Record(TIBDatabase& db, const QString& sql,
                                  const QVariantList& values = {});

// One statement in the given transaction (started when needed), not committed.
void ExecIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql);
// The first column of the first row of a SELECT in the given transaction.
QVariant ScalarIn(TIBDatabase& db, TIBTransaction& tr, const QString& sql);

// A database file reached through a connection of its own, opened for each call as the module
// opens its databases.
class DbFile {
public:
    explicit DbFile(QString path) : path_(std::move(path)) {}
    const QString& Path() const { return path_; }
    void Exec(const QString& sql, const QVariantList& values = {}) const;
    std::vector<QVariantList> Rows(const QString& sql, const QVariantList& values = {}) const;
    QVariant Scalar(const QString& sql, const QVariantList& values = {}) const;
    QStringList Texts(const QString& sql, const QVariantList& values = {}) const;
    std::optional<QVariantMap> Record(const QString& sql, const QVariantList& values = {}) const;

private:
    QString path_;
};

// Another user of a database: a connection of its own whose transaction (concurrency, no wait)
// stays open after each statement until the test commits or rolls it back. Its statements are
// sent as they are, without ":NAME" parameters.
struct OtherUser {
    explicit OtherUser(const QString& path);
    void Exec(const QString& sql);

    TIBDatabase db;
    TIBTransaction t; // after db: ended before the detach
};

// A new empty database at `path` (user SYSDBA, pages of 4096 bytes), left connected.
void CreateEmptyDatabase(TIBDatabase& db, const QString& path);

// A company archive made by the host's set-up code from its schema scripts, in a temporary
// directory of its own that goes away with it. Throws when the directory cannot be made.
class TempArchive {
public:
    explicit TempArchive(const QString& fileName = QStringLiteral("archivio.fdb"));
    const QString& Path() const { return path_; }
    QString Dir() const { return dir_.path(); }
    // Connects `db` to the archive as the module connects to its databases.
    void Open(TIBDatabase& db) const;

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace testdb
