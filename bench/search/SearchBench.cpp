// The grid's search on the launch list of 1 000 000 launches, to its first screen, against the
// same statement with the same parameter values fetched through the bare client interface, on
// the same archive in the same run.
//
// "indexed": the search ">=" with "Upper" on the client code (its upper-case expression is
// indexed), ascending, as the dialog starts; also shown, not counted, the search "LIKE %" (begins
// with) on the same column. "all": the search on every column ("Generica", "Esegui") for a
// company name.
//
// Our side is the grid on the list query set up as the launch browser sets it up (parameter
// parsing off, its statement rebuilt before every opening unless a search runs): the search
// closes the query, writes its statement, reopens it and has its first 1000 rows in the grid's
// model. The bare side prepares the statement the grid sent, binds the same values, opens a
// cursor and fetches 1000 rows. Both attach the same way (SYSDBA, WIN1252, dialect 3) and work in
// one snapshot transaction without waiting; their runs take turns and the best of each is kept.

#include "BareClient.h"
#include "BenchUtil.h"
#include "FormHelpers.h"
#include "IBX.h"
#include "QXTGrid.h"
#include "RQXTGrid.h"
#include "SqlText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalBlocker>

#include <firebird/Interface.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kPrimaSchermata = 1000;
const QStringList kBase{QStringLiteral("SELECT"), QStringLiteral("  *"),
                        QStringLiteral("FROM"),   QStringLiteral("  VERDIXLANCI"),
                        QStringLiteral("WHERE"),  QStringLiteral("  ID IS NOT NULL")};

// The bare client interface, one transaction for all runs.
class Bare {
public:
    explicit Bare(const QString& path)
        : client_(path, {isc_tpb_concurrency, isc_tpb_write, isc_tpb_nowait}),
          tra_(client_.Start()) {}
    ~Bare() {
        Firebird::ThrowStatusWrapper st(client_.Status());
        try {
            tra_->commit(&st);
        } catch (...) {
        }
    }
    // Prepares `sql` (parameters written "?"), binds the texts `valori` to its parameters in
    // order and reads up to `rows` rows; returns the sum of the keys read.
    long Read(const std::string& sql, const std::vector<std::string>& valori, int rows,
              int* letti) {
        Firebird::ThrowStatusWrapper st(client_.Status());
        Firebird::IStatement* stmt = client_.Attachment()->prepare(
            &st, tra_, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* in = stmt->getInputMetadata(&st);
        std::vector<unsigned char> parametri(in->getMessageLength(&st), 0);
        for (unsigned i = 0; i < in->getCount(&st); ++i) {
            const std::string& valore = valori.at(i);
            unsigned char* p = parametri.data() + in->getOffset(&st, i);
            const auto n = uint16_t(std::min<size_t>(valore.size(), in->getLength(&st, i)));
            std::memcpy(p, &n, sizeof n);
            std::memcpy(p + sizeof n, valore.data(), n);
            const int16_t nonNullo = 0;
            std::memcpy(parametri.data() + in->getNullOffset(&st, i), &nonNullo, sizeof nonNullo);
        }
        Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&st);
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra_, in, parametri.data(), out, 0);
        long n = 0;
        const long somma = client_.SumFirstColumn(rs, out, rows, &n);
        rs->close(&st);
        out->release();
        in->release();
        stmt->free(&st);
        if (letti)
            *letti = int(n);
        return somma;
    }

private:
    bench::BareClient client_;
    Firebird::ITransaction* tra_;
};

// The launch list as the browser has it, with its grid.
struct Lista {
    explicit Lista(const QString& path) {
        db.DatabaseName = path;
        db.Params = QStringList{QStringLiteral("user_name=SYSDBA")};
        db.CharacterSet = QStringLiteral("WIN1252");
        tr.Params << QStringLiteral("isc_tpb_concurrency") << QStringLiteral("isc_tpb_nowait");
        tr.SetDefaultDatabase(&db);
        db.Open();
        query.SetDatabase(&db);
        query.SetTransaction(&tr);
        query.ParamCheck = false;
        query.BeforeOpen = [this](TDataSet*) {
            if (grid.Tag == 1)
                return;
            query.SQL = kBase;
            grid.SQLIniziale = kBase;
            grid.CaricaAspettoGriglia();
        };
        grid.CodiceProgetto = 530;
        grid.Utente = 9001;
        grid.SetSituazione(2);
        grid.NomeTabellaGriglia = QStringLiteral("VERDIXLANCI");
        grid.SetSorgenteDati(&query);
        grid.TabellaPiccola = true;
        grid.OnInizioRicerca = [this](QObject*) { grid.Tag = 1; };
        grid.OnFineRicerca = [this](QObject*) { grid.Tag = 0; };
        grid.resize(1200, 700);
        grid.show();
        query.Open();
    }
    // The sum of the keys of the first screen and its number of rows.
    long PrimaSchermata(int* righe) {
        long somma = 0;
        int n = 0;
        for (int r = 0; r < std::min(kPrimaSchermata, query.RecordCount()); ++r, ++n)
            somma += query.RowValue(r, 0).toInt();
        *righe = n;
        return somma;
    }

