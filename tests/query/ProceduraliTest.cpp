// The procedural functions of the builder's formulas on a real archive: SOMMAPROG's running sum in
// the order of its fields and INTEROQXT's integer parts, each a float column of a local table that
// the result then reads; their failures; two users sharing one working directory; and the later
// consumers of the augmented result (the record count, the order dialog).

#include "Procedurali.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "LocalTable.h"
#include "MessageBox.h"
#include "OrdinaTotali.h"
#include "QueryTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using query::TModello;

class Procedurali : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        querytest::Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, 20), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        // Values of both signs, written out of the order of their key; one null.
        testdb::Exec(db, "CREATE TABLE MISURE (ID INTEGER NOT NULL PRIMARY KEY, GRUPPO "
                         "VARCHAR(5), VALORE DOUBLE PRECISION)");
        const struct {
            int id;
            const char* gruppo;
            QVariant valore;
        } righe[] = {{7, "B", -2.75}, {3, "A", 10.5}, {5, "A", QVariant()}, {1, "B", -0.4},
                     {9, "A", 4.25},  {2, "B", 3.0},  {8, "A", -7.5}};
        for (const auto& r : righe)
            testdb::Exec(db, "INSERT INTO MISURE VALUES (:I, :G, :V)",
                         {r.id, QString::fromUtf8(r.gruppo), r.valore});
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }

    void SetUp() override {
        lavoro_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(lavoro_->isValid());
    }

    // A builder of its own connection (one user) on MISURE in the working directory.
    struct Utente {
        TIBDatabase db;
        TIBTransaction tr;
        std::unique_ptr<TIBLQueryForm> f;
        Utente(const QString& lavoro) {
            hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
            tr.SetDefaultDatabase(&db);
            db.SetDefaultTransaction(&tr);
            tr.StartTransaction();
            f = std::make_unique<TIBLQueryForm>(&db, QStringLiteral("DEMO"), lavoro, lavoro,
                                                QStringLiteral("MISURE"));
            f->show();
        }
        // Runs the model with `calcolo` as the condition of VALORE (shown).
        void Esegui(const QString& calcolo) {
            TModello m = query::RiempiModello({"ID", "GRUPPO", "VALORE"});
            m[2].Condizione = calcolo;
            f->ImpostaModello(m);
            f->findChild<QPushButton*>("ButtonEseguiInterrogazione")->click();
        }
        // A column of what the result grid reads, every row.
        QVariantList Colonna(const char* campo) {
            TDataSet* r = f->Risposta();
            r->FetchAll();
            QVariantList v;
            const int n = r->FieldByName(campo)->FieldNo();
            for (int i = 0; i < r->RecordCount(); ++i)
                v << r->RowValue(i, n);
            return v;
        }
    };

    static inline QTemporaryDir* casa_ = nullptr;
    std::unique_ptr<QTemporaryDir> lavoro_;
    MessageRecorder messaggi_;
};

