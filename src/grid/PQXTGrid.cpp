/*
 * Shows the stored columns of one layout in an editable table and writes changed rows back through
 * the update statement attached to its query. A typed value goes through the proxy model into a
 * field of the current record, and moving to another row posts that record, so the view's current
 * row and the dataset's record have to stay together. Posts and the final commit share the
 * dialog's own transaction, and the result of Segnalato decides whether closing goes on. The grid
 * calls Rilascia before it deletes the layout rows and CaricaGriglia once they are written again.
 */
#include "PQXTGrid.h"

#include "Colori.h"
#include "DataSource.h"
#include "FormHelpers.h"
#include "GridErrors.h"
#include "MessageBox.h"
#include "Posizioni.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kColore = QStringLiteral("COLORECOLONNA");

const QString kErroreScrittura =
    QStringLiteral("Errore interno durante la memorizzazione della personalizzazione della "
                   "griglia:");

// A row or a commit the server refused is told with the dialog's own text before the server's
// message (kErroreScrittura passed to Segnalato), as every failed write is told.

// The dataset model made editable: a value typed into a cell puts its record into edit and goes
// into the field; the record is posted when the user leaves the row or closes the dialog.
class ModelloModificabile : public QIdentityProxyModel {
public:
    ModelloModificabile(TDataSetModel* dati, QWidget* finestra)
        : QIdentityProxyModel(finestra), dati_(dati), finestra_(finestra) {
        setSourceModel(dati);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The field is asked at each call because CaricaGriglia marks NOMECAMPO read-only after
        // the query has opened, when this model already exists.
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (TField* campo = dati_->FieldForColumn(index.column()); campo && !campo->ReadOnly)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The editor starts from the displayed text, since setData hands text back to the field.
        if (role == Qt::EditRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        return QIdentityProxyModel::data(index, role);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        TDataSet* ds = dati_->DataSet();
        TField* campo = dati_->FieldForColumn(index.column());
        if (!ds || !campo || campo->ReadOnly)
            return false;
        return Segnalato(finestra_, [&] {
            // View rows count from 0 and records from 1, so row 4 is record 5. The move comes
            // before Edit because it posts the record being left; if it throws, the value is not
            // put into the wrong record.
            if (index.row() != ds->RecNo() - 1)
                ds->SetRecNo(index.row() + 1);
            ds->Edit();
            campo->SetAsString(value.toString());
        });
    }

private:
    TDataSetModel* dati_;
    QWidget* finestra_;
};

// The colour cells show the stored colour, or the window colour for 0 or an empty value, and no
// number.
class DelegatoColore : public QStyledItemDelegate {
public:
    DelegatoColore(TDataSetModel* dati, QObject* parent)
        : QStyledItemDelegate(parent), dati_(dati) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        TField* campo = dati_->FieldForColumn(index.column());
        if (!campo || campo->FieldName().compare(kColore, Qt::CaseInsensitive) != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The colour is read from the dataset model because the proxy answers EditRole with the
        // display text. An identity proxy keeps rows and columns, so the same numbers fit both
        // models.
        const TColor c =
            ColoreDaValore(dati_->data(dati_->index(index.row(), index.column()), Qt::EditRole))
                .value_or(0);
        painter->fillRect(option.rect, c ? ColoreQt(c) : option.palette.color(QPalette::Base));
        // The fill covers the usual selection background, so a selected cell gets a frame instead,
        // moved in by one pixel to keep the two-pixel pen inside the cell.
        if (option.state & QStyle::State_Selected) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }

private:
    TDataSetModel* dati_;
};

} // namespace

TPQXTGridForm::TPQXTGridForm(QWidget* owner, const QString& tabellaAspetto, int situazione,
                             int utente, int progetto, TIBDatabase* database)
    : TPQXTGridForm(owner, tabellaAspetto, gridsql::Chiave{situazione, utente, progetto},
                    database) {}

