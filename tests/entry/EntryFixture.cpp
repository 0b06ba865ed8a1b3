/*
 * Gives each test a demo installation and looks into its databases. SetUp settles home_ and the
 * environment variable before the installation is made. The database helpers build their paths
 * from home_, so they still reach the demo databases when a test points VERDIX_HOME elsewhere.
 */
#include "EntryFixture.h"

#include "HostCore.h"

#include <QApplication>
#include <QWidget>

void EnsureApplication() {
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "test_entry";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void RunDeferredDeletes() {
    // A null receiver means every object; without a running event loop, deleteLater requests would
    // otherwise stay pending.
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
    // HANDLEFINESTRA is left out, so HandleOf gives null until an opening fills it.
    UserDb().Exec(QStringLiteral("INSERT INTO ZOVRILOGFUNZ (IDFINESTRA, UTENTE, FUNZIONE, "
                                 "DATAORA_APERTURA) VALUES (:I, :U, 'test', CURRENT_TIMESTAMP)"),
                  {opening, user});
}

QVariant DemoHome::HandleOf(int opening) const {
    return UserDb().Scalar(
        QStringLiteral("SELECT HANDLEFINESTRA FROM ZOVRILOGFUNZ WHERE IDFINESTRA = :I"), {opening});
}
