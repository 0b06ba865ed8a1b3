// The chart of a query result: the dialog on a builder's result of the demo archive (its controls,
// handlers and messages), the chart table in both orders, the report files by kind and
// orientation with their formulas, the drawing of every report file, and the chart window used
// while the dialog and the builder are modal.

#include "Grafico.h"
#include "DbHelpers.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "GraficoDisegno.h"
#include "HostCore.h"
#include "IBLquery.h"
#include "IBX.h"
#include "LocalTables.h"
#include "MessageBox.h"
#include "ReportJobs.h"
#include "TL6.h"

#include <QAbstractBarSeries>
#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

using grafico::TDatiGrafico;
using grafico::TRigaGrafico;
using reports::TGraficoForm;

// Checks the chart feature layer by layer: first the plain functions that group rows, pick report
// files and write formulas, then TFinestraGrafico built directly, then the same window reached
// through the engine's PE calls, and last the dialog opened from the query builder.
// SerieDelGrafico and CategorieDelGrafico turn a drawn QChart back into names and numbers, so each
// layer can be compared with the rows it was given. Tests that make widgets need Applicazione
// first. The Grafico fixture shares one archive of kLanci records among its tests, while each test
// has its own connection, transaction and working folder.
constexpr int kLanci = 150;

// Can be called at the start of every test: Qt allows one application object per process, so only
// the first call makes it, while the module's text settings are applied on each call.
void Applicazione() {
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so these are
    // static; locals would dangle once the function returned.
    static int argc = 1;
    static char nome[] = "test_reports";
    static char* argv[] = {nome, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    formats::SetModuleDefaults();
}

// Copies the shipped chart report files into `cartella`.
void CopiaReport(const QString& cartella) {
    QDir().mkpath(cartella);
    const QDir sorgente(QStringLiteral(VERDIX_CARTELLA_REPORT));
    // entryList gives bare file names, so each one is joined to a folder on both sides.
    // QFile::copy does not overwrite, so a file already in `cartella` stays as it was.
    for (const QString& f : sorgente.entryList(QDir::Files))
        QFile::copy(sorgente.filePath(f), cartella + QLatin1Char('/') + f);
}

// The chart's series as its own model holds them: the name and the values in x order.
std::map<QString, std::vector<double>> SerieDelGrafico(QChart* g) {
    // Keyed by name, so the drawing order of the series is lost, and two series of one name would
    // share one vector with their values appended. The callers' check on the map's size therefore
    // also shows that the names differ.
    std::map<QString, std::vector<double>> r;
    for (QAbstractSeries* s : g->series()) {
        // The cast to the abstract base takes the plain, stacked, percent and horizontal bar
        // series alike. One such series holds several bar sets, and it is each set, not the
        // series, that becomes an entry.
        if (auto* b = qobject_cast<QAbstractBarSeries*>(s)) {
            for (QBarSet* set : b->barSets()) {
                auto& v = r[set->label()];
                for (int i = 0; i < set->count(); ++i)
                    v.push_back(set->at(i));
            }
        } else if (auto* p = qobject_cast<QPieSeries*>(s)) {
            // Each pie is one entry under its series name, with the raw slice values rather than
            // percentages or angles.
            auto& v = r[p->name()];
            for (QPieSlice* sl : p->slices())
                v.push_back(sl->value());
        } else if (auto* a = qobject_cast<QAreaSeries*>(s)) {
            // Areas are drawn between two lines, so the value is the distance between them and not
            // the height of the upper one: an upper point at 9 over a lower one at 6 gives back 3.
            auto& v = r[a->name()];
            const auto su = a->upperSeries()->points();
            // An area that starts from the axis may have no lower line; the empty list then makes
            // the lower bound 0.
            const auto giu = a->lowerSeries() ? a->lowerSeries()->points() : QList<QPointF>();
            // Tells a vertical chart by its points: there the category index 0, 1, ... runs along
            // y and the value along x, so (6,0), (9,1) reads as 6 and 9. One point alone is taken
            // as horizontal, and a horizontal series whose first two values are 0 and 1 would be
            // misread, so test data must not begin that way.
            const bool vert = su.size() > 1 && su[0].y() == 0 && su[1].y() == 1;
            for (int i = 0; i < su.size(); ++i) {
                // The lower line is read at the same index, so it must have as many points as the
                // upper one.
                const double sotto = giu.isEmpty() ? 0 : (vert ? giu[i].x() : giu[i].y());
                v.push_back((vert ? su[i].x() : su[i].y()) - sotto);
            }
        } else if (auto* l = qobject_cast<QLineSeries*>(s)) {
            auto& v = r[l->name()];
            const auto punti = l->points();
            // Same orientation test as for areas, on the line's own points, with the same demand
            // on the first two values.
            const bool vert = punti.size() > 1 && punti[0].y() == 0 && punti[1].y() == 1;
            for (const QPointF& q : punti)
                v.push_back(vert ? q.x() : q.y());
        }
    }
    // A series of a type not handled above adds no entry, so it shows up in the callers as a
    // missing name or a wrong count.
    return r;
}

// Reads the labels from the first category axis, whichever side it is on, so both orientations
// give the same list. A chart without such an axis falls back to slice labels, and one with
// neither gives an empty list.
QStringList CategorieDelGrafico(QChart* g) {
    for (QAbstractAxis* a : g->axes())
        if (auto* c = qobject_cast<QBarCategoryAxis*>(a))
            return c->categories();
    QStringList r;
    for (QAbstractSeries* s : g->series())
        if (auto* p = qobject_cast<QPieSeries*>(s)) {
            for (QPieSlice* sl : p->slices())
                r << sl->label();
            // Each pie repeats all the categories, so only the first is read; two pies over A, B,
            // C would otherwise give six labels.
            break;
        }
    return r;
}

TEST(GraficoRighe, EqualXAreSummedWithinTheirSeriesAndSorted) {
    // The rows mix case, repeat an x within a series and leave some x without a value in one of
    // the series, so summing, sorting and filling are all visible in one result.
    const std::vector<TRigaGrafico> righe = {
        {"ROSSI", "PESO", 10},   {"bianchi", "PESO", 1}, {"ROSSI", "PESO", 5},
        {"Verdi", "PESO", 2.5},  {"ROSSI", "COLLI", 3},  {"Bianchi", "COLLI", 4},
        {"bianchi", "COLLI", 7},
    };
    const TDatiGrafico d = grafico::RaggruppaRighe(righe);
    // Sorting ignores case first and puts the capital form ahead on a tie. A plain code-point
    // order would put "bianchi" last, after "Verdi". The two spellings stay separate categories.
    EXPECT_EQ(d.Categorie, (QStringList{"Bianchi", "bianchi", "ROSSI", "Verdi"}));
    // Series keep the order of their first row, not the alphabetical one, which would put COLLI
    // first.
    EXPECT_EQ(d.Serie, (QStringList{"PESO", "COLLI"}));
    ASSERT_EQ(d.Valori.size(), 2u);
    // One value for each category, in the order of Categorie: "Bianchi" has no PESO row and gets
    // 0, and ROSSI gets 10 + 5 = 15.
    EXPECT_EQ(d.Valori[0], (std::vector<double>{0, 1, 15, 2.5}));
    EXPECT_EQ(d.Valori[1], (std::vector<double>{4, 7, 3, 0}));
    EXPECT_TRUE(grafico::RaggruppaRighe({}).Categorie.isEmpty());
}

TEST(GraficoFormule, TextConstantsOfTitleAndAxes) {
    // The expected texts are constants of the formula language, with their enclosing single
    // quotes. An empty title becomes a default text ending in a space, an empty axis becomes a
    // lone space without the "Asse" prefix, and an inner quote as in L'anno is not doubled.
    const struct {
        const char *titolo, *x, *y, *z;
        const char *fTitolo, *fx, *fy, *fz;
    } casi[] = {
        {"", "", "", "", "'Senza titolo '", "' '", "' '", "' '"},
        {"Pesi 2024", "CODICE_CLIENTE", "PESO", "serie", "'Pesi 2024'", "'Asse X: CODICE_CLIENTE'",
         "'Asse Y: PESO'", "'Asse Z: serie'"},
        {"L'anno", "x", "", "", "'L'anno'", "'Asse X: x'", "' '", "' '"},
    };
    for (const auto& c : casi) {
        const auto f = reports::FormuleGrafico(c.titolo, c.x, c.y, c.z);
        EXPECT_EQ(f.Titolo, QString::fromUtf8(c.fTitolo));
        EXPECT_EQ(f.DescrizioneX, QString::fromUtf8(c.fx));
        EXPECT_EQ(f.DescrizioneY, QString::fromUtf8(c.fy));
        EXPECT_EQ(f.DescrizioneZ, QString::fromUtf8(c.fz));
    }
    // What the chart shows of them: the quotes of the constant gone, an inner quote kept.
    EXPECT_EQ(grafico::TestoFormula("'L'anno'"), QStringLiteral("L'anno"));
    // Only the quotes go; the space before the closing one is part of the text and must survive.
    EXPECT_EQ(grafico::TestoFormula("'Senza titolo '"), QStringLiteral("Senza titolo "));
    // Double quotes delimit a constant as well as single ones do.
    EXPECT_EQ(grafico::TestoFormula("\"Asse X: a\""), QStringLiteral("Asse X: a"));
    // A lone quote would count as both the opening and the closing one, so it is left as it is.
    EXPECT_EQ(grafico::TestoFormula("'"), QStringLiteral("'"));
}

TEST(GraficoReport, EveryKindAndOrientationHasItsShippedFile) {
    // `voce` is the item index in the dialog's group of kinds: RadioGroup1 when `xyz` is false,
    // RadioGroup2 when it is true. The depth bar and pie rows name the same file twice because
    // those kinds have no separate vertical report.
    const struct {
        bool xyz;
        int voce;
        const char *orizzontale, *verticale, *tipo;
    } casi[] = {
        {false, 0, "QGr01N.RPT", "QGr01VN.RPT", "BarChart"},
        {false, 1, "QGr02N3.RPT", "QGr02VN3.RPT", "BarChart3D"},
        {false, 2, "QGr03L.RPT", "QGr03VL.RPT", "LineChart"},
        {false, 3, "QGr04B3.RPT", "QGr04B3.RPT", "DepthBarChart3D"},
        {false, 4, "QGr05T.RPT", "QGr05T.RPT", "FixedPieChart"},
        {true, 0, "QGr11N.RPT", "QGr11VN.RPT", "BarChart"},
        {true, 1, "QGr12N3.RPT", "QGr12VN3.RPT", "BarChart3D"},
        {true, 2, "QGr13P.RPT", "QGr13VP.RPT", "StackedBarChart"},
        {true, 3, "QGr14P3.RPT", "QGr14VP3.RPT", "StackedBarChart3D"},
        {true, 4, "QGr15P.RPT", "QGr15VP.RPT", "PercentBarChart"},
        {true, 5, "QGr16P3.RPT", "QGr16VP3.RPT", "PercentBarChart3D"},
        {true, 6, "QGr17L.RPT", "QGr17VL.RPT", "LineChart"},
        {true, 7, "QGr18A.RPT", "QGr18VA.RPT", "AreaChart"},
        {true, 8, "QGr19B.RPT", "QGr19B.RPT", "DepthBarChart3D"},
        {true, 9, "QGr20TF.RPT", "QGr20TF.RPT", "FixedPieChart"},
        {true, 10, "QGr21TP.RPT", "QGr21TP.RPT", "ProportionalPieChart"},
    };
    const QDir spediti(QStringLiteral(VERDIX_CARTELLA_REPORT));
    // A set, so that a file reached from both orientations of a row counts once, while two rows
    // sharing a file by mistake would lower the total checked after the loop.
    std::set<QString> nomi;
    for (const auto& c : casi) {
        for (bool verticale : {false, true}) {
            const QString atteso = QLatin1String(verticale ? c.verticale : c.orizzontale);
            EXPECT_EQ(reports::FileReportGrafico(c.xyz, c.voce, verticale), atteso);
            nomi.insert(atteso);
            // Each file is a descriptor of the engine, of its chart kind, on the chart table.
            reportjobs::ReportDescriptor r;
            // The checks below read from `r`, so a file that cannot be parsed ends the test here.
            ASSERT_TRUE(
                reportjobs::ReadReportDescriptor(spediti.filePath(atteso), &r, nullptr, nullptr))
                << atteso.toStdString();
            EXPECT_EQ(r.kind, QLatin1String(c.tipo)) << atteso.toStdString();
            ASSERT_EQ(r.tables.size(), 1u) << atteso.toStdString();
            // The order of the fields matters: Descrizione1 carries the x text, Descrizione2 the
            // series name and Valore the number, as ScriviTabella fills them.
            EXPECT_EQ(r.tables[0].fields, (QStringList{"Descrizione1", "Descrizione2", "Valore"}));
            const auto d = grafico::LeggiDescrittore(spediti.filePath(atteso));
            ASSERT_TRUE(d.has_value()) << atteso.toStdString();
            // Goes from name to kind and back again, so the two conversions are held to the same
            // table.
            const auto perNome = grafico::TipoDaNome(c.tipo);
            ASSERT_TRUE(perNome.has_value()) << c.tipo;
            EXPECT_EQ(d->Tipo, *perNome) << atteso.toStdString();
            EXPECT_EQ(grafico::NomeTipo(*perNome), QLatin1String(c.tipo));
            EXPECT_EQ(d->Tabella, QStringLiteral("GRAFTMP.DB"));
            // Where the two orientations have two files, each draws its own.
            if (QLatin1String(c.orizzontale) != QLatin1String(c.verticale)) {
                EXPECT_EQ(d->Orientamento, verticale ? grafico::TOrientamento::Verticale
                                                     : grafico::TOrientamento::Orizzontale)
                    << atteso.toStdString();
            }
        }
    }
    // 16 rows by 2 orientations are 32 names, less the 5 rows whose two names are equal, which
    // leaves 27 different files.
    EXPECT_EQ(nomi.size(), 27u);
    // Index 5 exists only among the x/y/z kinds, and -1 is what a group without a choice returns.
    // Both give an empty name rather than some default report.
    EXPECT_TRUE(reports::FileReportGrafico(false, 5, false).isEmpty());
    EXPECT_TRUE(reports::FileReportGrafico(true, -1, true).isEmpty());
    EXPECT_FALSE(grafico::TipoDaNome("RadarChart").has_value());
    // Kind names are matched without regard to case.
    EXPECT_EQ(grafico::TipoDaNome("barchart3d"), grafico::TTipoGrafico::Barre3D);
    // Not a chart: another kind, an unknown direction, no file.
    QTemporaryDir dir;
    // Returns the full path; the QFile is closed by its destructor on the way out, so the text is
    // on disk before the caller reads the file.
    const auto scrivi = [&](const char* nome, const char* testo) {
        QFile f(dir.filePath(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testo);
        return dir.filePath(nome);
    };
    EXPECT_FALSE(grafico::LeggiDescrittore(spediti.filePath("TEXT.rpt")).has_value());
    // An unknown direction makes the whole descriptor unusable, it is not replaced by the default.
    EXPECT_FALSE(
        grafico::LeggiDescrittore(scrivi("diag.rpt", "[Report]\nKind=BarChart\nTables=0\n[Chart]\n"
                                                     "Direction=Diagonal\n"))
            .has_value());
    EXPECT_FALSE(grafico::LeggiDescrittore(spediti.filePath("QGr99.RPT")).has_value());
    // A missing direction, unlike a wrong one, is accepted and means horizontal.
    const auto predefinita =
        grafico::LeggiDescrittore(scrivi("nodir.rpt", "[Report]\nKind=LineChart\nTables=0\n"));
    ASSERT_TRUE(predefinita.has_value());
    EXPECT_EQ(predefinita->Orientamento, grafico::TOrientamento::Orizzontale);
}

// Each shipped file draws its kind from a small table: the series and values of the chart's
// model are the table's, and no two files of different kind or orientation look the same.
TEST(GraficoDisegno, EveryReportFileDrawsTheTablesSeries) {
    Applicazione();
    // A has two PESO rows, 4 + 2 = 6, so the expected series are PESO 6, 9, 1 and COLLI 3, 1, 6.
    // These values also keep clear of the 0, 1 start that SerieDelGrafico takes for a vertical
    // chart.
    const TDatiGrafico dati = grafico::RaggruppaRighe({
        {"A", "PESO", 4},
        {"B", "PESO", 9},
        {"A", "PESO", 2},
        {"C", "PESO", 1},
        {"A", "COLLI", 3},
        {"B", "COLLI", 1},
        {"C", "COLLI", 6},
    });
    const auto formule = reports::FormuleGrafico("Il mio 'grafico'", "CLIENTE", "PESO", "Campi");
    const QDir spediti(QStringLiteral(VERDIX_CARTELLA_REPORT));
    // From the digest of a drawn image to the kind and orientation that first produced it.
    std::map<QByteArray, QString> immagini;
    // The chart reports among the shipped ones (the folder holds the text report too).
    for (const QString& file : spediti.entryList({QStringLiteral("QGr*")}, QDir::Files)) {
        const auto d = grafico::LeggiDescrittore(spediti.filePath(file));
        ASSERT_TRUE(d.has_value()) << file.toStdString();
        grafico::TFinestraGrafico w(*d, dati, formule);
        // Each window gets the same size, otherwise two images could differ by their dimensions
        // alone and the comparison below would prove nothing.
        w.resize(550, 350);
        QChart* g = w.Grafico();
        EXPECT_EQ(g->title(), QStringLiteral("Il mio 'grafico'")) << file.toStdString();
        EXPECT_EQ(w.DescrizioneZ(), QStringLiteral("Asse Z: Campi"));
        EXPECT_EQ(CategorieDelGrafico(g), (QStringList{"A", "B", "C"})) << file.toStdString();
        const auto serie = SerieDelGrafico(g);
        EXPECT_EQ(serie.size(), 2u) << file.toStdString();
        // at() throws on a missing name; the count check turns that case into an empty vector, so
        // the failure is reported with the file's name and the loop goes on.
        EXPECT_EQ(serie.count("PESO") ? serie.at("PESO") : std::vector<double>{},
                  (std::vector<double>{6, 9, 1}))
            << file.toStdString();
        EXPECT_EQ(serie.count("COLLI") ? serie.at("COLLI") : std::vector<double>{},
                  (std::vector<double>{3, 1, 6}))
            << file.toStdString();
        // Pies have no axes, so the axis titles are checked for the other kinds only.
        const bool torte = d->Tipo == grafico::TTipoGrafico::TorteFisse ||
                           d->Tipo == grafico::TTipoGrafico::TorteProporzionali;
        if (!torte) {
            QStringList titoli;
            for (QAbstractAxis* a : g->axes())
                titoli << a->titleText();
            // Which axis comes first depends on the orientation, so the titles are sorted and
            // compared as a set.
            titoli.sort();
            EXPECT_EQ(titoli, (QStringList{"Asse X: CLIENTE", "Asse Y: PESO"}))
                << file.toStdString();
        }
        if (d->Tipo == grafico::TTipoGrafico::TorteProporzionali) {
            // The pie of the larger total is the larger one.
            const auto pies = g->series();
            // Series keep their first-row order, so pies[0] is PESO with a total of 16 and pies[1]
            // is COLLI with 10. Both are indexed below, hence the assert on the count.
            ASSERT_EQ(pies.size(), 2);
            EXPECT_GT(qobject_cast<QPieSeries*>(pies[0])->pieSize(),
                      qobject_cast<QPieSeries*>(pies[1])->pieSize());
        }
        const QImage img = w.Immagine();
        // Hashes the raw pixels, so equal digests stand for images that look the same and the
        // images themselves need not be kept.
        const QByteArray impronta = QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes())),
            QCryptographicHash::Sha1);
        const QString chiave = QString::number(int(d->Tipo)) + QLatin1Char('/') +
                               QString::number(int(d->Orientamento));
        // emplace leaves an existing entry alone: `nuova` is false when the same picture was seen
        // before, and `dove` then points to the earlier one, whose kind and orientation must
        // match. QGr01N and QGr11N, both horizontal BarChart, are allowed to coincide.
        const auto [dove, nuova] = immagini.emplace(impronta, chiave);
        // Files of the same kind and orientation (the x/y and the x/y/z one) may look alike.
        if (!nuova) {
            EXPECT_EQ(dove->second, chiave) << file.toStdString();
        }
    }
}