TPQXTGridForm::TPQXTGridForm(QWidget* owner, const QString& tabellaAspetto,
                             const gridsql::Chiave& chiave, TIBDatabase* database)
    : QDialog(owner), tabella_(tabellaAspetto), chiave_(chiave) {
    setObjectName(QStringLiteral("PQXTGridForm"));
    IBTransaction1 = std::make_unique<TIBTransaction>();
    // A row that another window holds is refused at once, never waited on.
    IBTransaction1->Params = {QStringLiteral("isc_tpb_concurrency"),
                              QStringLiteral("isc_tpb_nowait")};
    IBTransaction1->SetDefaultDatabase(database);
    IBQuery1 = std::make_unique<TIBQuery>(this);
    IBQuery1->setObjectName(QStringLiteral("IBQuery1"));
    IBQuery1->SetDatabase(database);
    IBQuery1->SetTransaction(IBTransaction1.get());
    // Gives the query its way to write: edited rows are posted through the statement that
    // CaricaGriglia puts here.
    IBQuery1->UpdateObject = &IBUpdateSQL1;
    // Rows are never added, nor removed, from this list.
    IBQuery1->BeforeInsert = [](TDataSet*) { throw TDataSet::EAbort{}; };
    IBQuery1->BeforeDelete = [](TDataSet*) { throw TDataSet::EAbort{}; };
    DataSource1 = new TDataSource(IBQuery1.get(), this);
    modelloDati_ = new TDataSetModel(DataSource1, this);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Setting the model creates the view's selection model, so this has to come before the
    // connection to currentRowChanged below.
    DBGrid1->setModel(new ModelloModificabile(modelloDati_, this));
    DBGrid1->setItemDelegate(new DelegatoColore(modelloDati_, this));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& attuale, const QModelIndex&) {
                if (attuale.isValid())
                    SeguiRiga(attuale.row());
            });

    auto bottone = [this](const char* nome, const QString& testo) {
        auto* b = new QPushButton(testo, this);
        b->setObjectName(QLatin1String(nome));
        b->setFlat(true);
        // A button in a QDialog is auto-default unless told otherwise, and Enter could then press
        // it.
        b->setAutoDefault(false);
        return b;
    };
    SpeedButton1 = bottone("SpeedButton1", QStringLiteral("Cambia Colore"));
    ButtonColoreDefault = bottone("ButtonColoreDefault", QStringLiteral("Colore Default"));
    ButtonAspettoBase = bottone("ButtonAspettoBase", QStringLiteral("Aspetto Base"));
    ButtonChiudi = bottone("ButtonChiudi", QStringLiteral("Ch&iudi"));
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ButtonColoreDefault, &QPushButton::clicked, this,
            [this] { ButtonColoreDefaultClick(); });
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { ButtonChiudiClick(); });

    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    auto* bottoni = new QVBoxLayout;
    for (QPushButton* b : {SpeedButton1, ButtonColoreDefault, ButtonAspettoBase, ButtonChiudi})
        bottoni->addWidget(b);
    bottoni->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bottoni);
    resize(560, 360);

    // Comes last because loading needs the query bound to its transaction and to its update
    // object.
    CaricaGriglia();
}

TPQXTGridForm::~TPQXTGridForm() = default;

void TPQXTGridForm::CaricaGriglia() {
    IBQuery1->Close();
    IBQuery1->SQL = gridsql::SqlListaDialogo(tabella_, chiave_);
    GeneraSQLAggiornamento(*IBQuery1, tabella_, QStringLiteral("UPDATE"), IBUpdateSQL1);
    // The condition is appended to the generated UPDATE, so it has to follow the generation and
    // precede the opening.
    IBUpdateSQL1.ModifySQL << gridsql::CondizioneModificaDialogo(chiave_);
    IBUpdateSQL1.InsertSQL = QStringList{QStringLiteral("nullo")};
    IBQuery1->Open();
    // The position is hidden but still selected, because the modify condition takes its :Posizione
    // parameter from the row.
    if (TField* f = IBQuery1->FindField(QStringLiteral("POSIZIONE")))
        f->SetVisible(false);
    if (TField* f = IBQuery1->FindField(QStringLiteral("NOMECAMPO")))
        f->ReadOnly = true;
}

void TPQXTGridForm::Rilascia() {
    IBQuery1->Close();
    // The rollback drops posts that were not committed and frees the rows they hold, which another
    // transaction could not delete until then.
    if (IBTransaction1->InTransaction())
        IBTransaction1->Rollback();
}

