/*
 * Lets the user describe a chart of a result dataset, copies the chosen columns into a temporary
 * local table and runs a chart report on it. The x field decides which y fields are offered, and
 * extra value fields switch the choice of kind from the x/y radio group to the x/y/z one; which of
 * the two groups is enabled is the state that later picks the report file. Showing the chart
 * checks the choices, prepares and fills the table, closes it, then opens a job, points it at the
 * table, sets its formulas and sends it to a window. The table is given up when the dialog ends.
 */
#include "Grafico.h"

#include "DataSet.h"
#include "FormHelpers.h"
#include "GridErrors.h"
#include "IBLquery.h"
#include "LocalTables.h"
#include "MessageBox.h"
#include "Paths.h"
#include "ReportJobs.h"
#include "Reports.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <stdexcept>

namespace reports {

namespace {

// The standard name: it is set again at each run, and FormClose hands it over so that the name in
// use can be compared with it.
const QString kNomeTabella = QStringLiteral("GRAFTMP.DB");
const QString kCartellaTabella = QStringLiteral("QUERY\\RISPTMP\\GRAFTMP");

// The report files by kind: the horizontal and the vertical one.
struct TFileReport {
    const char* orizzontale;
    const char* verticale;
};
// The rows follow the item order of RadioGroup1, since the item index is the row number. Bars and
// pie have the same file in both columns, so the orientation makes no difference to them.
constexpr TFileReport kFileXY[] = {
    {"QGr01N.RPT", "QGr01VN.RPT"},  {"QGr02N3.RPT", "QGr02VN3.RPT"}, {"QGr03L.RPT", "QGr03VL.RPT"},
    {"QGr04B3.RPT", "QGr04B3.RPT"}, {"QGr05T.RPT", "QGr05T.RPT"},
};
// The rows follow the item order of RadioGroup2, so an item added or moved there needs the same
// change here. The last three kinds have one file for both orientations.
constexpr TFileReport kFileXYZ[] = {
    {"QGr11N.RPT", "QGr11VN.RPT"},  {"QGr12N3.RPT", "QGr12VN3.RPT"},
    {"QGr13P.RPT", "QGr13VP.RPT"},  {"QGr14P3.RPT", "QGr14VP3.RPT"},
    {"QGr15P.RPT", "QGr15VP.RPT"},  {"QGr16P3.RPT", "QGr16VP3.RPT"},
    {"QGr17L.RPT", "QGr17VL.RPT"},  {"QGr18A.RPT", "QGr18VA.RPT"},
    {"QGr19B.RPT", "QGr19B.RPT"},   {"QGr20TF.RPT", "QGr20TF.RPT"},
    {"QGr21TP.RPT", "QGr21TP.RPT"},
};

// Chooses what EditDescrizione1 offers. The numeric kinds are included, so one field can qualify
// both as description and as value; EditDescrizione1Change takes the chosen one out of the value
// list.
bool CampoDescrizione(TFieldType t) {
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftSmallint:
    case TFieldType::ftBCD:
        return true;
    default:
        return false;
    }
}

// Only kinds that convert to a number are accepted, because RiempiTabGrafTmp writes each value
// into a float field.
bool CampoValore(TFieldType t) {
    return t == TFieldType::ftInteger || t == TFieldType::ftFloat || t == TFieldType::ftSmallint ||
           t == TFieldType::ftBCD;
}

// The engine's failure of a job, as the standard error display shows it.
[[noreturn]] void ErroreLavoro(short lavoro) {
    const QString testo = reportjobs::PEGetErrorText(lavoro);
    reportjobs::PEClosePrintJob(lavoro);
    throw std::runtime_error(testo.toStdString());
}

} // namespace

// Takes the radio item as a row index. For example, the x/y/z group with item 2 and vertical gives
// "QGr13VP.RPT". An item of -1, meaning nothing selected, gives an empty string like any other
// index out of range.
QString FileReportGrafico(bool gruppoXYZ, int voce, bool verticale) {
    const TFileReport* tabella = gruppoXYZ ? kFileXYZ : kFileXY;
    const int n = gruppoXYZ ? int(std::size(kFileXYZ)) : int(std::size(kFileXY));
    if (voce < 0 || voce >= n)
        return QString();
    return QLatin1String(verticale ? tabella[voce].verticale : tabella[voce].orizzontale);
}