TEST(GraficoDisegno, TheWindowSavesAsImageAndPdf) {
    Applicazione();
    QTemporaryDir dir;
    const TDatiGrafico dati = grafico::RaggruppaRighe({{"A", "PESO", 4}, {"B", "PESO", 2}});
    grafico::TDescrittoreGrafico d;
    // Only the kind is set; the rest of the descriptor keeps its defaults, which must be enough to
    // build a window.
    d.Tipo = grafico::TTipoGrafico::Barre3D;
    grafico::TFinestraGrafico w(d, dati, reports::FormuleGrafico("", "", "", ""));
    w.resize(550, 350);
    EXPECT_EQ(w.Grafico()->title(), QStringLiteral("Senza titolo "));
    // The extension picks the format: PDF is recognised in capitals too, and a name without an
    // extension is written as PNG. The first four bytes tell the two formats apart. In "\x89PNG"
    // the hex escape stops at P, which is not a hex digit.
    const struct {
        const char* nome;
        QByteArray inizio;
    } casi[] = {{"g.png", QByteArray("\x89PNG")},
                {"g.PDF", QByteArray("%PDF")},
                {"senza", QByteArray("\x89PNG")}};
    for (const auto& c : casi) {
        ASSERT_TRUE(w.SalvaSu(dir.filePath(c.nome))) << c.nome;
        QFile f(dir.filePath(c.nome));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(4).startsWith(c.inizio)) << c.nome;
    }
    // A missing folder is not created; saving reports false.
    EXPECT_FALSE(w.SalvaSu(dir.filePath("manca/g.png")));
}

