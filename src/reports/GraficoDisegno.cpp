/*
 * Turns the rows of a chart table into a Qt chart, shows it in a window and writes it to an image,
 * a PDF or a printer. RaggruppaRighe turns rows into a matrix of series by category, CreaGrafico
 * builds the chart from it, and TVistaGrafico paints on top what Qt Charts does not draw: depth,
 * pie names and the z text. Both work from the same descriptor and data, so series and category
 * indexes must mean the same in each. RegistraTipiGrafico connects this to the report engine,
 * whose runs pass through GraficoDelLavoro to become either a window or a file.
 */
#include "GraficoDisegno.h"

#include "LocalTable.h"
#include "Paths.h"
#include "ReportJobs.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QHorizontalPercentBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPercentBarSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>

namespace grafico {

namespace {

// One row of the table that links a report kind's name to its enum value.
struct TNomeTipo {
    const char* nome;
    TTipoGrafico tipo;
};
// Read in both directions by NomeTipo and TipoDaNome, and walked by RegistraTipiGrafico, so a new
// chart kind needs a row here to be recognised and registered. The names go through QLatin1String
// and must stay Latin-1.
constexpr TNomeTipo kTipi[] = {
    {"BarChart", TTipoGrafico::Barre},
    {"BarChart3D", TTipoGrafico::Barre3D},
    {"StackedBarChart", TTipoGrafico::Pila},
    {"StackedBarChart3D", TTipoGrafico::Pila3D},
    {"PercentBarChart", TTipoGrafico::Percentuali},
    {"PercentBarChart3D", TTipoGrafico::Percentuali3D},
    {"LineChart", TTipoGrafico::Linee},
    {"AreaChart", TTipoGrafico::Area},
    {"DepthBarChart3D", TTipoGrafico::Profondita3D},
    {"FixedPieChart", TTipoGrafico::TorteFisse},
    {"ProportionalPieChart", TTipoGrafico::TorteProporzionali},
};

// These kinds are built as ordinary flat bar series. The depth comes from TVistaGrafico, and
// CreaGrafico widens the margins for it.
bool ConProfondita(TTipoGrafico t) {
    return t == TTipoGrafico::Barre3D || t == TTipoGrafico::Pila3D ||
           t == TTipoGrafico::Percentuali3D || t == TTipoGrafico::Profondita3D;
}
bool ATorte(TTipoGrafico t) {
    return t == TTipoGrafico::TorteFisse || t == TTipoGrafico::TorteProporzionali;
}
// True for plain lines as well as areas: both are built from points, one per category, instead of
// bar sets.
bool AdArea(TTipoGrafico t) {
    return t == TTipoGrafico::Linee || t == TTipoGrafico::Area;
}
// Includes the percent kinds, since they stack too. Code that treats percent differently has to
// test Percentuale first, as NuoveBarre does.
bool Impilato(TTipoGrafico t) {
    return t == TTipoGrafico::Pila || t == TTipoGrafico::Pila3D || t == TTipoGrafico::Percentuali ||
           t == TTipoGrafico::Percentuali3D;
}
bool Percentuale(TTipoGrafico t) {
    return t == TTipoGrafico::Percentuali || t == TTipoGrafico::Percentuali3D;
}

// The depth of one row of bars, in pixels.
constexpr qreal kProfondita = 12;

// The value of each series at each x as the chart draws it: for the percent kinds each x's values
// as parts of its total of absolute values.
std::vector<std::vector<double>> ValoriDisegnati(TTipoGrafico tipo, const TDatiGrafico& dati) {
    // Works on a copy, so the grouped data keeps its raw sums. For kinds that are not percent the
    // copy is returned as it is.
    std::vector<std::vector<double>> v = dati.Valori;
    if (!Percentuale(tipo))
        return v;
    // Values 3 and 1 at one x become 75 and 25; values 3 and -1 become 75 and -25, because the
    // total adds absolute values. An x whose values are all 0 gives 0 for each series instead of a
    // division by zero.
    for (int c = 0; c < dati.Categorie.size(); ++c) {
        double totale = 0;
        for (const auto& s : v)
            totale += std::abs(s[size_t(c)]);
        for (auto& s : v)
            s[size_t(c)] = totale > 0 ? s[size_t(c)] * 100.0 / totale : 0.0;
    }
    return v;
}

// Qt names its bar series after the direction of the bars, while orizzontale speaks of the
// category axis. A horizontal category axis therefore takes the plain classes with upright bars,
// and a vertical one takes the QHorizontal classes.
QAbstractBarSeries* NuoveBarre(TTipoGrafico tipo, bool orizzontale) {
    // Must come before the Impilato test, which is also true for percent kinds and would give them
    // a plain stacked series.
    if (Percentuale(tipo))
        return orizzontale ? static_cast<QAbstractBarSeries*>(new QPercentBarSeries)
                           : new QHorizontalPercentBarSeries;
    if (Impilato(tipo))
        return orizzontale ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                           : new QHorizontalStackedBarSeries;
    return orizzontale ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                       : new QHorizontalBarSeries;
}

// Draws one bar as a box: fronte is the face towards the viewer and d the shift from the front
// face to the back one. Only the top and the right side are drawn besides the front, which suits a
// d pointing up and to the right. The corners are used by name, so fronte must be normalized.
void Parallelepipedo(QPainter& p, const QRectF& fronte, const QPointF& d, const QColor& colore) {
    // A pen of width 0 is cosmetic: the outline stays one pixel wide under any scaling of the
    // painter.
    p.setPen(QPen(colore.darker(160), 0));
    const QPolygonF sopra{fronte.topLeft(), fronte.topRight(), fronte.topRight() + d,
                          fronte.topLeft() + d};
    const QPolygonF lato{fronte.topRight(), fronte.bottomRight(), fronte.bottomRight() + d,
                         fronte.topRight() + d};
    // The side is darker and the top lighter than the series colour, which gives the impression of
    // light from above.
    p.setBrush(colore.darker(135));
    p.drawPolygon(lato);
    p.setBrush(colore.lighter(125));
    p.drawPolygon(sopra);
    p.setBrush(colore);
    p.drawRect(fronte);
}

// The chart's view: for the kinds with depth it paints the plot itself over what the chart drew
// (a back wall with the value grid, then every bar as a box, back to front); for the pies it
// writes each pie's series under it; and it writes the z description.
class TVistaGrafico : public QChartView {
public:
    // The base class takes ownership of the chart. Descriptor and data are copied, and the values
    // to draw are worked out once here, so a repaint only has to map them to positions.
    TVistaGrafico(QChart* grafico, const TDescrittoreGrafico& descrittore, const TDatiGrafico& dati,
                  const QString& descrizioneZ, QWidget* parent)
        : QChartView(grafico, parent), descrittore_(descrittore), dati_(dati),
          valori_(ValoriDisegnati(descrittore.Tipo, dati)), descrizioneZ_(descrizioneZ) {
        setRenderHint(QPainter::Antialiasing);
    }

protected:
    // Qt calls this after the chart's items are drawn, with the painter in scene coordinates.
    // Whatever is painted here covers the chart, which is how the boxes replace the flat bars.
    void drawForeground(QPainter* p, const QRectF& r) override {
        QChartView::drawForeground(p, r);
        QChart* g = chart();
        // Pen and brush change below, so the painter's state is saved and put back for whoever
        // uses it next.
        p->save();
        if (ConProfondita(descrittore_.Tipo) && !dati_.Serie.isEmpty())
            DisegnaProfondita(*p, *g);
        if (ATorte(descrittore_.Tipo))
            ScriviTorte(*p, *g);
        // The z text goes in the lower right corner of the whole chart, inset by 8 pixels at the
        // sides and 4 at the bottom. A blank text draws nothing.
        if (!descrizioneZ_.trimmed().isEmpty()) {
            p->setPen(Qt::black);
            const QRectF area = g->mapRectToScene(g->rect());
            p->drawText(area.adjusted(8, 4, -8, -4), Qt::AlignRight | Qt::AlignBottom,
                        descrizioneZ_);
        }
        p->restore();
    }

private:
    // Turns a category position and a value into a scene point, swapping the two when the category
    // axis is vertical. Category i is centred on the whole number i, so its slot runs from i - 0.5
    // to i + 0.5. The mapping goes through the series and its axes, so it follows resizing and the
    // axis range.
    QPointF Punto(QChart& g, QAbstractSeries* s, double categoria, double valore) const {
        const bool orizzontale = descrittore_.Orientamento == TOrientamento::Orizzontale;
        const QPointF v = orizzontale ? QPointF(categoria, valore) : QPointF(valore, categoria);
        return g.mapToScene(g.mapToPosition(v, s));
    }