// The running sums and integer parts computed apart from the builder, from the same rows.
TEST_F(Procedurali, FunctionsAddTheirColumnFromALocalTable) {
    TIBDatabase db;
    hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
    const auto perId = testdb::Rows(db, "SELECT ID, VALORE FROM MISURE ORDER BY ID");
    QVariantList ids, somme;
    double s = 0;
    for (const auto& r : perId) {
        ids << r[0].toInt();
        s += r[1].isNull() ? 0 : r[1].toDouble();
        somme << s;
    }

    Utente u(lavoro_->path());
    u.Esegui("(CALC (SOMMAPROG(VALORE,ID)) AS Progressiva)");
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    ASSERT_TRUE(IsLocalDataSet(u.f->Risposta()));
    EXPECT_TRUE(u.f->DBGridRisp->isVisible());
    EXPECT_EQ(u.f->DBGridRisp->model()->headerData(3, Qt::Horizontal).toString(), "Progressiv");
    QVariantList id;
    for (const QVariant& v : u.Colonna("ID"))
        id << v.toInt();
    EXPECT_EQ(id, ids);
    const QVariantList progressiva = u.Colonna("Progressiva");
    ASSERT_EQ(progressiva.size(), somme.size());
    for (int i = 0; i < somme.size(); ++i)
        EXPECT_DOUBLE_EQ(progressiva[i].toDouble(), somme[i].toDouble()) << i;
    EXPECT_TRUE(QFileInfo::exists(lavoro_->filePath("QUERY/RISPTMP/SUMPROG/SUMPROG.DB")));
    EXPECT_EQ(u.f->TabRispTmp->SQL.last(), "ORDER BY ID");

    // The record count reads the local result.
    messaggi_.Clear();
    u.f->findChild<QPushButton*>("ButtonNRec")->click();
    EXPECT_EQ(messaggi_.Texts(), QStringList{"Numero record presenti: 7"});
    messaggi_.Clear();

    // INTEROQXT: the integer part toward zero, a null staying null; no "AS " names it XXXXXX.
    u.f->findChild<QPushButton*>("ButtonRitornaQuery")->click();
    u.Esegui("(CALC (INTEROQXT(VALORE)))");
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    ASSERT_TRUE(IsLocalDataSet(u.f->Risposta()));
    const QVariantList valori = u.Colonna("VALORE"), interi = u.Colonna("XXXXXX");
    ASSERT_EQ(valori.size(), 7);
    for (int i = 0; i < valori.size(); ++i) {
        if (valori[i].isNull())
            EXPECT_TRUE(interi[i].isNull()) << i;
        else
            EXPECT_EQ(interi[i].toDouble(), std::trunc(valori[i].toDouble())) << i;
    }
    EXPECT_TRUE(interi.contains(QVariant(-2.0)) && interi.contains(QVariant(-7.0)));
    EXPECT_TRUE(QFileInfo::exists(lavoro_->filePath("QUERY/RISPTMP/INTERO/INTERO.DB")));

    // A plain run reads the archive again.
    u.f->findChild<QPushButton*>("ButtonRitornaQuery")->click();
    u.Esegui("");
    EXPECT_EQ(u.f->Risposta(), u.f->TabRispTmp);
}

// The order dialog orders the local result, with the archive's words for its direction.
TEST_F(Procedurali, TheOrderDialogOrdersTheLocalResult) {
    Utente u(lavoro_->path());
    u.Esegui("(CALC (SOMMAPROG(VALORE,ID)) AS Progressiva)");
    ASSERT_TRUE(IsLocalDataSet(u.f->Risposta()));
    ModalHook hook([](QDialog* d) {
        auto* o = qobject_cast<TOrdinaTotForm*>(d);
        EXPECT_NE(o, nullptr);
        if (!o)
            return int(QDialog::Rejected);
        const auto voce = o->ListCampiDisponibili->findItems("GRUPPO", Qt::MatchExactly);
        EXPECT_EQ(voce.size(), 1);
        if (voce.size() == 1) {
            o->ListCampiDisponibili->setCurrentItem(voce.first());
            o->SpostaSelezionato(o->ListCampiDisponibili);
        }
        o->ButtonAggiorna->click();
        return d->result();
    });
    u.f->findChild<QPushButton*>("ButtonOrdina")->click();
    EXPECT_EQ(hook.Calls(), 1);
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    QStringList gruppi;
    for (const QVariant& v : u.Colonna("GRUPPO"))
        gruppi << v.toString();
    EXPECT_EQ(gruppi, (QStringList{"A", "A", "A", "A", "B", "B", "B"}));
}