// A chart table file of `righe` in `cartella` (its fields as the chart needs them, or without
// "Valore").
void ScriviTabella(const QString& cartella, const QString& nome,
                   const std::vector<TRigaGrafico>& righe, bool conValore = true) {
    QDir().mkpath(cartella);
    // The field definitions must be complete before CreateTable, which lays out the file from
    // them. The description fields hold 20 characters.
    TLocalTable t;
    t.DatabaseName = cartella;
    t.TableName = nome;
    t.FieldDefs().Add("Descrizione1", TFieldType::ftString, 20);
    t.FieldDefs().Add("Descrizione2", TFieldType::ftString, 20);
    if (conValore)
        t.FieldDefs().Add("Valore", TFieldType::ftFloat);
    t.CreateTable();
    t.Open();
    for (const TRigaGrafico& r : righe) {
        t.Append();
        t.FieldByName("Descrizione1")->SetAsString(r.X);
        t.FieldByName("Descrizione2")->SetAsString(r.Serie);
        if (conValore)
            t.FieldByName("Valore")->SetAsFloat(r.Valore);
        t.Post();
    }
    // Closed before returning, so the table is not held open when a job or another writer goes to
    // use it.
    t.Close();
}

// A chart job as the dialog runs it: the report, table 0, the four formulas and the window.
struct TLavoroGrafico {
    // 0 means that the report could not be opened; the other two members then keep their initial
    // values.
    short lavoro = 0;
    bool avviato = false;
    // A QPointer because the window may be deleted by its own closing, by its parent or by a test,
    // and must then read as null.
    QPointer<QWidget> finestra;
};
TLavoroGrafico AvviaGrafico(const QString& report, const QString& tabella, QWidget* padre) {
    using namespace reportjobs;
    TLavoroGrafico r;
    // The caller has to close the job with PEClosePrintJob, since its error code and text are
    // still wanted after this function returns.
    r.lavoro = PEOpenPrintJob(report);
    if (r.lavoro == 0)
        return r;
    PETableLocation posizione;
    // EXPECT rather than ASSERT, here and below: a fatal gtest assertion can only be used in a
    // function returning void.
    EXPECT_TRUE(PEFillTableLocation(posizione, tabella, nullptr));
    // The location must be set before the start, or the start is refused with PE_ERR_NOLOCATION. A
    // path to a file that does not exist is still accepted here and fails only at the start.
    EXPECT_TRUE(PESetNthTableLocation(r.lavoro, 0, &posizione));
    const auto f = reports::FormuleGrafico("L'anno", "CLIENTE", "PESO", "Campi");
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // others convert to it.
    for (const auto& [nome, testo] : {std::pair{"Titolo", f.Titolo},
                                      {"DescrizioneX", f.DescrizioneX},
                                      {"DescrizioneY", f.DescrizioneY},
                                      {"DescrizioneZ", f.DescrizioneZ}})
        EXPECT_TRUE(PESetFormula(r.lavoro, nome, testo));
    // The numbers are left, top, width and height, which the tests check again as the window's
    // geometry.
    EXPECT_TRUE(PEOutputToWindow(r.lavoro, "STAMPA GRAFICO", 80, 100, 550, 350, 0, padre));
    r.avviato = PEStartPrintJob(r.lavoro, false);
    // Null when the start failed, and also when a PDF redirect is active, since then no window is
    // made.
    r.finestra = PEGetWindowHandle(r.lavoro);
    return r;
}

