#pragma once
// The drawing of the query's charts: a chart report descriptor (the kind and the orientation of
// the chart), the rows of the chart table grouped into series, the chart made of them with
// Qt Charts (the kinds with depth painted over the plot by our own view) and the window that
// shows it, which can be resized, saved as PNG or PDF, printed and closed also while modal
// dialogs are open.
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

// A chart report file: a text file of "chiave=valore" lines ("#" starts a comment line):
//   tipo=barre | barre3d | pila | pila3d | percentuali | percentuali3d | linee | area |
//        profondita3d | tortefisse | torteproporzionali
//   orientamento=orizzontale | verticale
//   tabella=GRAFTMP.DB   (the report's table 0 as it was designed; its location is set by the job)
struct TDescrittoreGrafico {
    TTipoGrafico Tipo = TTipoGrafico::Barre;
    TOrientamento Orientamento = TOrientamento::Orizzontale;
    QString Tabella;
};
// The descriptor read from a file; nothing when the file is missing, unreadable or holds no valid
// "tipo".
std::optional<TDescrittoreGrafico> LeggiDescrittore(const QString& file);
// The same from the file's text.
std::optional<TDescrittoreGrafico> DescrittoreDaTesto(const QString& testo);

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

// Shows the chart of a report file on a chart table: reads the descriptor and the table's rows
// at once (a later refill of the table does not change the shown chart) and opens the window
// "STAMPA GRAFICO" at 80, 100, 550 × 350, without a parent and without waiting. Null when the
// report file cannot be read as a descriptor; table errors are thrown (ELocalTableError).
TFinestraGrafico* MostraGrafico(const QString& fileReport, const QString& cartellaTabella,
                                const QString& nomeTabella, const TFormuleGrafico& formule);

} // namespace grafico
