// The helpers that open and make databases as the host does; apart from DbHelpers.cpp so that a
// test that uses only the plain helpers pulls none of the host's code into its program.

#include "DbHelpers.h"

#include "HostCore.h"

#include <stdexcept>

namespace testdb {

namespace {

TIBDatabase& Opened(TIBDatabase& db, const QString& path) {
    hostcore::OpenDatabase(db, path);
    return db;
}

} // namespace

void DbFile::Exec(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    testdb::Exec(Opened(db, path_), sql, values);
}

std::vector<QVariantList> DbFile::Rows(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    return testdb::Rows(Opened(db, path_), sql, values);
}

QVariant DbFile::Scalar(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    return testdb::Scalar(Opened(db, path_), sql, values);
}

QStringList DbFile::Texts(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    return testdb::Texts(Opened(db, path_), sql, values);
}

std::optional<QVariantMap> DbFile::Record(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    return testdb::Record(Opened(db, path_), sql, values);
}

OtherUser::OtherUser(const QString& path) {
    t.SetDefaultDatabase(&db);
    t.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
    hostcore::OpenDatabase(db, path);
}

void OtherUser::Exec(const QString& sql) {
    TIBSQL s;
    s.Database = &db;
    s.Transaction = &t;
    s.ParamCheck = false;
    s.SQL = {sql};
    s.ExecQuery();
}

TempArchive::TempArchive(const QString& fileName) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary directory");
    path_ = dir_.filePath(fileName);
    hostcore::CreateArchive(path_);
}

void TempArchive::Open(TIBDatabase& db) const {
    hostcore::OpenDatabase(db, path_);
}

} // namespace testdb