// Every shipped chart report through the engine's calls on a chart table file: the window is
// the chart of that table with the job's formulas, placed as asked, and it keeps what it read
// when the table is filled anew; a PDF output gets a file instead.
TEST(GraficoMotore, EveryChartReportRunsOnItsTable) {
    Applicazione();
    ASSERT_TRUE(reportjobs::PEOpenEngine());
    grafico::RegistraTipiGrafico();
    QTemporaryDir dir;
    const QString tabella = dir.filePath("GRAFTMP.DB");
    // B is stored before A, and A has two PESO rows, so the charts show sorted categories A, B
    // with PESO 6, 9 and COLLI 3, 1.
    ScriviTabella(dir.path(), "GRAFTMP.DB",
                  {{"B", "PESO", 9},
                   {"A", "PESO", 4},
                   {"A", "PESO", 2},
                   {"A", "COLLI", 3},
                   {"B", "COLLI", 1}});
    const QDir spediti(QStringLiteral(VERDIX_CARTELLA_REPORT));
    std::vector<QPointer<QWidget>> finestre;
    for (const QString& file : spediti.entryList({QStringLiteral("QGr*")}, QDir::Files)) {
        const auto d = grafico::LeggiDescrittore(spediti.filePath(file));
        ASSERT_TRUE(d.has_value()) << file.toStdString();
        const TLavoroGrafico l = AvviaGrafico(spediti.filePath(file), tabella, nullptr);
        ASSERT_NE(l.lavoro, 0) << reportjobs::PEGetErrorText(0).toStdString();
        EXPECT_TRUE(l.avviato) << reportjobs::PEGetErrorText(l.lavoro).toStdString();
        auto* w = qobject_cast<grafico::TFinestraGrafico*>(l.finestra.data());
        ASSERT_NE(w, nullptr) << file.toStdString();
        // The job is closed before the window is examined, so the checks that follow also show
        // that the window outlives its job.
        EXPECT_TRUE(reportjobs::PEClosePrintJob(l.lavoro));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("STAMPA GRAFICO"));
        EXPECT_EQ(w->geometry(), QRect(80, 100, 550, 350));
        EXPECT_EQ(w->parentWidget(), nullptr);
        EXPECT_TRUE(w->isVisible());
        // Without a parent nothing else would free the window, so it must delete itself when
        // closed.
        EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(w->Descrittore().Tipo, d->Tipo) << file.toStdString();
        EXPECT_EQ(w->Descrittore().Orientamento, d->Orientamento) << file.toStdString();
        EXPECT_EQ(w->Grafico()->title(), QStringLiteral("L'anno"));
        EXPECT_EQ(w->DescrizioneZ(), QStringLiteral("Asse Z: Campi"));
        EXPECT_EQ(CategorieDelGrafico(w->Grafico()), (QStringList{"A", "B"}));
        const auto serie = SerieDelGrafico(w->Grafico());
        EXPECT_EQ(serie.count("PESO") ? serie.at("PESO") : std::vector<double>{},
                  (std::vector<double>{6, 9}))
            << file.toStdString();
        EXPECT_EQ(serie.count("COLLI") ? serie.at("COLLI") : std::vector<double>{},
                  (std::vector<double>{3, 1}))
            << file.toStdString();
        finestre.push_back(w);
    }
    ASSERT_EQ(finestre.size(), 27u);
    // Another chart's table: the shown charts keep their data.
    ScriviTabella(dir.path(), "GRAFTMP.DB", {{"Z", "ALTRO", 1}});
    for (const auto& w : finestre) {
        ASSERT_FALSE(w.isNull());
        // The static_cast is sound because every window in the list passed the qobject_cast check
        // when it was added.
        EXPECT_EQ(CategorieDelGrafico(static_cast<grafico::TFinestraGrafico*>(w.data())->Grafico()),
                  (QStringList{"A", "B"}));
    }
    // Closed by the user, the window is gone.
    finestre.front()->close();
    QApplication::processEvents();
    // WA_DeleteOnClose deletes through a deferred event, which processEvents leaves in the queue
    // when called outside an event loop. It has to be sent explicitly, or the QPointer would not
    // be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(finestre.front().isNull());
    // The first pointer is already null, and deleting null does nothing.
    for (const auto& w : finestre)
        delete w.data();

    // A window under a parent belongs to it.
    QWidget padre;
    TLavoroGrafico figlio = AvviaGrafico(spediti.filePath("QGr01N.RPT"), tabella, &padre);
    ASSERT_FALSE(figlio.finestra.isNull());
    EXPECT_EQ(figlio.finestra->parentWidget(), &padre);
    // It has a parent for ownership and yet stays a window of its own instead of being embedded;
    // `padre` deletes it at the end of the test.
    EXPECT_TRUE(figlio.finestra->isWindow());
    reportjobs::PEClosePrintJob(figlio.lavoro);

    // The PDF output: the chart written to the redirect's file, no window.
    {
        // The redirect holds for this block only, so the jobs above it still get their windows.
        printengine::PrintToPdfRedirect redirect(dir.path());
        const TLavoroGrafico l = AvviaGrafico(spediti.filePath("QGr13VP.RPT"), tabella, nullptr);
        EXPECT_TRUE(l.avviato) << reportjobs::PEGetErrorText(l.lavoro).toStdString();
        EXPECT_TRUE(l.finestra.isNull());
        reportjobs::PEClosePrintJob(l.lavoro);
        ASSERT_EQ(redirect.Jobs().size(), 1u);
        EXPECT_EQ(redirect.Jobs()[0].pages, 1);
        QFile pdf(redirect.Jobs()[0].pdfFile);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(4).startsWith("%PDF"));
    }
}