// Each result is a formula text, that is a string literal with its own single quotes, not the bare
// words. An x text of "Mese" becomes 'Asse X: Mese'. An empty axis text becomes a quoted blank
// without the prefix, and an empty title becomes the quoted "Senza titolo ".
grafico::TFormuleGrafico FormuleGrafico(const QString& titolo, const QString& asseX,
                                        const QString& asseY, const QString& asseZ) {
    const auto asse = [](const char* prefisso, const QString& testo) {
        return testo.isEmpty()
                   ? QStringLiteral("' '")
                   : QLatin1Char('\'') + QLatin1String(prefisso) + testo + QLatin1Char('\'');
    };
    return {titolo.isEmpty() ? QStringLiteral("'Senza titolo '")
                             : QLatin1Char('\'') + titolo + QLatin1Char('\''),
            asse("Asse X: ", asseX), asse("Asse Y: ", asseY), asse("Asse Z: ", asseZ)};
}

// Builds the controls at fixed positions, puts them in the normal layout, connects the handlers
// and only then lists the x fields. The dataset is used through the pointer and not owned, so it
// must outlive the dialog.
TGraficoForm::TGraficoForm(QWidget* owner, const QString& ditta, const QString& directoryBase,
                           const QString& directoryLavoro, TDataSet* risposta)
    : QDialog(owner), Ditta(ditta), DirectoryBase(directoryBase), DirectoryLavoro(directoryLavoro),
      Risposta(risposta) {
    setObjectName(QStringLiteral("GraficoForm"));
    setWindowTitle(QStringLiteral("Elaborazione grafici"));
    setModal(true);
    setFixedSize(515, 485);
    if (owner)
        setFont(owner->font());
    TabGrafTmp = new TLocalTable(this);
    TabGrafTmp->setObjectName(QStringLiteral("TabGrafTmp"));

    const auto etichetta = [this](const QString& testo, int x, int y) {
        auto* l = new QLabel(testo, this);
        l->move(x, y);
        return l;
    };
    const auto elenco = [this](const char* nome, int x, int y) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(nome));
        c->setGeometry(x, y, 225, 22);
        return c;
    };
    const auto pulsante = [this](const char* nome, const QString& testo, const QRect& r) {
        auto* b = new QPushButton(testo, this);
        b->setObjectName(QLatin1String(nome));
        b->setGeometry(r);
        // In a QDialog a push button is auto-default unless told otherwise, and Enter in one of
        // the line edits would then press it.
        b->setAutoDefault(false);
        return b;
    };
    const auto testo = [this](const char* nome, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(nome));
        e->setGeometry(136, y, 369, 22);
        return e;
    };
    const auto gruppo = [this](const char* nome, const QString& titolo, const QStringList& voci,
                               int colonne, const QRect& r) {
        auto* g = new TGruppoRadioGrafico(titolo, voci, colonne, this);
        g->setObjectName(QLatin1String(nome));
        g->setGeometry(r);
        return g;
    };

    etichetta(QStringLiteral("Campo descrizione asse x:"), 8, 6);
    EditDescrizione1 = elenco("EditDescrizione1", 8, 22);
    etichetta(QStringLiteral("Campo valori asse y:"), 8, 48);
    EditValore = elenco("EditValore", 8, 64);
    ButtonCampiValoriAggiuntivi =
        pulsante("ButtonCampiValoriAggiuntivi", QStringLiteral("&Campi valori aggiunti"),
                 QRect(280, 18, 225, 25));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    // Each item selected here becomes one further series, so several can be marked at once.
    ListBox2->setSelectionMode(QAbstractItemView::MultiSelection);

    ButtonTitolo =
        pulsante("ButtonTitolo", QStringLiteral("&Titolo grafico"), QRect(8, 120, 120, 24));
    EditTitolo = testo("EditTitolo", 121);
    ButtonDescrAsseX =
        pulsante("ButtonDescrAsseX", QStringLiteral("Descrizione asse &x"), QRect(8, 148, 120, 24));
    EditDescrAsseX = testo("EditDescrAsseX", 149);
    ButtonDescrAsseY =
        pulsante("ButtonDescrAsseY", QStringLiteral("Descrizione asse &y"), QRect(8, 176, 120, 24));
    EditDescrAsseY = testo("EditDescrAsseY", 177);
    ButtonDescrAsseZ =
        pulsante("ButtonDescrAsseZ", QStringLiteral("Descrizione asse &z"), QRect(8, 204, 120, 24));
    EditDescrAsseZ = testo("EditDescrAsseZ", 205);

    RadioGroup1 =
        gruppo("RadioGroup1", QStringLiteral("Tipo grafico (valori x/y)"),
               {QStringLiteral("Normale"), QStringLiteral("Normale 3D"), QStringLiteral("A linee"),
                QStringLiteral("A barre"), QStringLiteral("A torta")},
               2, QRect(8, 236, 200, 150));
    RadioGroup2 =
        gruppo("RadioGroup2", QStringLiteral("Tipo grafico (valori x/y/z)"),
               {QStringLiteral("Normale"), QStringLiteral("Normale 3D"), QStringLiteral("In pila"),
                QStringLiteral("In pila 3D"), QStringLiteral("Percentuali"),
                QStringLiteral("Percentuali 3D"), QStringLiteral("A linee"), QStringLiteral("Area"),
                QStringLiteral("A barre 3D"), QStringLiteral("A torta con torte a dim. fissa"),
                QStringLiteral("A torta con torte a dim. proporz.")},
               2, QRect(214, 236, 291, 150));
    // The x/y/z kinds need more than one series, and none has been added yet. ButtonOKClick
    // enables this group when some are.
    RadioGroup2->setEnabled(false);
    RadioGroup3 = gruppo("RadioGroup3", QStringLiteral("Orientamento"),
                         {QStringLiteral("Orizzontale"), QStringLiteral("Verticale")}, 1,
                         QRect(8, 390, 200, 54));
    RadioGroup3->SetItemIndex(0);
    RadioGroup4 = gruppo("RadioGroup4", QStringLiteral("Ordinamento"),
                         {QStringLiteral("Ordina"), QStringLiteral("Originale")}, 1,
                         QRect(214, 390, 291, 54));
    RadioGroup4->SetItemIndex(0);

    ButtonVisualizza =
        pulsante("ButtonVisualizza", QStringLiteral("&Visualizza"), QRect(150, 452, 100, 25));
    ButtonChiudi = pulsante("ButtonChiudi", QStringLiteral("Ch&iudi"), QRect(265, 452, 100, 25));
    ButtonOK = pulsante("ButtonOK", QStringLiteral("OK"), QRect(280, 300, 110, 25));
    ButtonCancel = pulsante("ButtonCancel", QStringLiteral("Cancel"), QRect(395, 300, 110, 25));
    // Needs every control to exist already, since it shows, hides and places them. It runs before
    // the connections, so no handler can fire during the setup.
    SettaFormOriginaria();

    connect(EditDescrizione1, &QComboBox::currentIndexChanged, this,
            [this] { EditDescrizione1Change(); });
    connect(EditValore, &QComboBox::currentIndexChanged, this, [this] { EditValoreChange(); });
    connect(ButtonCampiValoriAggiuntivi, &QPushButton::clicked, this,
            [this] { ButtonCampiValoriAggiuntiviClick(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonVisualizza, &QPushButton::clicked, this, [this] { ButtonVisualizzaClick(); });
    connect(ButtonChiudi, &QPushButton::clicked, this, &QWidget::close);
    for (auto [b, e] : {std::pair{ButtonTitolo, EditTitolo},
                        {ButtonDescrAsseX, EditDescrAsseX},
                        {ButtonDescrAsseY, EditDescrAsseY},
                        {ButtonDescrAsseZ, EditDescrAsseZ}}) {
        // A plain copy of the pointer, because a structured binding cannot be captured by a lambda
        // before C++20.
        QLineEdit* edit = e;
        connect(b, &QPushButton::clicked, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
    }

    // The x candidates: the result's fields of the kinds a description can be made of.
    {
        // The handlers are connected by now, and the first addItem on an empty combo box makes
        // that item current. The blocker keeps EditDescrizione1Change from running for a choice
        // the user did not make; the index then goes back to -1.
        const QSignalBlocker zitto(EditDescrizione1);
        if (Risposta && Risposta->Active())
            for (TField* f : Risposta->Fields())
                if (CampoDescrizione(f->DataType()))
                    EditDescrizione1->addItem(f->FieldName());
        EditDescrizione1->setCurrentIndex(-1);
    }
    grafico::RegistraTipiGrafico();
    reportjobs::PEOpenEngine();
}

TGraficoForm::~TGraficoForm() {
    // Covers a dialog destroyed without passing through done(). The table object is still alive
    // here, because Qt deletes children in the base class destructor. After done() this is a
    // second call, as the flag is not reset.
    FormClose();
}

// The controls that give way to the list of extra fields. The two combo boxes, ListBox1 and
// ButtonCampiValoriAggiuntivi are left out because they stay visible in both layouts.
QList<QWidget*> TGraficoForm::ControlliOriginari() const {
    return {ButtonTitolo,   EditTitolo,       ButtonDescrAsseX, EditDescrAsseX, ButtonDescrAsseY,
            EditDescrAsseY, ButtonDescrAsseZ, EditDescrAsseZ,   RadioGroup1,    RadioGroup2,
            RadioGroup3,    RadioGroup4,      ButtonVisualizza, ButtonChiudi};
}

// Rebuilds the y candidates as the numeric fields other than the new x. No y is selected
// afterwards, so the y description is emptied along with it and the user has to choose y again
// before a chart can be shown.
void TGraficoForm::EditDescrizione1Change() {
    const QString x = EditDescrizione1->currentText();
    {
        // Without the blocker, clear and addItem would run EditValoreChange on a half-filled list.
        const QSignalBlocker zitto(EditValore);
        EditValore->clear();
        if (Risposta && Risposta->Active() && EditDescrizione1->currentIndex() >= 0)
            for (TField* f : Risposta->Fields())
                if (CampoValore(f->DataType()) && f->FieldName() != x)
                    EditValore->addItem(f->FieldName());
        EditValore->setCurrentIndex(-1);
    }
    // Extra series were picked against the former x and y, so they are dropped and the choice of
    // kind returns to the x/y group. ButtonOKClick had cleared that group's selection, so a kind
    // must be selected again.
    if (ListBox1->count() > 0) {
        ListBox1->clear();
        RadioGroup1->setEnabled(true);
        RadioGroup2->setEnabled(false);
    }
    EditDescrAsseX->setText(x);
    EditDescrAsseY->setText(EditValore->currentText());
}

// The extra fields were offered without the former y and may contain the new one, which would then
// be charted twice. They are therefore discarded and the x/y kinds come back.
void TGraficoForm::EditValoreChange() {
    EditDescrAsseY->setText(EditValore->currentText());
    if (ListBox1->count() > 0) {
        ListBox1->clear();
        RadioGroup1->setEnabled(true);
        RadioGroup2->setEnabled(false);
    }
}

// Needs both x and y, because the fields offered are the y candidates minus the current y; x is
// already missing from them. ListBox1 keeps the earlier choice until OK, and that choice is not
// marked again in ListBox2.
void TGraficoForm::ButtonCampiValoriAggiuntiviClick() {
    if (EditDescrizione1->currentIndex() < 0 || EditValore->currentIndex() < 0) {
        ShowMessage(MsgType::Information,
                    QStringLiteral("Impostare prima i Campi relativi alle coordinate X e Y"),
                    MsgButtons::Ok, this);
        return;
    }
    SettaFormCampiValoriAggiuntivi();
    ListBox2->clear();
    for (int i = 0; i < EditValore->count(); ++i)
        if (i != EditValore->currentIndex())
            ListBox2->addItem(EditValore->itemText(i));
}

// ListBox2 and its buttons take the place of the hidden controls. EditValore is locked so that y
// cannot change while the list that was built without it is open.
void TGraficoForm::SettaFormCampiValoriAggiuntivi() {
    for (QWidget* w : ControlliOriginari())
        w->hide();
    ButtonOK->show();
    ButtonCancel->show();
    ListBox2->setGeometry(8, 91, 225, 200);
    ListBox2->show();
    ListBox1->setEnabled(true);
    EditValore->setEnabled(false);
}

// The reverse of SettaFormCampiValoriAggiuntivi. It leaves the enabled state of the two kind
// groups alone; that depends on the extra series and is set by the handlers.
void TGraficoForm::SettaFormOriginaria() {
    for (QWidget* w : ControlliOriginari())
        w->show();
    ButtonOK->hide();
    ButtonCancel->hide();
    ListBox2->hide();
    ListBox1->setGeometry(280, 48, 225, 65);
    ListBox1->setEnabled(false);
    EditValore->setEnabled(true);
}

// Replaces the extra series with the marked items, then lets their number decide the group of
// kinds: one or more enables x/y/z, none enables x/y. The other group loses its selection, so at
// most one of them holds a kind.
void TGraficoForm::ButtonOKClick() {
    ListBox1->clear();
    for (int i = 0; i < ListBox2->count(); ++i)
        if (ListBox2->item(i)->isSelected())
            ListBox1->addItem(ListBox2->item(i)->text());
    SettaFormOriginaria();
    if (ListBox1->count() > 0) {
        RadioGroup1->setEnabled(false);
        RadioGroup1->SetItemIndex(-1);
        RadioGroup2->setEnabled(true);
    } else {
        RadioGroup1->setEnabled(true);
        RadioGroup2->setEnabled(false);
        RadioGroup2->SetItemIndex(-1);
    }
}

void TGraficoForm::ButtonCancelClick() {
    // ListBox1 and the kind groups were not touched while the list was open, so the earlier extra
    // series remain in force.
    SettaFormOriginaria();
}

// The enabled group selects the file table, with RadioGroup1 tested first, the same precedence as
// the check in ButtonVisualizzaClick. Its item may be -1, which gives an empty name.
QString TGraficoForm::FileReportScelto() const {
    const bool verticale = RadioGroup3->ItemIndex() != 0;
    if (RadioGroup1->isEnabled())
        return FileReportGrafico(false, RadioGroup1->ItemIndex(), verticale);
    if (RadioGroup2->isEnabled())
        return FileReportGrafico(true, RadioGroup2->ItemIndex(), verticale);
    return QString();
}

// DatabaseName and TableName must be set beforehand, since the folder and the table are made from
// them. The table is closed before its field definitions are replaced.
void TGraficoForm::CreaTabGrafTmp() {
    CreaCartella(TabGrafTmp->DatabaseName);
    TabGrafTmp->Close();
    TabGrafTmp->FieldDefs().Clear();
    TabGrafTmp->FieldDefs().Add(QStringLiteral("Descrizione1"), TFieldType::ftString, 20);
    TabGrafTmp->FieldDefs().Add(QStringLiteral("Descrizione2"), TFieldType::ftString, 20);
    TabGrafTmp->FieldDefs().Add(QStringLiteral("Valore"), TFieldType::ftFloat);
    // No key, because the same description and series can occur in more than one row.
    TabGrafTmp->PrimaryIndexFields.clear();
    TabGrafTmp->CreateTable();
}

// Writes one table row for each result row and series, series by series: 3 result rows with y and
// one extra field give 6 rows, first the three of y. The table must be open and empty, and the x
// and y fields chosen.
void TGraficoForm::RiempiTabGrafTmp() {
    TDataSet& r = *Risposta;
    TField* x = r.FieldByName(EditDescrizione1->currentText());
    // The main y comes first, then the extra fields in list order. The campi vector runs parallel
    // to this list, so one index gives both the series name and its field.
    QStringList valori{EditValore->currentText()};
    for (int i = 0; i < ListBox1->count(); ++i)
        valori << ListBox1->item(i)->text();
    std::vector<TField*> campi;
    for (const QString& v : valori)
        campi.push_back(r.FieldByName(v));

    // The result's position is kept and its grid left alone while every row is read.
    const int posizione = r.RecNo();
    r.DisableControls();
    // Restores the position and the controls on every way out, including an exception. Errors of
    // the repositioning are swallowed because a destructor must not throw, and EnableControls
    // still runs after them.
    struct TRipristino {
        TDataSet& r;
        int posizione;
        ~TRipristino() {
            try {
                if (r.Active() && posizione > 0)
                    r.SetRecNo(posizione);
            } catch (...) {
            }
            r.EnableControls();
        }
    } ripristino{r, posizione};
    r.FetchAll();
    const int righe = r.RecordCount();
    const bool originale = RadioGroup4->ItemIndex() == 1;
    // "Originale": the row number first, on as many digits as the count needs (at least two), so
    // that the sorted descriptions keep the result's order.
    const int cifre = std::max(2, int(QString::number(righe).size()));
    QStringList descrizioni;
    descrizioni.reserve(righe);
    for (int i = 0; i < righe; ++i) {
        const QString testo = r.RowText(i, x->FieldNo());
        // The description is added after arg has done its work, so a percent sign in it cannot be
        // taken for a placeholder.
        descrizioni << (originale
                            ? QStringLiteral("%1.").arg(i + 1, cifre, 10, QLatin1Char('0')) + testo
                            : testo);
    }
    TLocalTable& t = *TabGrafTmp;
    TField* d1 = t.FieldByName(QStringLiteral("Descrizione1"));
    TField* d2 = t.FieldByName(QStringLiteral("Descrizione2"));
    TField* valore = t.FieldByName(QStringLiteral("Valore"));
    t.DisableControls();
    for (size_t c = 0; c < campi.size(); ++c) {
        const int numero = campi[c]->FieldNo();
        for (int i = 0; i < righe; ++i) {
            const QVariant v = r.RowValue(i, numero);
            t.Append();
            d1->SetAsString(descrizioni[i]);
            d2->SetAsString(valori[int(c)]);
            // A null value is stored as 0, so the row keeps its place in the series.
            valore->SetAsFloat(v.isNull() ? 0.0 : v.toDouble());
            t.Post();
        }
    }
    t.EnableControls();
    t.FlushBuffers();
}

// Checks the choices first, then does the work inside Segnalato, to which failures travel as
// exceptions. Each step that fails after the job is opened closes it before throwing.
void TGraficoForm::ButtonVisualizzaClick() {
    if (EditDescrizione1->currentIndex() < 0 || EditValore->currentIndex() < 0) {
        ShowMessage(MsgType::Information,
                    QStringLiteral("Dati non sufficienti per la creazione del grafico!\r"
                                   "Verificare e correggere"),
                    MsgButtons::Ok, this);
        return;
    }
    // Only the group in force is checked; a selection left in the disabled one does not count.
    if ((RadioGroup1->isEnabled() && RadioGroup1->ItemIndex() < 0) ||
        (!RadioGroup1->isEnabled() && RadioGroup2->isEnabled() && RadioGroup2->ItemIndex() < 0)) {
        ShowMessage(MsgType::Information,
                    QStringLiteral("Selezionare il tipo grafico da visualizzare!"), MsgButtons::Ok,
                    this);
        return;
    }
    Segnalato(this, [this] {
        TLocalTable& t = *TabGrafTmp;
        // The same table object serves every run, so it is closed and given its standard folder
        // and name again before the check.
        t.Close();
        t.DatabaseName = paths::Join(DirectoryLavoro, kCartellaTabella);
        t.TableName = kNomeTabella;
        // A free table of another shape (left by an older version, or by hand) is made anew.
        const bool libera = VerificaTabella(t) == TEsitoVerifica::EsisteLibera;
        // The order matters: the fields are looked up only when the check found an existing free
        // table, and a table that lacks one of the three is rebuilt.
        if (!libera || !t.FindField(QStringLiteral("Descrizione1")) ||
            !t.FindField(QStringLiteral("Descrizione2")) ||
            !t.FindField(QStringLiteral("Valore"))) {
            t.Close();
            CreaTabGrafTmp();
        }
        t.EmptyTable();
        if (!t.Active())
            t.Open();
        // Set before the filling, so that FormClose also deals with the table when the copy fails
        // halfway.
        TabellaGraficoUsata = true;
        RiempiTabGrafTmp();
        // Our own hold on the table ends before the report job is given its path.
        t.Close();

        using namespace reportjobs;
        const QString file =
            PercorsoSotto(DirectoryBase, QStringLiteral("report\\") + FileReportScelto());
        const short lavoro = PEOpenPrintJob(file);
        // There is no job to close or to ask for an error text, hence a message and a plain return
        // instead of ErroreLavoro.
        if (lavoro == 0) {
            ShowMessage(MsgType::Warning,
                        QStringLiteral("ATTENZIONE: directory bin errata o CRW non inizializzato"),
                        MsgButtons::Ok, this);
            return;
        }
        PETableLocation posizione;
        QString errore;
        // The error text comes from this call and not from the job, so ErroreLavoro does not fit;
        // the job is closed by hand before throwing.
        if (!PEFillTableLocation(posizione, t.DatabaseName + QLatin1Char('\\') + t.TableName,
                                 &errore)) {
            PEClosePrintJob(lavoro);
            throw std::runtime_error(errore.toStdString());
        }
        // Points the report's first table, index 0, at the table just filled, using the name
        // actually in use.
        if (!PESetNthTableLocation(lavoro, 0, &posizione))
            ErroreLavoro(lavoro);
        const grafico::TFormuleGrafico formule =
            FormuleGrafico(EditTitolo->text(), EditDescrAsseX->text(), EditDescrAsseY->text(),
                           EditDescrAsseZ->text());
        // The names must match formulas defined in the report file; a rejected one ends the job
        // with its error.
        for (const auto& [nome, testo] : {std::pair{"Titolo", formule.Titolo},
                                          {"DescrizioneX", formule.DescrizioneX},
                                          {"DescrizioneY", formule.DescrizioneY},
                                          {"DescrizioneZ", formule.DescrizioneZ}})
            if (!PESetFormula(lavoro, QLatin1String(nome), testo))
                ErroreLavoro(lavoro);
        // The window has to be set as the destination before the job starts; the short circuit
        // skips the start when that fails.
        if (!PEOutputToWindow(lavoro, QStringLiteral("STAMPA GRAFICO"), 80, 100, 550, 350, 0,
                              nullptr) ||
            !PEStartPrintJob(lavoro, false))
            ErroreLavoro(lavoro);
        // The handle is taken while the job is still open, since it is looked up by the job's
        // number.
        UltimoGrafico = PEGetWindowHandle(lavoro);
        PEClosePrintJob(lavoro);
    });
}

// Does nothing until a chart run has reached the filling step. It may run twice, from done() and
// from the destructor, and being noexcept it can be called from both.
void TGraficoForm::FormClose() noexcept {
    if (TabellaGraficoUsata && TabGrafTmp)
        EliminaTabellaAlternativa(*TabGrafTmp, kNomeTabella);
}

// Accepting, rejecting or closing a visible QDialog ends here, so the table is dealt with as soon
// as the dialog finishes.
void TGraficoForm::done(int r) {
    FormClose();
    QDialog::done(r);
}

// The handler captures nothing and works on the builder passed to it, reading the result and the
// directories at each click. The dialog lives on the stack, so each opening starts with fresh
// choices and its destructor runs when the handler returns.
void AllestisciGrafico(TIBLQueryForm& f) {
    f.OnGrafico = [](TIBLQueryForm* q) {
        TGraficoForm dialogo(q, q->Ditta, q->DirectoryBase, q->DirectoryLavoro, q->Risposta());
        dialogo.setFont(q->font());
        ShowModal(&dialogo);
    };
}

} // namespace reports