    // Repaints the plot area in three steps: a white ground, the grid, then the boxes from back to
    // front. Nothing is drawn if the chart's first series is not a bar series.
    void DisegnaProfondita(QPainter& p, QChart& g) {
        const auto serie = g.series();
        if (serie.isEmpty())
            return;
        QAbstractSeries* s = serie.first();
        const auto* barre = qobject_cast<QAbstractBarSeries*>(s);
        if (!barre)
            return;
        // Only Profondita3D has a row per series; the other depth kinds put every bar in a single
        // row.
        const int righe =
            descrittore_.Tipo == TTipoGrafico::Profondita3D ? int(dati_.Serie.size()) : 1;
        // Screen y grows downwards, so the negative y moves each row further back up as well as to
        // the right.
        const QPointF d(kProfondita, -kProfondita);
        const QRectF piano = g.mapRectToScene(g.plotArea());
        // The back wall and the value grid on it.
        p.setPen(QPen(QColor(200, 200, 200), 0));
        p.setBrush(Qt::white);
        // The white fill also hides the flat bars that the chart has already drawn in the plot.
        p.drawRect(piano);
        const QPointF fondo = d * righe;
        const bool orizzontale = descrittore_.Orientamento == TOrientamento::Orizzontale;
        QValueAxis* asse = nullptr;
        // The value axis is the vertical one when the categories run horizontally, and the other
        // way round. If no axis of that direction is a QValueAxis, asse ends up null and the grid
        // is left out.
        for (QAbstractAxis* a : g.axes(orizzontale ? Qt::Vertical : Qt::Horizontal, s))
            if ((asse = qobject_cast<QValueAxis*>(a)))
                break;
        // At least two ticks are needed, because the step divides by tickCount() - 1. A range of 0
        // to 100 with 5 ticks gives lines at 0, 25, 50, 75 and 100.
        if (asse && asse->tickCount() > 1) {
            for (int t = 0; t < asse->tickCount(); ++t) {
                const double v =
                    asse->min() + (asse->max() - asse->min()) * t / (asse->tickCount() - 1);
                // The line spans all category slots, from -0.5 to n - 0.5: with 3 categories, from
                // -0.5 to 2.5.
                const QPointF a = Punto(g, s, -0.5, v);
                const QPointF b = Punto(g, s, dati_.Categorie.size() - 0.5, v);
                // Each grid line has two parts: a slanted one from the front edge to the back,
                // then a straight one along the back wall.
                p.drawLine(a, a + fondo);
                p.drawLine(a + fondo, b + fondo);
            }
        }
        // The bars, from the back row to the front one; in a row from the left (or the bottom),
        // so that a nearer face covers the faces behind it.
        const double larghezza = barre->barWidth();
        const int n = int(dati_.Categorie.size());
        const int k = int(dati_.Serie.size());
        // Bar sets were appended in series order, so the series index finds its colour and the
        // boxes match the legend. Gray stands in if there is no such set.
        const auto colore = [&](int serie) {
            const auto insiemi = barre->barSets();
            return serie < insiemi.size() ? insiemi[serie]->color() : QColor(Qt::gray);
        };
        // Row 0 is the front row and is not shifted. Row 2 is moved by 24 pixels right and 24 up,
        // twice kProfondita.
        for (int riga = righe - 1; riga >= 0; --riga) {
            const QPointF spostamento = d * riga;
            for (int c = 0; c < n; ++c) {
                // Running ends of the stack at this category, one upwards and one downwards from
                // zero. They start again at 0 for each category.
                double positivo = 0, negativo = 0;
                // Takes a value span (da, a) and a category span (inizio, fine). The two mapped
                // corners can come in either order, depending on orientation and sign, so the
                // rectangle is normalized before Parallelepipedo uses its corners.
                const auto barra = [&](int serie, double da, double a, double inizio, double fine) {
                    const QRectF fronte =
                        QRectF(Punto(g, s, inizio, da), Punto(g, s, fine, a)).normalized();
                    Parallelepipedo(p, fronte.translated(spostamento), d, colore(serie));
                };
                if (descrittore_.Tipo == TTipoGrafico::Profondita3D) {
                    // Here the row number is also the series index, so the first series stands in
                    // front.
                    const double v = valori_[size_t(riga)][size_t(c)];
                    barra(riga, 0, v, c - larghezza / 2, c + larghezza / 2);
                } else if (Impilato(descrittore_.Tipo)) {
                    for (int j = 0; j < k; ++j) {
                        const double v = valori_[size_t(j)][size_t(c)];
                        // base refers to one of the two running ends, so adding v below moves that
                        // end. Values 3, -2 and 4 give boxes from 0 to 3, from 0 to -2 and from 3
                        // to 7.
                        double& base = v >= 0 ? positivo : negativo;
                        barra(j, base, base + v, c - larghezza / 2, c + larghezza / 2);
                        base += v;
                    }
                } else {
                    for (int j = 0; j < k; ++j) {
                        // The k series share the category's bar width equally. With a width of 0.5
                        // and two series, category 1 has bars from 0.75 to 1 and from 1 to 1.25.
                        const double inizio = c - larghezza / 2 + j * larghezza / k;
                        barra(j, 0, valori_[size_t(j)][size_t(c)], inizio, inizio + larghezza / k);
                    }
                }
            }
        }
    }