bool TPQXTGridForm::Registra() {
    return Segnalato(
        this,
        [this] {
            // A closed list has nothing to post and counts as a success.
            if (IBQuery1->Active())
                IBQuery1->Post();
        },
        kErroreScrittura);
}

bool TPQXTGridForm::Commit() {
    return Segnalato(
        this,
        [this] {
            if (IBTransaction1->InTransaction())
                IBTransaction1->Commit();
        },
        kErroreScrittura);
}

void TPQXTGridForm::SeguiRiga(int riga) {
    // When the dataset is already on that row there is no move to make, and an edit in progress is
    // not posted.
    if (!IBQuery1->Active() || riga == IBQuery1->RecNo() - 1)
        return;
    // Leaving the row posts it.
    if (!Segnalato(
            this, [&] { IBQuery1->SetRecNo(riga + 1); }, kErroreScrittura)) {
        // The refused row stays current, still in edit.
        const int attuale = IBQuery1->RecNo() - 1;
        const QModelIndex i = DBGrid1->model()->index(attuale, DBGrid1->currentIndex().column());
        // The block keeps this step back from being announced as a further change of row.
        QSignalBlocker blocco(DBGrid1->selectionModel());
        DBGrid1->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    }
}

void TPQXTGridForm::SpeedButton1Click() {
    TField* campo = IBQuery1->FindField(kColore);
    if (!IBQuery1->Active() || IBQuery1->IsEmpty() || !campo)
        return;
    const TColor attuale = ColoreDaValore(campo->Value()).value_or(0);
    ColorDialog1->setCurrentColor(attuale ? ColoreQt(attuale) : palette().color(QPalette::Base));
    // The question comes before Edit, so a cancelled choice leaves the record untouched.
    if (ShowModal(ColorDialog1) != QDialog::Accepted)
        return;
    Segnalato(this, [&] {
        IBQuery1->Edit();
        campo->SetValue(qlonglong(ColoreDaQt(ColorDialog1->currentColor())));
    });
}

void TPQXTGridForm::ButtonColoreDefaultClick() {
    TField* campo = IBQuery1->FindField(kColore);
    if (!IBQuery1->Active() || IBQuery1->IsEmpty() || !campo)
        return;
    Segnalato(this, [&] {
        IBQuery1->Edit();
        // A null colour counts as 0 here and in the grid, which then leaves the column without a
        // colour of its own.
        campo->Clear();
    });
}

void TPQXTGridForm::ButtonChiudiClick() {
    // The commit is tried only after a successful post; when either is refused the dialog stays
    // open with the transaction as it is.
    if (!Registra() || !Commit())
        return;
    chiusura_ = true;
    accept();
}

void TPQXTGridForm::reject() {
    // After ButtonChiudiClick has saved, the flag keeps a later reject from posting and committing
    // again.
    if (!chiusura_) {
        // What can be saved is saved; a refusal the user cannot get past (a lost connection, a
        // rule of the server) must not hold the modal window open.
        if (!Registra())
            Segnalato(this, [this] { IBQuery1->Cancel(); });
        // Rows posted earlier are still committed when the last edit was refused and cancelled. If
        // the commit fails, Rilascia drops them, and its own failure is swallowed so that the
        // window can close.
        if (!Commit()) {
            try {
                Rilascia();
            } catch (...) {
            }
        }
        chiusura_ = true;
    }
    QDialog::reject();
}

bool TPQXTGridForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress && IBQuery1->Active()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // In an empty list the current row is -1 and so is the row count less one, so Down counts
        // as pressed on the last row there too.
        const bool ultima = DBGrid1->currentIndex().row() == DBGrid1->model()->rowCount() - 1;
        if (ke->key() == Qt::Key_Insert || (ke->key() == Qt::Key_Down && ultima)) {
            // An attempt to add a row: the list refuses it silently.
            Segnalato(this, [this] { IBQuery1->Append(); });
            // The key ends here, so the table does not act on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPQXTGridForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // QDialog's own handler places the window by its parent, so centring has to follow it.
    CenterOnScreen(this);
}