// What the engine refuses of a chart job: each failure is the job's error, and no window.
TEST(GraficoMotore, AChartJobThatCannotRunSaysWhy) {
    Applicazione();
    ASSERT_TRUE(reportjobs::PEOpenEngine());
    grafico::RegistraTipiGrafico();
    QTemporaryDir dir;
    const QDir spediti(QStringLiteral(VERDIX_CARTELLA_REPORT));
    // The false leaves out the Valore field, so this table opens but cannot feed a chart.
    ScriviTabella(dir.path(), "SENZAVAL.DB", {{"A", "PESO", 1}}, false);
    QFile diag(dir.filePath("diag.rpt"));
    ASSERT_TRUE(diag.open(QIODevice::WriteOnly));
    diag.write("[Report]\nKind=BarChart\nTables=1\n[Chart]\nDirection=Diagonal\n");
    // Closed so that the text is on disk before a job opens the report.
    diag.close();
    ScriviTabella(dir.path(), "GRAFTMP.DB", {{"A", "PESO", 1}});
    // Three causes share one error code: a table without Valore, a table file that does not exist,
    // and a good table with a report whose direction is unknown.
    const struct {
        QString report, tabella;
        short errore;
    } casi[] = {
        {spediti.filePath("QGr01N.RPT"), dir.filePath("SENZAVAL.DB"), reportjobs::PE_ERR_TABLE},
        {spediti.filePath("QGr01N.RPT"), dir.filePath("MANCA.DB"), reportjobs::PE_ERR_TABLE},
        {diag.fileName(), dir.filePath("GRAFTMP.DB"), reportjobs::PE_ERR_TABLE},
    };
    for (const auto& c : casi) {
        const TLavoroGrafico l = AvviaGrafico(c.report, c.tabella, nullptr);
        // Even these reports open; the refusal comes only at the start, and its code is read from
        // the job before the job is closed.
        ASSERT_NE(l.lavoro, 0) << c.tabella.toStdString();
        EXPECT_FALSE(l.avviato) << c.tabella.toStdString();
        EXPECT_EQ(reportjobs::PEGetErrorCode(l.lavoro), c.errore) << c.tabella.toStdString();
        EXPECT_FALSE(reportjobs::PEGetErrorText(l.lavoro).isEmpty());
        EXPECT_TRUE(l.finestra.isNull());
        reportjobs::PEClosePrintJob(l.lavoro);
    }
    // A chart job whose table was never located.
    const short lavoro = reportjobs::PEOpenPrintJob(spediti.filePath("QGr05T.RPT"));
    ASSERT_NE(lavoro, 0);
    // No PESetNthTableLocation was called, and that has an error code of its own, distinct from a
    // table that cannot be used.
    EXPECT_FALSE(reportjobs::PEStartPrintJob(lavoro, false));
    EXPECT_EQ(reportjobs::PEGetErrorCode(lavoro), reportjobs::PE_ERR_NOLOCATION);
    EXPECT_EQ(reportjobs::PEGetWindowHandle(lavoro), nullptr);
    reportjobs::PEClosePrintJob(lavoro);
}

// The dialog on a builder's result of the demo archive.
class Grafico : public ::testing::Test {
protected:
    // Runs once for the suite because creating the archive is shared work. The tests only read the
    // archive, so the changes made here hold for all of them.
    static void SetUpTestSuite() {
        Applicazione();
        casa_ = new QTemporaryDir;
        ASSERT_TRUE(casa_->isValid());
        ASSERT_EQ(hostcore::InitHome(casa_->path(), true, kLanci), hostcore::InitResult::Created);
        TIBDatabase db;
        hostcore::OpenDatabase(db, hostcore::DemoArchivePath(casa_->path()));
        // A weight that is not there counts as zero; a long description is cut by the table.
        testdb::Exec(db, "UPDATE VERDIXLANCI SET PESO = NULL WHERE ID = (SELECT MIN(ID) FROM "
                         "VERDIXLANCI)");
        // The text has 27 characters, more than the 20 of the chart table's description field, so
        // at least one record shows the cut.
        testdb::Exec(db, "UPDATE VERDIXLANCI SET DESCRIZIONE = 'UNA DESCRIZIONE LUNGA ASSAI'"
                         " WHERE ID = (SELECT MAX(ID) FROM VERDIXLANCI)");
        // The reports go under the home folder that the tests use as DirectoryBase. The failure
        // test points DirectoryBase elsewhere to make them missing.
        CopiaReport(casa_->filePath("report"));
    }
    static void TearDownTestSuite() {
        delete casa_;
        casa_ = nullptr;
    }

