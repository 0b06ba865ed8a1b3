#pragma once
// Charts of the query builder's result: the dialog "Elaborazione grafici" that the result view's
// "&Grafico" opens on the result list. The user picks the x description field, the y value field
// and any further value fields (one series each), a chart kind, an orientation and an order;
// "&Visualizza" copies the rows into the chart table "GRAFTMP.DB" (a local table in the working
// directory's "QUERY\RISPTMP\GRAFTMP") and runs, through the report-job engine, the chart report
// chosen by kind and orientation from the bin directory's "report" folder on it, with the title
// and the axis descriptions as its formulas.
//
// The chart report files ("QGr01N.RPT" ... "QGr21TP.RPT", shipped in resources/report) are
// descriptors of the engine (ReportJobs.h) of the chart kinds that GraficoDisegno.h registers.

#include "GraficoDisegno.h"
#include "LocalTable.h"

#include "RQXTGrid.h"

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TDataSet;
class TIBLQueryForm;

namespace reports {

// The chart dialog's radio groups are the toolkit's.
using TGruppoRadioGrafico = ::TRadioGroup;

// The chart's report file for a kind and orientation: `gruppoXYZ` false for the x/y kinds
// (items 0..4), true for the x/y/z kinds (0..10); empty for an item out of range.
QString FileReportGrafico(bool gruppoXYZ, int voce, bool verticale);

// The four formulas of the chart job: "Titolo", "DescrizioneX", "DescrizioneY", "DescrizioneZ".
grafico::TFormuleGrafico FormuleGrafico(const QString& titolo, const QString& asseX,
                                        const QString& asseY, const QString& asseZ);

class TGraficoForm : public QDialog {
    Q_OBJECT
public:
    TGraficoForm(QWidget* owner, const QString& ditta, const QString& directoryBase,
                 const QString& directoryLavoro, TDataSet* risposta);
    ~TGraficoForm() override;

    QString Ditta, DirectoryBase, DirectoryLavoro;
    TDataSet* Risposta = nullptr;
    bool TabellaGraficoUsata = false;
    TLocalTable* TabGrafTmp = nullptr;
    // The last chart window shown by this dialog (null once it is closed).
    QPointer<QWidget> UltimoGrafico;

    QComboBox *EditDescrizione1 = nullptr, *EditValore = nullptr;
    QPushButton* ButtonCampiValoriAggiuntivi = nullptr;
    QListWidget *ListBox1 = nullptr, *ListBox2 = nullptr;
    QPushButton *ButtonTitolo = nullptr, *ButtonDescrAsseX = nullptr, *ButtonDescrAsseY = nullptr,
                *ButtonDescrAsseZ = nullptr;
    QLineEdit *EditTitolo = nullptr, *EditDescrAsseX = nullptr, *EditDescrAsseY = nullptr,
              *EditDescrAsseZ = nullptr;
    TGruppoRadioGrafico *RadioGroup1 = nullptr, *RadioGroup2 = nullptr, *RadioGroup3 = nullptr,
                        *RadioGroup4 = nullptr;
    QPushButton *ButtonVisualizza = nullptr, *ButtonChiudi = nullptr, *ButtonOK = nullptr,
                *ButtonCancel = nullptr;

    void EditDescrizione1Change();
    void EditValoreChange();
    void ButtonCampiValoriAggiuntiviClick();
    void SettaFormCampiValoriAggiuntivi();
    void SettaFormOriginaria();
    void ButtonOKClick();
    void ButtonCancelClick();
    void ButtonVisualizzaClick();
    void CreaTabGrafTmp();
    void RiempiTabGrafTmp();
    void FormClose() noexcept;

    // The report file that the current choice of kind and orientation gives (empty without one).
    QString FileReportScelto() const;

    void done(int r) override;

private:
    QList<QWidget*> ControlliOriginari() const;
};

// Sets the builder's "&Grafico" handler: the dialog on the builder's result list, modal, with
// the builder's font.
void AllestisciGrafico(TIBLQueryForm& f);

} // namespace reports