    TIBDatabase db;
    TIBTransaction tr;
    TIBQuery query;
    TQXTGrid grid;
};

struct Misura {
    double nostra = 0, nuda = 0;
};

// Runs the search `cerca` (which the dialog is open for) against the bare statement it sends.
Misura Confronta(Lista& l, Bare& bare, const char* nome, const std::function<void()>& cerca) {
    cerca(); // also warms the page cache for both
    int righe = 0, righeNude = 0;
    const long somma = l.PrimaSchermata(&righe);
    const auto testo = sqltext::ParseParameters(l.query.SQL.join(QLatin1Char('\n')));
    const std::string sql = testo.text.toStdString();
    std::vector<std::string> valori;
    for (int m : testo.markers)
        valori.push_back(l.query.Params().Get(testo.names.at(m)).toString().toStdString());
    const long sommaNuda = bare.Read(sql, valori, kPrimaSchermata, &righeNude);
    if (righe != righeNude || somma != sommaNuda)
        throw std::runtime_error(std::string("the two sides read different rows: ") + nome);
    const bench::Pair t =
        bench::BestOfBoth(9, cerca, [&] { bare.Read(sql, valori, kPrimaSchermata, nullptr); });
    std::printf("%s launches=1000000 first-screen=%d rows ours=%.2f ms bare=%.2f ms ratio=%.2f\n",
                nome, righe, t.a * 1e3, t.b * 1e3, t.a / t.b);
    const QStringList aggiunte = l.query.SQL.mid(kBase.size());
    std::printf("  %d lines after the list statement: %s%s\n", int(aggiunte.size()),
                qPrintable(aggiunte.mid(0, 3).join(QStringLiteral(" | "))),
                aggiunte.size() > 3 ? " | ..." : "");
    return {t.a, t.b};
}

int Esegui(bool generica) {
    const QString path = bench::ArchivePath(1000000);
    Lista l(path);
    Bare bare(path);
    Misura conta;
    l.grid.SetSelectedIndex(l.query.FieldByName(QStringLiteral("CODICE_CLIENTE"))->Index());
    ModalHook hook([&](QDialog* d) {
        auto* f = qobject_cast<TRQXTGridForm*>(d);
        if (!f)
            throw std::runtime_error("no search dialog");
        const auto scrivi = [f](const QString& testo) {
            const QSignalBlocker blocco(f->EditStringa);
            f->EditStringa->setText(testo);
        };
        // The choices the dialog starts with (an earlier run may have stored others).
        f->EditTipoRicerca->SetItemIndex(0);
        f->EditUpper->setChecked(true);
        f->EditOrdinamento->SetItemIndex(1);
        if (generica) {
            f->EditGenerica->setChecked(true);
            scrivi(QStringLiteral("brembana"));
            conta = Confronta(l, bare, "all-fields", [&] { l.grid.RicercaGenerica(); });
        } else {
            scrivi(QStringLiteral("c00018"));
            conta = Confronta(l, bare, "indexed >=", [&] { l.grid.EseguiRicerca(); });
            f->EditTipoRicerca->SetItemIndex(2);
            Confronta(l, bare, "indexed LIKE % (not counted)", [&] { l.grid.EseguiRicerca(); });
        }
        return int(QDialog::Rejected);
    });
    l.grid.ApriRicerca();
    if (hook.Calls() != 1)
        throw std::runtime_error("the search dialog did not open");
    bench::PrintRatio(conta.nostra, conta.nuda, 1.5);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::Main(argc, argv, [] { return Esegui(BENCH_SEARCH_ALL != 0); });
}