    void SetUp() override {
        hostcore::OpenDatabase(db_, hostcore::DemoArchivePath(casa_->path()));
        // A snapshot transaction that does not wait: the test sees one stable state of the data,
        // and a lock conflict is an error at once instead of a hang.
        tr_.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        // Database and transaction are tied to each other before the start, which needs to know
        // the database.
        tr_.SetDefaultDatabase(&db_);
        db_.SetDefaultTransaction(&tr_);
        tr_.StartTransaction();
        // A new working folder for each test, so the chart table left by one is not found by the
        // next.
        lavoro_ = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override {
        // Chart windows have no parent, so they survive the dialog and the builder and must be
        // removed here. topLevelWidgets returns a list of its own, so deleting while looping over
        // it does no harm.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<grafico::TFinestraGrafico*>(w))
                delete w;
        // Messages that a test expects are taken by a recorder in an inner scope. Whatever reaches
        // this one was not expected and fails the test, with its text shown.
        EXPECT_TRUE(inattesi_.Empty()) << inattesi_.Texts().join('\n').toStdString();
    }

    // The builder with its result shown and the chart installed.
    std::unique_ptr<TIBLQueryForm> Builder() {
        auto f = std::make_unique<TIBLQueryForm>(&db_, QStringLiteral("DEMO"), lavoro_->path(),
                                                 casa_->path(), QStringLiteral("VERDIXLANCI"));
        // Must come before any use of ButtonGrafico, which ConDialogo looks up by name and clicks.
        reports::AllestisciGrafico(*f);
        f->show();
        // Runs the query; the chart dialog works on the result that this leaves in Risposta().
        f->findChild<QPushButton*>(QStringLiteral("ButtonEseguiInterrogazione"))->click();
        EXPECT_TRUE(f->DBGridRisp->isVisible());
        return f;
    }

    // Runs "&Grafico" with `azione` on the shown dialog.
    static void ConDialogo(TIBLQueryForm& f, const std::function<void(TGraficoForm&)>& azione) {
        // Counts the openings: if the dialog never appeared, `azione` would not run and its checks
        // would pass by silence.
        int aperture = 0;
        // The hook stands in for the user at the modal dialog: it gets the dialog, runs `azione`
        // on it and returns the result code that ends it. The click below returns only after that,
        // so capturing by reference is fine. A failed ASSERT inside `azione` leaves only `azione`.
        ModalHook hook([&](QDialog* d) {
            ++aperture;
            auto* g = qobject_cast<TGraficoForm*>(d);
            EXPECT_NE(g, nullptr);
            if (g)
                azione(*g);
            return int(QDialog::Rejected);
        });
        f.findChild<QPushButton*>(QStringLiteral("ButtonGrafico"))->click();
        EXPECT_EQ(aperture, 1);
    }

    // Picks by text as a user would. Setting the index already current sends no change signal, so
    // the dialog's handlers run only when the choice really changes.
    static void Scegli(QComboBox* c, const QString& testo) {
        const int i = c->findText(testo);
        ASSERT_GE(i, 0) << testo.toStdString();
        c->setCurrentIndex(i);
    }

    // Opens the list of additional fields, makes the selection exactly `campi` and confirms. The x
    // and y fields must be chosen first, or the dialog answers with a message. A name not in the
    // list is passed over without notice.
    static void CampiAggiuntivi(TGraficoForm& g, const QStringList& campi) {
        g.ButtonCampiValoriAggiuntivi->click();
        for (int i = 0; i < g.ListBox2->count(); ++i)
            g.ListBox2->item(i)->setSelected(campi.contains(g.ListBox2->item(i)->text()));
        g.ButtonOK->click();
    }

    // The folder under the working directory where the dialog keeps its table; the GRAFTMP here is
    // a folder, and GRAFTMP.DB lies inside it.
    QString CartellaTabella() const { return lavoro_->filePath("QUERY/RISPTMP/GRAFTMP"); }

    static inline QTemporaryDir* casa_ = nullptr;
    MessageRecorder inattesi_;
    TIBDatabase db_;
    // Declared after db_, so it is destroyed before the database it works on.
    TIBTransaction tr_;
    std::unique_ptr<QTemporaryDir> lavoro_;
};

TEST_F(Grafico, OpensWithItsControlsInTheirInitialState) {
    auto f = Builder();
    ConDialogo(*f, [&](TGraficoForm& g) {
        EXPECT_EQ(g.windowTitle(), QStringLiteral("Elaborazione grafici"));
        EXPECT_TRUE(g.isModal());
        EXPECT_EQ(g.font(), f->font());
        EXPECT_EQ(g.Risposta, f->Risposta());
        // The x candidates: every field of a describable kind, in field order; no blob, no
        // boolean.
        QStringList attesi;
        // Built from the live result instead of a fixed list, so it follows the archive's fields.
        // 64-bit integer fields are left out too, besides the kinds named above.
        for (TField* c : f->Risposta()->Fields())
            if (c->DataType() != TFieldType::ftMemo && c->DataType() != TFieldType::ftBlob &&
                c->DataType() != TFieldType::ftBoolean && c->DataType() != TFieldType::ftLargeint)
                attesi << c->FieldName();
        QStringList voci;
        for (int i = 0; i < g.EditDescrizione1->count(); ++i)
            voci << g.EditDescrizione1->itemText(i);
        EXPECT_EQ(voci, attesi);
        // Makes sure that the comparison above did not pass on two lists lacking the fields that
        // the other tests rely on.
        EXPECT_TRUE(voci.contains("CODICE_CLIENTE") && voci.contains("SCADENZA") &&
                    voci.contains("PESO"));
        EXPECT_EQ(g.EditDescrizione1->currentIndex(), -1);
        EXPECT_EQ(g.EditValore->count(), 0);
        EXPECT_EQ(g.ListBox1->count(), 0);
        EXPECT_FALSE(g.ListBox1->isEnabled());
        EXPECT_FALSE(g.ListBox2->isVisible());
        EXPECT_FALSE(g.ButtonOK->isVisible());
        EXPECT_FALSE(g.ButtonCancel->isVisible());
        EXPECT_TRUE(g.ButtonVisualizza->isVisible());
        EXPECT_TRUE(g.RadioGroup1->isEnabled());
        EXPECT_EQ(g.RadioGroup1->ItemIndex(), -1);
        EXPECT_FALSE(g.RadioGroup2->isEnabled());
        EXPECT_EQ(g.RadioGroup2->ItemIndex(), -1);
        // One item for each x/y/z row of the report file table, indexes 0 to 10.
        EXPECT_EQ(g.RadioGroup2->Items().size(), 11);
        EXPECT_EQ(g.RadioGroup3->ItemIndex(), 0);
        EXPECT_EQ(g.RadioGroup4->ItemIndex(), 0);
        // The caption buttons focus their edits.
        for (auto [b, e] : {std::pair{g.ButtonTitolo, g.EditTitolo},
                            {g.ButtonDescrAsseX, g.EditDescrAsseX},
                            {g.ButtonDescrAsseY, g.EditDescrAsseY},
                            {g.ButtonDescrAsseZ, g.EditDescrAsseZ}}) {
            b->click();
            // focusWidget remembers the last child given focus even when the window is not active,
            // so the check does not depend on the desktop.
            EXPECT_EQ(g.focusWidget(), e) << b->text().toStdString();
        }
    });
}

TEST_F(Grafico, TheFieldsChoiceSwitchesBetweenTheKindGroups) {
    auto f = Builder();
    ConDialogo(*f, [&](TGraficoForm& g) {
        {
            MessageRecorder m;
            g.ButtonCampiValoriAggiuntivi->click();
            EXPECT_EQ(m.Texts(),
                      QStringList{"Impostare prima i Campi relativi alle coordinate X e Y"});
            g.ButtonVisualizza->click();
            // value(1) is the second message and yields an empty string if there was none, where
            // indexing would be out of range.
            EXPECT_EQ(m.Texts().value(1), QStringLiteral("Dati non sufficienti per la creazione "
                                                         "del grafico!\rVerificare e correggere"));
        }
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        EXPECT_EQ(g.EditDescrAsseX->text(), QStringLiteral("CODICE_CLIENTE"));
        EXPECT_EQ(g.EditValore->currentIndex(), -1);
        // The y list is filled only after x is chosen, and without the x field itself.
        EXPECT_EQ(g.EditValore->findText("CODICE_CLIENTE"), -1);
        EXPECT_EQ(g.EditValore->findText("SCADENZA"), -1); // a date describes, it is no value
        Scegli(g.EditValore, "PESO");
        EXPECT_EQ(g.EditDescrAsseY->text(), QStringLiteral("PESO"));

        // No field chosen: the x/y kinds stay.
        g.ButtonCampiValoriAggiuntivi->click();
        EXPECT_TRUE(g.ListBox2->isVisible());
        EXPECT_EQ(g.ListBox2->geometry(), QRect(8, 91, 225, 200));
        EXPECT_FALSE(g.RadioGroup1->isVisible());
        EXPECT_FALSE(g.EditValore->isEnabled());
        EXPECT_TRUE(g.ListBox1->isEnabled());
        // The candidates are those of y less the field already chosen as y.
        EXPECT_EQ(g.ListBox2->count(), g.EditValore->count() - 1);
        EXPECT_TRUE(g.ListBox2->findItems("PESO", Qt::MatchExactly).isEmpty());
        g.ButtonOK->click();
        EXPECT_EQ(g.ListBox1->geometry(), QRect(280, 48, 225, 65));
        EXPECT_TRUE(g.RadioGroup1->isEnabled());
        EXPECT_FALSE(g.RadioGroup2->isEnabled());

        // Cancel keeps what was there.
        g.ButtonCampiValoriAggiuntivi->click();
        g.ButtonCancel->click();
        EXPECT_FALSE(g.ListBox2->isVisible());
        EXPECT_TRUE(g.ButtonVisualizza->isVisible());
        EXPECT_TRUE(g.EditValore->isEnabled());

        // With fields: only the x/y/z kinds, and one must be chosen.
        g.RadioGroup1->SetItemIndex(2);
        CampiAggiuntivi(g, {"LUNGHEZZA", "ALTEZZA"});
        EXPECT_EQ(g.ListBox1->count(), 2);
        EXPECT_FALSE(g.RadioGroup1->isEnabled());
        EXPECT_EQ(g.RadioGroup1->ItemIndex(), -1);
        EXPECT_TRUE(g.RadioGroup2->isEnabled());
        {
            MessageRecorder m;
            g.ButtonVisualizza->click();
            EXPECT_EQ(m.Texts(), QStringList{"Selezionare il tipo grafico da visualizzare!"});
        }
        g.RadioGroup2->SetItemIndex(3);
        g.RadioGroup3->SetItemIndex(1);
        // Item 3 of the x/y/z kinds with the second orientation, the same pair that the report
        // file table maps to this name.
        EXPECT_EQ(g.FileReportScelto(), QStringLiteral("QGr14VP3.RPT"));

        // Another x field empties y and the additional fields, back to the x/y kinds.
        Scegli(g.EditDescrizione1, "STATUS");
        EXPECT_EQ(g.EditValore->currentIndex(), -1);
        EXPECT_EQ(g.ListBox1->count(), 0);
        EXPECT_TRUE(g.RadioGroup1->isEnabled());
        EXPECT_FALSE(g.RadioGroup2->isEnabled());
        EXPECT_EQ(g.EditDescrAsseX->text(), QStringLiteral("STATUS"));
        EXPECT_TRUE(g.EditDescrAsseY->text().isEmpty());
        // A new y field does the same.
        Scegli(g.EditValore, "PESO");
        CampiAggiuntivi(g, {"LUNGHEZZA"});
        EXPECT_TRUE(g.RadioGroup2->isEnabled());
        Scegli(g.EditValore, "ALTEZZA");
        EXPECT_EQ(g.ListBox1->count(), 0);
        EXPECT_TRUE(g.RadioGroup1->isEnabled());
        EXPECT_FALSE(g.RadioGroup2->isEnabled());
    });
}

// The chart table in both orders, filled again (not appended to) by a second chart, and the
// chart of each keeping its own data.
TEST_F(Grafico, TheChartTableHoldsTheResultInBothOrders) {
    auto f = Builder();
    TDataSet* r = f->Risposta();
    // Loads every record first, so that RecordCount and the access by row index cover the whole
    // result.
    r->FetchAll();
    ASSERT_EQ(r->RecordCount(), kLanci);
    const TField* cliente = r->FieldByName("CODICE_CLIENTE");
    const TField* descrizione = r->FieldByName("DESCRIZIONE");
    const TField* peso = r->FieldByName("PESO");
    const TField* lunghezza = r->FieldByName("LUNGHEZZA");
    // A NULL counts as 0, which the fixture provokes by clearing one PESO.
    const auto valore = [&](int i, const TField* c) {
        const QVariant v = r->RowValue(i, c->FieldNo());
        return v.isNull() ? 0.0 : v.toDouble();
    };
    // Any record but the first: filling the table goes through the whole result, and the user's
    // position must be back afterwards.
    r->SetRecNo(7);
    ConDialogo(*f, [&](TGraficoForm& g) {
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        Scegli(g.EditValore, "PESO");
        CampiAggiuntivi(g, {"LUNGHEZZA"});
        g.RadioGroup2->SetItemIndex(0);
        g.EditTitolo->setText("Pesi");
        g.ButtonVisualizza->click();
        EXPECT_EQ(r->RecNo(), 7);
        auto righe = grafico::LeggiRigheTabella(CartellaTabella(), "GRAFTMP.DB");
        // With one additional field the table has a block per field: rows 0 to 149 carry PESO and
        // rows 150 to 299 carry LUNGHEZZA, both in record order. The indexing below needs this
        // size.
        ASSERT_EQ(int(righe.size()), 2 * kLanci);
        std::map<QString, double> pesi;
        for (int i = 0; i < kLanci; ++i) {
            const QString x = r->RowText(i, cliente->FieldNo());
            EXPECT_EQ(righe[size_t(i)].X, x);
            EXPECT_EQ(righe[size_t(i)].Serie, QStringLiteral("PESO"));
            EXPECT_EQ(righe[size_t(i)].Valore, valore(i, peso));
            EXPECT_EQ(righe[size_t(kLanci + i)].Serie, QStringLiteral("LUNGHEZZA"));
            EXPECT_EQ(righe[size_t(kLanci + i)].Valore, valore(i, lunghezza));
            // Added in record order, the order of the table's rows, because the sums are later
            // compared exactly and floating point addition depends on order.
            pesi[x] += valore(i, peso);
        }
        auto* primo = qobject_cast<grafico::TFinestraGrafico*>(g.UltimoGrafico.data());
        ASSERT_NE(primo, nullptr);
        EXPECT_EQ(primo->windowTitle(), QStringLiteral("STAMPA GRAFICO"));
        EXPECT_EQ(primo->geometry(), QRect(80, 100, 550, 350));
        EXPECT_EQ(primo->parentWidget(), nullptr);
        EXPECT_TRUE(primo->isVisible());
        EXPECT_EQ(primo->Grafico()->title(), QStringLiteral("Pesi"));
        // The chart sums the weights of each client, the clients in order.
        QStringList clienti;
        std::vector<double> somme;
        // The map is sorted by code point and the chart without regard to case, so this comparison
        // needs client codes that sort alike both ways.
        for (const auto& [x, v] : pesi) {
            clienti << x;
            somme.push_back(v);
        }
        EXPECT_EQ(CategorieDelGrafico(primo->Grafico()), clienti);
        EXPECT_EQ(SerieDelGrafico(primo->Grafico())["PESO"], somme);

        // "Originale", a second time: the table made anew with numbered descriptions, cut at
        // 20 characters; the first chart keeps what it showed.
        Scegli(g.EditDescrizione1, "DESCRIZIONE");
        // Changing x emptied y and the additional fields, so PESO has to be chosen again, and the
        // x/y kinds are available once more.
        Scegli(g.EditValore, "PESO");
        g.RadioGroup1->SetItemIndex(0);
        g.RadioGroup4->SetItemIndex(1);
        g.ButtonVisualizza->click();
        righe = grafico::LeggiRigheTabella(CartellaTabella(), "GRAFTMP.DB");
        ASSERT_EQ(int(righe.size()), kLanci);
        bool tagliata = false;
        for (int i = 0; i < kLanci; ++i) {
            // The number has three digits padded with zeros: i = 0 gives "001." and i = 149 gives
            // "150.". The prefix counts towards the 20 characters, leaving 16 for the description.
            const QString atteso = (QStringLiteral("%1.").arg(i + 1, 3, 10, QLatin1Char('0')) +
                                    r->RowText(i, descrizione->FieldNo()))
                                       .left(20);
            tagliata = tagliata || r->RowText(i, descrizione->FieldNo()).size() + 4 > 20;
            EXPECT_EQ(righe[size_t(i)].X, atteso);
        }
        // Without at least one description over 16 characters the loop would never have tested the
        // cut.
        EXPECT_TRUE(tagliata);
        EXPECT_EQ(righe.front().X.left(4), QStringLiteral("001."));
        EXPECT_EQ(righe.back().X.left(4), QStringLiteral("150."));
        EXPECT_EQ(CategorieDelGrafico(primo->Grafico()), clienti);
        auto* secondo = qobject_cast<grafico::TFinestraGrafico*>(g.UltimoGrafico.data());
        ASSERT_NE(secondo, nullptr);
        EXPECT_NE(secondo, primo);
        // The numbers make each description different, so no records are summed together and there
        // is one category per record.
        EXPECT_EQ(CategorieDelGrafico(secondo->Grafico()).size(), kLanci);
        EXPECT_EQ(secondo->Grafico()->title(), QStringLiteral("Pesi"));
    });
    // The table under its standard name stays on disk.
    EXPECT_TRUE(QFile::exists(CartellaTabella() + "/GRAFTMP.DB"));
}

TEST_F(Grafico, TheChartWindowTakesClicksWhileTheDialogsAreModal) {
    auto f = Builder();
    // Qt applies a change of modality only when a window is next shown, so the builder is hidden
    // first and shown again after it.
    f->hide();
    f->setWindowModality(Qt::ApplicationModal);
    f->show();
    ConDialogo(*f, [&](TGraficoForm& g) {
        ASSERT_TRUE(g.isModal());
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        Scegli(g.EditValore, "PESO");
        g.RadioGroup1->SetItemIndex(1);
        g.ButtonVisualizza->click();
        // A QPointer because closing the window may delete it before the last check.
        QPointer<QWidget> w = g.UltimoGrafico;
        ASSERT_FALSE(w.isNull());
        // The native window must be on screen before it can receive a click through its handle.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        auto* chiudi = w->findChild<QPushButton*>(QStringLiteral("ButtonChiudi"));
        ASSERT_NE(chiudi, nullptr);
        // A click through the window system, as a user's: modality would swallow it.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                          chiudi->mapTo(w, chiudi->rect().center()));
        // The outcome may be a deleted window or only a hidden one, as the deferred deletion may
        // not have run yet; both count as closed.
        QApplication::processEvents();
        EXPECT_TRUE(w.isNull() || !w->isVisible());
    });
}

TEST_F(Grafico, ReportAndTableFailuresAreToldAndTheAlternativeTableIsDeleted) {
    auto f = Builder();
    // Another user holds the standard table: this dialog takes the alternative one, and deletes
    // it when it closes.
    ASSERT_TRUE(QDir().mkpath(CartellaTabella()));
    TLocalTable altrui;
    altrui.DatabaseName = CartellaTabella();
    altrui.TableName = "GRAFTMP.DB";
    altrui.FieldDefs().Add("Descrizione1", TFieldType::ftString, 20);
    altrui.CreateTable();
    // Left open while the dialog runs, which is what keeps the standard name occupied.
    altrui.Open();
    ConDialogo(*f, [&](TGraficoForm& g) {
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        Scegli(g.EditValore, "PESO");
        // Item 4 of the x/y kinds is the fixed pie, so the window's kind below shows that the
        // right report was used even with the other table.
        g.RadioGroup1->SetItemIndex(4);
        g.ButtonVisualizza->click();
        EXPECT_EQ(g.TabGrafTmp->TableName, QStringLiteral("GRAFT01.DB"));
        EXPECT_TRUE(QFile::exists(CartellaTabella() + "/GRAFT01.DB"));
        auto* w = qobject_cast<grafico::TFinestraGrafico*>(g.UltimoGrafico.data());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Descrittore().Tipo, grafico::TTipoGrafico::TorteFisse);
        EXPECT_FALSE(SerieDelGrafico(w->Grafico())["PESO"].empty());
    });
    // Only the alternative table is removed on closing; the one that belongs to the other user has
    // to stay.
    EXPECT_FALSE(QFile::exists(CartellaTabella() + "/GRAFT01.DB"));
    EXPECT_TRUE(QFile::exists(CartellaTabella() + "/GRAFTMP.DB"));
    // Frees the standard name, so the cases below fail for their own reason only.
    altrui.Close();

