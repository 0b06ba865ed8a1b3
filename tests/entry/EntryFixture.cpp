#include "EntryFixture.h"

#include "HostCore.h"
#include "IBX.h"

#include <QApplication>
#include <QWidget>

void EnsureApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_entry";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<QWidget*> Windows(const QString& objectName) {
    RunDeferredDeletes();
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName)
            out << w;
    return out;
}

namespace {

void Bind(TIBSQL& s, const QVariantList& values) {
    TIBParams& p = s.Params();
    for (int i = 0; i < values.size() && i < p.Count(); ++i)
        p.Set(p.Name(i), values[i]);
}

} // namespace

void DbFile::Exec(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    hostcore::OpenDatabase(db, path_);
    TIBTransaction t;
    t.SetDefaultDatabase(&db);
    {
        TIBSQL s;
        s.Database = &db;
        s.Transaction = &t;
        s.SQL = {sql};
        Bind(s, values);
        s.ExecQuery();
    }
    t.Commit();
}

std::vector<QVariantList> DbFile::Rows(const QString& sql, const QVariantList& values) const {
    TIBDatabase db;
    hostcore::OpenDatabase(db, path_);
    TIBTransaction t;
    t.SetDefaultDatabase(&db);
    std::vector<QVariantList> rows;
    {
        TIBSQL s;
        s.Database = &db;
        s.Transaction = &t;
        s.SQL = {sql};
        Bind(s, values);
        s.ExecQuery();
        for (; !s.Eof(); s.Next())
            rows.emplace_back(s.Row().begin(), s.Row().end());
    }
    t.Commit();
    return rows;
}

QVariant DbFile::Scalar(const QString& sql, const QVariantList& values) const {
    const auto rows = Rows(sql, values);
    return rows.empty() || rows.front().isEmpty() ? QVariant() : rows.front().front();
}

void DemoHome::SetUp() {
    EnsureApplication();
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.path();
    qputenv("VERDIX_HOME", home_.toLocal8Bit());
    hostcore::InitHome(home_, true, 5);
}

void DemoHome::TearDown() {
    qunsetenv("VERDIX_HOME");
}

DbFile DemoHome::UserDb() const {
    return DbFile(hostcore::UserDatabasePath(home_));
}
DbFile DemoHome::Archive() const {
    return DbFile(hostcore::DemoArchivePath(home_));
}

void DemoHome::RecordOpening(int opening, int user) const {
    UserDb().Exec(QStringLiteral("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA, UTENTE, FUNZIONE, "
                                 "DATAORA_APERTURA) VALUES (:I, :U, 'test', CURRENT_TIMESTAMP)"),
                  {opening, user});
}

QVariant DemoHome::HandleOf(int opening) const {
    return UserDb().Scalar(
        QStringLiteral("SELECT HANDLEFINESTRA FROM ZOVRILOGFUNZ WHERE IDFINESTRA = :I"), {opening});
}
