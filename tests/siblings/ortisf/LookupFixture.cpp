/*
 * Runs the lookup library inside a test process and plays the user while its call is blocked.
 * LookupTest prepares a temporary home with a copy of the library and an open archive shared by
 * the suite; Chiama then loads the library, starts the director, makes the call and turns the
 * result into a Risposta. The library's modal loop keeps delivering timer events, and at each one
 * Regia hands the window on top to the step whose turn it is. Steps must be added before the call,
 * and the last one has to close the window, or the call does not return by itself.
 */
#include "LookupFixture.h"

#include "Formats.h"
#include "HostCore.h"
#include "Library.h"
#include "OrtisFAbi.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {
// A step is given this long before the test gives up on it: far more than any step needs.
constexpr qint64 kAttesaMassimaMs = 30000;

// Rejecting a dialog ends its exec() with a refusal, so the blocked caller gets control back. This
// covers message boxes too, since QMessageBox is a QDialog.
void Chiudi(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
    else
        w->close();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Regia

Regia::Regia() {
    // A beat every 5 ms lets a step that answered false be tried again soon, which is how steps
    // wait for something.
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Battito(); });
}

Regia::~Regia() = default;

void Regia::Aggiungi(const QString& descrizione, Passo passo) {
    passi_.push_back({descrizione, std::move(passo)});
}

// Resets the clock of the pending step but not prossimo_, so a second start goes on where the
// first stopped. Azzera is what begins a new script.
void Regia::Avvia() {
    inizioPasso_ = -1;
    timer_.start();
}

void Regia::Ferma() {
    timer_.stop();
}

void Regia::Azzera() {
    Ferma();
    passi_.clear();
    prossimo_ = 0;
    viste_.clear();
    Viste.clear();
}

void Regia::Battito() {
    // Without a modal window there is nothing to drive, and a step's clock does not start before
    // its first window appears.
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return;
    // The QPointers turn null when their window is destroyed, so a later window at the same
    // address still counts as new.
    if (!viste_.contains(w)) {
        viste_.append(w);
        Viste << (qobject_cast<QMessageBox*>(w) ? QStringLiteral("QMessageBox") : w->objectName());
    }
    if (prossimo_ >= passi_.size()) {
        QString testo;
        if (auto* m = qobject_cast<QMessageBox*>(w))
            testo = m->text();
        ADD_FAILURE() << "a window that no step expects: " << w->objectName().toStdString() << " "
                      << testo.toStdString();
        Chiudi(w);
        return;
    }
    const qint64 adesso = QDateTime::currentMSecsSinceEpoch();
    if (inizioPasso_ < 0)
        inizioPasso_ = adesso;
    const Voce& v = passi_[prossimo_];
    // The step runs inside this beat, and prossimo_ moves on only after it returns. A step must
    // therefore not open a modal window directly, nor add or clear steps, because v refers into
    // passi_.
    if (v.passo(w)) {
        ++prossimo_;
        inizioPasso_ = -1;
    } else if (adesso - inizioPasso_ > kAttesaMassimaMs) {
        ADD_FAILURE() << "step not done: " << v.descrizione.toStdString();
        // Drops the remaining steps. Windows that still appear are then closed by the branch
        // above, and the call can end.
        prossimo_ = passi_.size();
        Chiudi(w);
    }
}

// ---------------------------------------------------------------------------------------------
// LookupTest

std::unique_ptr<QTemporaryDir> LookupTest::dir_;
std::unique_ptr<TIBDatabase> LookupTest::archivio_;

void LookupTest::SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "test_ortisf";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    dir_ = std::make_unique<QTemporaryDir>();
    const QString home = dir_->path();
    qputenv("VERDIX_HOME", home.toLocal8Bit());
    hostcore::InitHome(home, true, 30);
    if (!QFile::copy(QStringLiteral(ORTISF_LIBRARY), home + QStringLiteral("/libOrtisF.so")))
        throw std::runtime_error("the lookup library could not be copied");
    archivio_ = std::make_unique<TIBDatabase>();
    hostcore::OpenDatabase(*archivio_, hostcore::DemoArchivePath(home));
    // More rows than the window looks through for a start position; NOTA is no search field.
    RunSqlScript(*archivio_, QStringLiteral(R"(
CREATE TABLE GRANDE (
    ID      INTEGER NOT NULL,
    CODICE  VARCHAR(10),
    NOTA    VARCHAR(10),
    CONSTRAINT PK_GRANDE PRIMARY KEY (ID));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= 12000) DO
  BEGIN
    INSERT INTO GRANDE VALUES (:I, 'G' || :I, 'N' || :I);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
)"));
}