TEST_F(Procedurali, FailuresAreToldAndLeaveTheArchiveResult) {
    Utente u(lavoro_->path());
    // An order field the statement cannot take: the message, and the sum in the database's order.
    u.Esegui("(CALC (SOMMAPROG(VALORE,NONESISTE)))");
    EXPECT_EQ(messaggi_.Texts(), QStringList{query::kErroreOrdinamentoSommaProg});
    ASSERT_TRUE(IsLocalDataSet(u.f->Risposta()));
    EXPECT_EQ(u.Colonna("XXXXXX").size(), 7);
    EXPECT_FALSE(u.f->TabRispTmp->SQL.last().startsWith("ORDER BY"));
    messaggi_.Clear();

    // A field the result does not hold.
    u.f->findChild<QPushButton*>("ButtonRitornaQuery")->click();
    u.Esegui("(CALC (SOMMAPROG(ASSENTE,ID)) AS S)");
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_TRUE(messaggi_.Last().text.contains("ASSENTE")) << messaggi_.Last().text.toStdString();
    EXPECT_EQ(u.f->Risposta(), u.f->TabRispTmp);
    EXPECT_TRUE(u.f->DBGridRisp->isVisible());
    messaggi_.Clear();

    // A working directory that cannot be written.
    Utente bloccato(QStringLiteral("/proc/verdix-non-scrivibile"));
    bloccato.Esegui("(CALC (SOMMAPROG(VALORE,ID)) AS S)");
    ASSERT_EQ(messaggi_.Count(), 1);
    EXPECT_TRUE(messaggi_.Last().text.startsWith("Impossibile creare la cartella"));
    EXPECT_EQ(bloccato.f->Risposta(), bloccato.f->TabRispTmp);
    EXPECT_TRUE(bloccato.f->TabRispTmp->Active());
}

// Two users of one working directory: the second takes the next name and neither result is
// replaced; the alternative table goes when its builder closes, the standard one stays.
TEST_F(Procedurali, TwoUsersOfOneWorkingDirectoryKeepTheirOwnTables) {
    Utente primo(lavoro_->path()), secondo(lavoro_->path());
    primo.Esegui("(CALC (SOMMAPROG(VALORE,ID)) AS S)");
    secondo.Esegui("(CALC (INTEROQXT(VALORE)) AS S)");
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    Utente terzo(lavoro_->path());
    terzo.Esegui("(CALC (SOMMAPROG(VALORE)) AS S)");
    ASSERT_TRUE(messaggi_.Empty()) << messaggi_.Texts().join('\n').toStdString();
    const QString cartella = lavoro_->filePath("QUERY/RISPTMP/SUMPROG");
    EXPECT_TRUE(QFileInfo::exists(cartella + "/SUMPROG.DB"));
    EXPECT_TRUE(QFileInfo::exists(cartella + "/SUMPR01.DB"));
    // The first user's result is still its own: the running sum in the order of ID.
    const QVariantList s = primo.Colonna("S");
    ASSERT_EQ(s.size(), 7);
    EXPECT_DOUBLE_EQ(s.last().toDouble(), 10.5 - 0.4 + 3.0 - 2.75 - 7.5 + 4.25);
    primo.f->findChild<QPushButton*>("ButtonNRec")->click();
    terzo.f.reset();
    EXPECT_FALSE(QFileInfo::exists(cartella + "/SUMPR01.DB"));
    primo.f.reset();
    EXPECT_TRUE(QFileInfo::exists(cartella + "/SUMPROG.DB"));
}

TEST(ProceduraliTesto, FunctionsAndColumnNamesAreReadFromTheCalculation) {
    const struct {
        const char* calcolo;
        bool somma;
        QStringList parametri;
        const char* colonna;
    } casi[] = {
        {" (SOMMAPROG(PESO,ID)) AS Tot", true, {"PESO", "ID"}, "Tot"},
        {" (SommaProg( XX.PESO , A.ID, LOTTO )) AS Peso Progressivo",
         true,
         {"XX.PESO", "A.ID", "LOTTO"},
         "PesoProgressivo"},
        {" (INTEROQXT(PESO))", false, {"PESO"}, "XXXXXX"},
        {" (INTEROQXT(PESO)) AS Intero)", false, {"PESO"}, "Intero"},
    };
    for (const auto& c : casi) {
        const auto f = query::LeggiFunzioneProcedurale(QString::fromUtf8(c.calcolo));
        ASSERT_TRUE(f) << c.calcolo;
        EXPECT_EQ(f->Funzione == query::TFunzioneProcedurale::Tipo::SommaProg, c.somma);
        EXPECT_EQ(f->Parametri, c.parametri) << c.calcolo;
        EXPECT_EQ(f->Colonna, QString::fromUtf8(c.colonna)) << c.calcolo;
    }
    EXPECT_FALSE(query::LeggiFunzioneProcedurale(" SUM(PESO)"));
    EXPECT_FALSE(query::LeggiFunzioneProcedurale(" SOMMAPROG()"));
    EXPECT_EQ(query::CampoParametro("A.PESO"), "PESO");
}

} // namespace
