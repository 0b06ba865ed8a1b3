#pragma once
// The drawing of the query's charts: the chart kinds of the report-job engine (a chart report
// descriptor gives the kind and the orientation of the chart, see ReportJobs.h), the rows of the
// chart table grouped into series, the chart made of them with Qt Charts (the kinds with depth
// painted over the plot by our own view) and the window that shows it, which can be resized,
// saved as PNG or PDF, printed and closed also while modal dialogs are open.
//
// Orientation: "orizzontale" lays the x axis (the descriptions) horizontally, the values rising
// upwards; "verticale" lays it vertically, the values growing to the right.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QChart;
class QChartView;
class QPrinter;
class QPushButton;

namespace reportjobs {
struct ReportDescriptor;
}

namespace grafico {

enum class TTipoGrafico {
    Barre,             // bars side by side, one per series
    Barre3D,           // the same with depth
    Pila,              // the series stacked in one bar
    Pila3D,            // the same with depth
    Percentuali,       // stacked, each bar the 100% of its x
    Percentuali3D,     // the same with depth
    Linee,             // one line per series
    Area,              // the series stacked as areas
    Profondita3D,      // each series a row of bars, one behind the other
    TorteFisse,        // one pie per series, all of one size
    TorteProporzionali // one pie per series, its area following the series total
};

enum class TOrientamento { Orizzontale, Verticale };

// The report kind of each chart kind, as a descriptor's [Report] "Kind" names it:
//   BarChart, BarChart3D, StackedBarChart, StackedBarChart3D, PercentBarChart,
//   PercentBarChart3D, LineChart, AreaChart, DepthBarChart3D, FixedPieChart,
//   ProportionalPieChart
// and [Chart] "Direction" the orientation: Horizontal (the default) or Vertical.
QString NomeTipo(TTipoGrafico tipo);
// The chart kind of a report kind (read without regard to case); nothing for another kind.
std::optional<TTipoGrafico> TipoDaNome(const QString& kind);

// What a chart report file says of its chart.
struct TDescrittoreGrafico {
    TTipoGrafico Tipo = TTipoGrafico::Barre;
    TOrientamento Orientamento = TOrientamento::Orizzontale;
    QString Tabella; // the name of its table 0 as it was designed
};
// The chart of a read descriptor; nothing when its kind is no chart kind or its direction is
// unknown.
std::optional<TDescrittoreGrafico> DescrittoreDaReport(const reportjobs::ReportDescriptor& d);
// The same read from a file; nothing also when the file is missing or no descriptor.
std::optional<TDescrittoreGrafico> LeggiDescrittore(const QString& file);

// The four texts the chart shows, as the job hands them over: each a text constant between
// quotes ("'Asse X: PESO'").
struct TFormuleGrafico {
    QString Titolo, DescrizioneX, DescrizioneY, DescrizioneZ;
};
// The text of a text constant: the enclosing single (or double) quotes removed, any quote inside
// kept; a text without enclosing quotes as it stands.
QString TestoFormula(const QString& formula);

// One row of the chart table.
struct TRigaGrafico {
    QString X;     // "Descrizione1"
    QString Serie; // "Descrizione2"
    double Valore = 0;
};

// The rows grouped: the distinct x in sorted order (ignoring case first, then by case), one
// series per distinct "Descrizione2" in the order they first appear, and for each series and x
// the sum of its values (0 where the series has none).
struct TDatiGrafico {
    QStringList Categorie;
    QStringList Serie;
    std::vector<std::vector<double>> Valori; // [serie][categoria]
};
TDatiGrafico RaggruppaRighe(const std::vector<TRigaGrafico>& righe);
// The rows of a chart table file read now ("Descrizione1", "Descrizione2", "Valore"; a null value
// counts as 0). Throws ELocalTableError when the table cannot be read.
std::vector<TRigaGrafico> LeggiRigheTabella(const QString& cartella, const QString& nomeTabella);

// Makes the chart of the data; the caller owns it.
QChart* CreaGrafico(const TDescrittoreGrafico& descrittore, const TDatiGrafico& dati,
                    const TFormuleGrafico& formule);

// The output window: a top-level window of its own, deleted when it is closed. The buttons
// "ButtonSalva", "ButtonStampa" and "ButtonChiudi" ask for a file, ask for a printer and close;
// SalvaSu and StampaSu do the same without a dialog.
class TFinestraGrafico : public QWidget {
    Q_OBJECT
public:
    TFinestraGrafico(const TDescrittoreGrafico& descrittore, const TDatiGrafico& dati,
                     const TFormuleGrafico& formule);
    ~TFinestraGrafico() override;

    QChart* Grafico() const;
    QChartView* Vista() const { return vista_; }
    const TDatiGrafico& Dati() const { return dati_; }
    const TDescrittoreGrafico& Descrittore() const { return descrittore_; }
    QString DescrizioneZ() const { return descrizioneZ_; }

    // The chart as an image of the window's current size.
    QImage Immagine() const;
    // A ".pdf" file gets a PDF page, any other name an image in the format of its extension (PNG
    // when it has none). False when the file cannot be written.
    bool SalvaSu(const QString& file);
    void StampaSu(QPrinter& stampante);

    void Salva();  // the file dialog, then SalvaSu
    void Stampa(); // the print dialog, then StampaSu

protected:
    bool event(QEvent* e) override;

private:
    void SeguiFinestraModale();

    TDescrittoreGrafico descrittore_;
    TDatiGrafico dati_;
    QString descrizioneZ_;
    QChartView* vista_ = nullptr;
};

// Registers every chart kind with the report-job engine (again and again harmlessly). A started
// job reads its table 0 at once (so a later refill of the table does not change a shown chart)
// and makes a TFinestraGrafico, or writes the chart into the PDF file of the job's PDF output.
void RegistraTipiGrafico();

} // namespace grafico