    // Writes each pie's name centred under it, in a box 200 pixels wide just inside the bottom of
    // the plot.
    void ScriviTorte(QPainter& p, QChart& g) {
        const QRectF piano = g.mapRectToScene(g.plotArea());
        p.setPen(Qt::black);
        for (QAbstractSeries* s : g.series()) {
            const auto* torta = qobject_cast<QPieSeries*>(s);
            if (!torta)
                continue;
            // horizontalPosition is a fraction of the plot width, set by CreaGrafico. In a plot
            // 600 wide, two pies at 0.25 and 0.75 get their names centred 150 and 450 from its
            // left edge.
            const qreal x = piano.left() + piano.width() * torta->horizontalPosition();
            p.drawText(QRectF(x - 100, piano.bottom() - 20, 200, 18), Qt::AlignCenter,
                       torta->name());
        }
    }

    TDescrittoreGrafico descrittore_;
    TDatiGrafico dati_;
    // Indexed [series][category] like the data, but holding percentages for the percent kinds.
    std::vector<std::vector<double>> valori_;
    QString descrizioneZ_;
};

} // namespace

// Gives an empty string for a value that has no row in kTipi.
QString NomeTipo(TTipoGrafico tipo) {
    for (const auto& t : kTipi)
        if (t.tipo == tipo)
            return QLatin1String(t.nome);
    return QString();
}

std::optional<TTipoGrafico> TipoDaNome(const QString& kind) {
    for (const auto& t : kTipi)
        if (kind.compare(QLatin1String(t.nome), Qt::CaseInsensitive) == 0)
            return t.tipo;
    return std::nullopt;
}

std::optional<TDescrittoreGrafico> DescrittoreDaReport(const reportjobs::ReportDescriptor& r) {
    const std::optional<TTipoGrafico> tipo = TipoDaNome(r.kind);
    if (!tipo)
        return std::nullopt;
    TDescrittoreGrafico d;
    d.Tipo = *tipo;
    // An empty direction keeps the default Orizzontale; a text other than the two known words,
    // compared without regard to case, rejects the whole descriptor.
    const QString direzione = r.value(QStringLiteral("Chart"), QStringLiteral("Direction"));
    if (direzione.compare(QLatin1String("Vertical"), Qt::CaseInsensitive) == 0)
        d.Orientamento = TOrientamento::Verticale;
    else if (!direzione.isEmpty() &&
             direzione.compare(QLatin1String("Horizontal"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // A descriptor without tables is still accepted and leaves Tabella empty.
    if (!r.tables.empty())
        d.Tabella = r.tables.front().name;
    return d;
}

std::optional<TDescrittoreGrafico> LeggiDescrittore(const QString& file) {
    reportjobs::ReportDescriptor r;
    if (!reportjobs::ReadReportDescriptor(paths::ToNative(file), &r, nullptr, nullptr))
        return std::nullopt;
    return DescrittoreDaReport(r);
}

QString TestoFormula(const QString& formula) {
    const QString t = formula.trimmed();
    // The length test keeps a lone quote as it is, since that one character both starts and ends
    // the text. Two quotes alone give an empty text. The quotes must be of the same kind, and
    // spaces inside them are kept.
    if (t.size() >= 2 && ((t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\''))) ||
                          (t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))))
        return t.mid(1, t.size() - 2);
    // Returns the text untrimmed; callers that need it without outer spaces trim it themselves.
    return formula;
}

// Makes three passes over the rows: number the series, collect the categories, then add up the
// values. No rows give empty lists and an empty matrix.
TDatiGrafico RaggruppaRighe(const std::vector<TRigaGrafico>& righe) {
    TDatiGrafico dati;
    std::map<QString, int> serie;
    // emplace succeeds only the first time a name is seen, and the number it stores is the
    // position the name is about to take in dati.Serie. Names that differ in case are separate
    // series.
    for (const TRigaGrafico& r : righe)
        if (serie.emplace(r.Serie, int(dati.Serie.size())).second)
            dati.Serie << r.Serie;
    for (const TRigaGrafico& r : righe)
        dati.Categorie << r.X;
    // Ties in the comparison without case are settled by the exact one, so equal texts end up next
    // to each other, as std::unique needs. "b", "a", "A", "a" sorts to "A", "a", "a", "b" and is
    // then reduced to "A", "a", "b".
    std::sort(dati.Categorie.begin(), dati.Categorie.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    dati.Categorie.erase(std::unique(dati.Categorie.begin(), dati.Categorie.end()),
                         dati.Categorie.end());
    std::map<QString, int> categoria;
    for (int i = 0; i < dati.Categorie.size(); ++i)
        categoria.emplace(dati.Categorie[i], i);
    dati.Valori.assign(size_t(dati.Serie.size()), std::vector<double>(dati.Categorie.size(), 0.0));
    // Rows with the same x and series add up: 2 and 3 give 5. Both lookups find an existing key,
    // because the maps were filled from these same rows.
    for (const TRigaGrafico& r : righe)
        dati.Valori[size_t(serie[r.Serie])][size_t(categoria[r.X])] += r.Valore;
    return dati;
}

// The folder serves as the database and the table is named in the query. The column numbers passed
// to RowValue below follow the order of the SELECT list.
std::vector<TRigaGrafico> LeggiRigheTabella(const QString& cartella, const QString& nomeTabella) {
    TLocalQuery q;
    q.DatabaseName = cartella;
    q.SQL = {
        QStringLiteral("SELECT Descrizione1, Descrizione2, Valore FROM \"%1\"").arg(nomeTabella)};
    q.Open();
    q.FetchAll();
    std::vector<TRigaGrafico> righe;
    righe.reserve(size_t(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        const QVariant v = q.RowValue(r, 2);
        righe.push_back({q.RowValue(r, 0).toString(), q.RowValue(r, 1).toString(),
                         v.isNull() ? 0.0 : v.toDouble()});
    }
    q.Close();
    return righe;
}

// Has three separate paths: pies, which have no axes; lines and areas; and bars of every kind.
// Series receive the raw values, since Qt's percent series work out the shares themselves.
QChart* CreaGrafico(const TDescrittoreGrafico& descrittore, const TDatiGrafico& dati,
                    const TFormuleGrafico& formule) {
    auto* g = new QChart;
    g->setTitle(TestoFormula(formule.Titolo));
    const TTipoGrafico tipo = descrittore.Tipo;
    const bool orizzontale = descrittore.Orientamento == TOrientamento::Orizzontale;
    const int n = int(dati.Categorie.size());
    // Adds the category axis and the value axis to the chart, which then owns them, and returns
    // them in that order. It is called after the series have been added, and each series must then
    // be attached to both axes.
    const auto assi = [&]() {
        auto* x = new QBarCategoryAxis;
        // With no categories the axis gets a single blank one, so it is not left without a range.
        x->append(dati.Categorie.isEmpty() ? QStringList{QString()} : dati.Categorie);
        x->setTitleText(TestoFormula(formule.DescrizioneX).trimmed());
        auto* y = new QValueAxis;
        y->setTitleText(TestoFormula(formule.DescrizioneY).trimmed());
        g->addAxis(x, orizzontale ? Qt::AlignBottom : Qt::AlignLeft);
        g->addAxis(y, orizzontale ? Qt::AlignLeft : Qt::AlignBottom);
        return std::make_pair(x, y);
    };

    if (ATorte(tipo)) {
        const int k = int(dati.Serie.size());
        double massimo = 0;
        std::vector<double> totali;
        for (const auto& s : dati.Valori) {
            double t = 0;
            // A pie cannot show a negative share, so negative values count as 0 here and in the
            // slices below.
            for (double v : s)
                t += std::max(0.0, v);
            totali.push_back(t);
            massimo = std::max(massimo, t);
        }
        // The pies side by side in a plot about half again as wide as high.
        const double dimensione = std::min(0.9, 1.4 / std::max(1, k));
        for (int j = 0; j < k; ++j) {
            auto* torta = new QPieSeries;
            torta->setName(dati.Serie[j]);
            for (int c = 0; c < n; ++c)
                torta->append(dati.Categorie[c], std::max(0.0, dati.Valori[size_t(j)][size_t(c)]));
            // Centres each pie in its equal share of the width: two pies at 0.25 and 0.75.
            torta->setHorizontalPosition((j + 0.5) / k);
            double d = dimensione;
            // The size is a diameter, so the square root makes the area follow the total. Totals
            // of 25 and 100 give the smaller pie half the diameter and a quarter of the area.
            if (tipo == TTipoGrafico::TorteProporzionali)
                d = massimo > 0 ? dimensione * std::sqrt(totali[size_t(j)] / massimo) : 0.0;
            torta->setPieSize(d);
            // Must come before the block below: the chart gives the slices their theme colours and
            // creates the legend markers when the series is added.
            g->addSeries(torta);
            // The legend names the x descriptions once: every pie takes the first one's colours.
            if (j > 0) {
                // Slices are matched by position, which works because every pie gets a slice for
                // each category, even one of value 0.
                const auto prima = qobject_cast<QPieSeries*>(g->series().first())->slices();
                const auto fette = torta->slices();
                for (int c = 0; c < fette.size() && c < prima.size(); ++c)
                    fette[c]->setBrush(prima[c]->brush());
                for (QLegendMarker* m : g->legend()->markers(torta))
                    m->setVisible(false);
            }
        }
        g->legend()->setAlignment(Qt::AlignRight);
        return g;
    }

    if (AdArea(tipo)) {
        // Running total per category over the series so far, used for the stacked areas only.
        std::vector<double> cumulata(size_t(n), 0.0);
        QLineSeries* precedente = nullptr;
        for (int j = 0; j < dati.Serie.size(); ++j) {
            auto* linea = new QLineSeries;
            linea->setName(dati.Serie[j]);
            for (int c = 0; c < n; ++c) {
                double v = dati.Valori[size_t(j)][size_t(c)];
                if (tipo == TTipoGrafico::Area)
                    v = cumulata[size_t(c)] += v;
                linea->append(orizzontale ? QPointF(c, v) : QPointF(v, c));
            }
            QAbstractSeries* s = linea;
            if (tipo == TTipoGrafico::Area) {
                QLineSeries* sotto = nullptr;
                if (precedente) {
                    sotto = new QLineSeries;
                    // The lower edge is a copy of the previous area's upper line. Each area owns
                    // its own lines, so deleting one area leaves its neighbour's edges intact.
                    sotto->append(precedente->points());
                }
                auto* area = new QAreaSeries(linea, sotto);
                // The area does not own its bounding lines.
                linea->setParent(area);
                if (sotto)
                    sotto->setParent(area);
                area->setName(dati.Serie[j]);
                precedente = linea;
                s = area;
            }
            g->addSeries(s);
        }
        const auto [x, y] = assi();
        // Starting both at 0 keeps zero inside the value range, whatever the data.
        double minimo = 0, massimo = 0;
        for (QAbstractSeries* s : g->series()) {
            s->attachAxis(x);
            s->attachAxis(y);
            QLineSeries* l = qobject_cast<QLineSeries*>(s);
            // For an area the upper line is enough, because its lower edge is the upper line of
            // the area before it.
            if (!l)
                if (auto* a = qobject_cast<QAreaSeries*>(s))
                    l = a->upperSeries();
            if (l)
                for (const QPointF& p : l->points()) {
                    minimo = std::min(minimo, orizzontale ? p.y() : p.x());
                    massimo = std::max(massimo, orizzontale ? p.y() : p.x());
                }
        }
        // When all values are 0 the range becomes 0 to 1, as an axis needs a range with some
        // length. applyNiceNumbers then rounds the limits and the tick count.
        y->setRange(minimo, massimo > minimo ? massimo : minimo + 1);
        y->applyNiceNumbers();
        return g;
    }

    QAbstractBarSeries* barre = NuoveBarre(tipo, orizzontale);
    // Each series has a row to itself here, so one bar takes the full width. DisegnaProfondita
    // reads this width back from the series.
    if (tipo == TTipoGrafico::Profondita3D)
        barre->setBarWidth(0.6);
    // One bar set per series, in the order of dati.Serie. The view relies on this order to find
    // colours by index.
    for (int j = 0; j < dati.Serie.size(); ++j) {
        auto* insieme = new QBarSet(dati.Serie[j]);
        for (double v : dati.Valori[size_t(j)])
            insieme->append(v);
        barre->append(insieme);
    }
    g->addSeries(barre);
    const auto [x, y] = assi();
    barre->attachAxis(x);
    barre->attachAxis(y);
    if (Percentuale(tipo)) {
        y->setRange(0, 100);
    } else {
        // The value range that holds every bar (stacked bars by their sums), from zero.
        double minimo = 0, massimo = 0;
        for (int c = 0; c < n; ++c) {
            double positivo = 0, negativo = 0;
            for (const auto& s : dati.Valori) {
                const double v = s[size_t(c)];
                // Values 3, -2 and 4 at one x need -2 to 7 when stacked, since positive and
                // negative values pile up separately, but only -2 to 4 side by side.
                if (Impilato(tipo))
                    (v >= 0 ? positivo : negativo) += v;
                else
                    positivo = std::max(positivo, v), negativo = std::min(negativo, v);
            }
            minimo = std::min(minimo, negativo);
            massimo = std::max(massimo, positivo);
        }
        y->setRange(minimo, massimo > minimo ? massimo : minimo + 1);
        y->applyNiceNumbers();
    }
    if (ConProfondita(tipo)) {
        // Room above and to the right for the depth.
        const int righe = tipo == TTipoGrafico::Profondita3D ? int(dati.Serie.size()) : 1;
        // Must agree with the shifts used in DisegnaProfondita. Three rows need 3 * 12 + 4 = 40
        // pixels, so the top and right margins become 48; a single row gives 24.
        const int spazio = int(kProfondita * righe) + 4;
        g->setMargins(QMargins(8, 8 + spazio, 8 + spazio, 8));
    }
    return g;
}

// Builds a window without a parent. The z text is stripped of its quotes here and handed to the
// view, because CreaGrafico does not use it.
TFinestraGrafico::TFinestraGrafico(const TDescrittoreGrafico& descrittore, const TDatiGrafico& dati,
                                   const TFormuleGrafico& formule)
    : QWidget(nullptr), descrittore_(descrittore), dati_(dati),
      descrizioneZ_(TestoFormula(formule.DescrizioneZ).trimmed()) {
    // A pointer to a window made with new is no longer valid once the window has been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("STAMPA GRAFICO"));
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(2, 2, 2, 2);
    colonna->setSpacing(2);
    auto* barra = new QHBoxLayout;
    // Creates a button, adds it to the row and returns it for connecting, so the order of the
    // calls below is the order on screen. The object name lets the button be found from outside.
    const auto pulsante = [&](const char* nome, const QString& testo) {
        auto* b = new QPushButton(testo, this);
        b->setObjectName(QLatin1String(nome));
        b->setAutoDefault(false);
        barra->addWidget(b);
        return b;
    };
    connect(pulsante("ButtonSalva", QStringLiteral("&Salva...")), &QPushButton::clicked, this,
            &TFinestraGrafico::Salva);
    connect(pulsante("ButtonStampa", QStringLiteral("S&tampa...")), &QPushButton::clicked, this,
            &TFinestraGrafico::Stampa);
    connect(pulsante("ButtonChiudi", QStringLiteral("&Chiudi")), &QPushButton::clicked, this,
            &QWidget::close);
    barra->addStretch(1);
    colonna->addLayout(barra);
    // The view takes over the chart, and this window is the view's parent, so deleting the window
    // frees both.
    vista_ = new TVistaGrafico(CreaGrafico(descrittore, dati, formule), descrittore, dati,
                               descrizioneZ_, this);
    colonna->addWidget(vista_, 1);
}

TFinestraGrafico::~TFinestraGrafico() = default;

QChart* TFinestraGrafico::Grafico() const {
    return vista_->chart();
}

// Grabs the chart view alone, so the row of buttons is not in the picture.
QImage TFinestraGrafico::Immagine() const {
    return vista_->grab().toImage();
}

// The name's extension alone decides the kind of output, compared without regard to case for
// "pdf".
bool TFinestraGrafico::SalvaSu(const QString& file) {
    const QString nome = paths::ToNative(file);
    if (QFileInfo(nome).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        // File, writer and painter are declared in this order so that they are destroyed in
        // reverse: the painter goes before the writer, and the writer before the file it writes
        // to.
        QFile uscita(nome);
        if (!uscita.open(QIODevice::WriteOnly))
            return false;
        QPdfWriter pdf(&uscita);
        // Set before the painter begins, so the first page is already landscape when its viewport
        // is read.
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle(windowTitle());
        QPainter p;
        if (!p.begin(&pdf))
            return false;
        const QRect pagina = p.viewport();
        const QSize dimensione = vista_->size();
        const qreal scala = std::min(qreal(pagina.width()) / dimensione.width(),
                                     qreal(pagina.height()) / dimensione.height());
        p.scale(scala, scala);
        vista_->render(&p);
        // Finishes the PDF and reports whether the painter could be closed properly.
        return p.end();
    }
    // With an extension, a null format lets QImage::save pick the format from the name. Without
    // one there is nothing to go by, so PNG is named: "grafico" is written as PNG under that very
    // name.
    const QByteArray formato =
        QFileInfo(nome).suffix().isEmpty() ? QByteArray("PNG") : QByteArray();
    return Immagine().save(nome, formato.isEmpty() ? nullptr : formato.constData());
}

// Landscape is set here, so it replaces the orientation chosen in the print dialog. If painting
// cannot begin on the printer, it returns without printing.
void TFinestraGrafico::StampaSu(QPrinter& stampante) {
    stampante.setPageOrientation(QPageLayout::Landscape);
    QPainter p;
    if (!p.begin(&stampante))
        return;
    const QRect pagina = p.viewport();
    const QSize dimensione = vista_->size();
    const qreal scala = std::min(qreal(pagina.width()) / dimensione.width(),
                                 qreal(pagina.height()) / dimensione.height());
    p.scale(scala, scala);
    vista_->render(&p);
    p.end();
}

void TFinestraGrafico::Salva() {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Salva grafico"), QStringLiteral("grafico.png"),
        QStringLiteral("Immagine PNG (*.png);;Documento PDF (*.pdf)"));
    // The name is empty when the user cancels the dialog.
    if (!file.isEmpty())
        SalvaSu(file);
}

void TFinestraGrafico::Stampa() {
    // Declared before the dialog, which keeps a pointer to it and stores the user's choices in it.
    QPrinter stampante(QPrinter::HighResolution);
    QPrintDialog dialogo(&stampante, this);
    if (dialogo.exec() == QDialog::Accepted)
        StampaSu(stampante);
}

bool TFinestraGrafico::event(QEvent* e) {
    // A modal window opened after this one (or before it, still open) would take its input:
    // this window follows the topmost modal one as its transient child, which the modality does
    // not block, so the chart stays usable beside the dialogs that made it.
    if (e->type() == QEvent::WindowBlocked || e->type() == QEvent::Show)
        SeguiFinestraModale();
    return QWidget::event(e);
}

// Called from event() when this window gets blocked or shown.
void TFinestraGrafico::SeguiFinestraModale() {
    QWindow* mia = windowHandle();
    QWindow* modale = QGuiApplication::modalWindow();
    // Nothing to do before the native window exists, when no modal window is open, when the modal
    // window is this one, or when it is already the transient parent.
    if (!mia || !modale || modale == mia || mia->transientParent() == modale)
        return;
    mia->setTransientParent(modale);
}

namespace {

// A run's chart: its descriptor's kind and direction, its table 0 read now, its formulas.
struct TGraficoDelLavoro {
    TDescrittoreGrafico descrittore;
    TDatiGrafico dati;
    TFormuleGrafico formule;
};

// Collects what a chart needs from a run, for both the window and the PDF output. On failure it
// returns nothing and writes the reason to *errore, so errore must not be null.
std::optional<TGraficoDelLavoro> GraficoDelLavoro(const reportjobs::ReportRun& run,
                                                  QString* errore) {
    const std::optional<TDescrittoreGrafico> d = DescrittoreDaReport(run.descriptor);
    if (!d || run.locations.empty()) {
        *errore = QStringLiteral("\"%1\" non è un grafico con la sua tabella")
                      .arg(QDir::toNativeSeparators(run.descriptor.path));
        return std::nullopt;
    }
    // Formulas are looked up by their lower-case name: "DescrizioneX" is searched as
    // "descrizionex". A formula that is not there gives an empty text.
    const auto formula = [&](const char* nome) {
        const auto it = run.formulas.find(QString::fromLatin1(nome).toLower());
        return it == run.formulas.end() ? QString() : it->second;
    };
    // The location is split into folder and file name, which LeggiRigheTabella takes separately:
    // "dati/graf.db" becomes "dati" and "graf.db".
    const QFileInfo tabella(QDir::fromNativeSeparators(run.locations.front()));
    try {
        // The values fill the struct by position, so their order must stay that of its fields, and
        // the four formulas that of TFormuleGrafico.
        return TGraficoDelLavoro{
            *d,
            RaggruppaRighe(LeggiRigheTabella(tabella.path(), tabella.fileName())),
            {formula("Titolo"), formula("DescrizioneX"), formula("DescrizioneY"),
             formula("DescrizioneZ")}};
    } catch (const std::exception& e) {
        *errore =
            QStringLiteral("Tabella \"%1\" del grafico: %2")
                .arg(QDir::toNativeSeparators(run.locations.front()), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace

// Registers one pair of functions under every name in kTipi. They need not know which name was
// used, because the kind is read again from the run's descriptor.
void RegistraTipiGrafico() {
    reportjobs::ReportWindowKind tipo;
    // Returns the window without showing it, or null with *errore filled in.
    tipo.window = [](const reportjobs::ReportRun& run, QString* errore) -> QWidget* {
        const auto g = GraficoDelLavoro(run, errore);
        if (!g)
            return nullptr;
        auto* finestra = new TFinestraGrafico(g->descrittore, g->dati, g->formule);
        finestra->resize(550, 350);
        return finestra;
    };
    tipo.pdf = [](const reportjobs::ReportRun& run, const QString& pdf, QString* errore) {
        const auto g = GraficoDelLavoro(run, errore);
        if (!g)
            return false;
        // This window lives on the stack and is never closed by this code. It has
        // WA_DeleteOnClose, so closing it would make Qt delete an object that was not made with
        // new.
        TFinestraGrafico finestra(g->descrittore, g->dati, g->formule);
        finestra.resize(550, 350);
        if (finestra.SalvaSu(pdf))
            return true;
        *errore = QStringLiteral("file non scrivibile");
        return false;
    };
    for (const auto& t : kTipi)
        reportjobs::RegisterReportKind(QLatin1String(t.nome), tipo);
}

} // namespace grafico