    // A bin directory without the report.
    f->DirectoryBase = lavoro_->path();
    ConDialogo(*f, [&](TGraficoForm& g) {
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        Scegli(g.EditValore, "PESO");
        g.RadioGroup1->SetItemIndex(0);
        MessageRecorder m;
        g.ButtonVisualizza->click();
        EXPECT_EQ(m.Texts(),
                  QStringList{"ATTENZIONE: directory bin errata o CRW non inizializzato"});
        EXPECT_TRUE(g.UltimoGrafico.isNull());
    });

    // A working directory that cannot be written: the table's error, no chart.
    QFile blocco(lavoro_->filePath("bloccata"));
    ASSERT_TRUE(blocco.open(QIODevice::WriteOnly));
    blocco.close();
    f->DirectoryLavoro = lavoro_->filePath("bloccata");
    // Put back so that the reports are found again and the table is the only thing that can fail.
    f->DirectoryBase = casa_->path();
    ConDialogo(*f, [&](TGraficoForm& g) {
        Scegli(g.EditDescrizione1, "CODICE_CLIENTE");
        Scegli(g.EditValore, "PESO");
        g.RadioGroup1->SetItemIndex(0);
        MessageRecorder m;
        g.ButtonVisualizza->click();
        // ASSERT because Last() needs a message to return; exactly one also means that the failed
        // table is not followed by a second complaint about the report.
        ASSERT_EQ(m.Count(), 1);
        EXPECT_EQ(m.Last().type, MsgType::Error);
        EXPECT_TRUE(g.UltimoGrafico.isNull());
    });
}

} // namespace