// The connection is closed before the directory that served as home is removed.
void LookupTest::TearDownTestSuite() {
    archivio_.reset();
    dir_.reset();
    qunsetenv("VERDIX_HOME");
}

// A failed ASSERT here makes the framework skip the test body, so no test runs without its
// archive.
void LookupTest::SetUp() {
    ASSERT_TRUE(archivio_ && archivio_->Connected());
    // Every test starts without stored positions and layouts of the lookups.
    Exec(QStringLiteral("DELETE FROM STOPOS1 WHERE CodiceProgetto=530"));
    Exec(QStringLiteral("DELETE FROM STOASP1 WHERE CODICEPROGETTO=530"));
}

void LookupTest::TearDown() {
    regia_.Ferma();
    EXPECT_TRUE(regia_.Completa()) << "steps left over";
}

QString LookupTest::Home() {
    return dir_->path();
}

TIBDatabase& LookupTest::Archivio() {
    return *archivio_;
}

Risposta LookupTest::Chiama(const QString& comando, int utente) {
    Risposta r;
    const auto lib = TLibrary::Load(QStringLiteral("OrtisF.dll"));
    if (!lib) {
        ADD_FAILURE() << TLibrary::LastError().toStdString();
        return r;
    }
    // Makes sure the copy in the test home was loaded and not another library of the same name.
    EXPECT_EQ(lib->FileName(), Home() + QStringLiteral("/libOrtisF.so"));
    const auto f = lib->Function<ShowQXTRicercheFormY_t>("ShowQXTRicercheFormY");
    if (!f) {
        ADD_FAILURE() << "no entry point";
        return r;
    }
    const QByteArray testo = formats::ToWin1252(comando);
    char16_t* scelto = nullptr;
    regia_.Avvia();
    f(utente, 0, testo.constData(), &scelto);
    regia_.Ferma();
    // A null pointer means nothing was chosen, while an empty text would still count as returned.
    // The buffer belongs to the caller and is freed after fromUtf16 has copied it.
    if (scelto) {
        r.restituita = true;
        r.valore = QString::fromUtf16(scelto);
        std::free(scelto);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Views

QTableView* Griglia(QWidget* finestra) {
    return finestra->findChild<QTableView*>(QStringLiteral("GridRicerca"));
}

QLineEdit* Casella(QWidget* finestra, const QString& colonna) {
    return finestra->findChild<QLineEdit*>(QStringLiteral("EditRicerca") + colonna);
}

int ColonnaDi(QTableView* griglia, const QString& titolo) {
    const QAbstractItemModel* m = griglia->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == titolo)
            return c;
    return -1;
}

// Reads only the rows the model has loaded so far; an unknown title gives an empty list.
QStringList Valori(QTableView* griglia, const QString& titolo) {
    const QAbstractItemModel* m = griglia->model();
    const int c = ColonnaDi(griglia, titolo);
    QStringList v;
    for (int r = 0; c >= 0 && r < m->rowCount(); ++r)
        v << m->index(r, c).data().toString();
    return v;
}

QString Corrente(QTableView* griglia, const QString& titolo) {
    const int c = ColonnaDi(griglia, titolo);
    const QModelIndex i = griglia->currentIndex();
    return c >= 0 && i.isValid() ? griglia->model()->index(i.row(), c).data().toString()
                                 : QString();
}

void Scrivi(QLineEdit* casella, const QString& testo) {
    casella->setFocus();
    casella->selectAll();
    // Typing an empty text sends no key, so the selection is deleted with Backspace instead.
    if (testo.isEmpty())
        QTest::keyClick(casella, Qt::Key_Backspace);
    else
        QTest::keyClicks(casella, testo);
}
