/*
 * Adds up a column of an open result and rewrites a model row's condition as a grouped sum or as
 * the year or month of a date. Each of the three functions at the end is one command: it gathers
 * the fields to offer, runs a modal dialog and, when the model is to change, reads the dialog's
 * widgets after acceptance. The model is worked on as a copy from Modello() and takes effect only
 * when ImpostaModello receives it, so an early return changes nothing. The dialogs know nothing of
 * the model; they hold the chosen names until the command composes the condition from them.
 */
#include "Somme.h"

#include "DataSet.h"
#include "DialoghiQuery.h"
#include "FormHelpers.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "ModelloQuery.h"
#include "RQXTGrid.h"
#include "UtilitaTesto.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <optional>

namespace query {

const QString kSelezionareCampoData = QStringLiteral("Selezionare un campo data!");
const QString kSelezionareDato = QStringLiteral("Selezionare il dato da estrarre!");
const QString kImpostareNomeRisposta = QStringLiteral("Impostare il nome del campo di risposta!");

// Rows are read by index through RowValue instead of by moving the dataset, which is how the
// current record stays current. The fetch comes first because RecordCount bounds the loop.
double SommaColonna(TDataSet& dataset, int campo) {
    dataset.FetchAll();
    // The running total is kept in long double, at least as precise as double, and rounded to
    // double once, on return. Values 10, null and 2.5 give 12.5; a dataset without rows gives 0.
    long double totale = 0;
    for (int r = 0; r < dataset.RecordCount(); ++r) {
        const QVariant v = dataset.RowValue(r, campo);
        if (!v.isNull())
            totale += v.toDouble();
    }
    return double(totale);
}

// Both names go in as given: IMPORTO and Tot make "(Calc (Sum(IMPORTO)) as Tot)", with the title
// inside the outer parentheses.
QString CondizioneSomma(const QString& campo, const QString& titolo) {
    return QStringLiteral("(Calc (Sum(") + campo + QStringLiteral(")) as ") + titolo +
           QLatin1Char(')');
}

// Here the name stands outside the parentheses: DATADOC, true and Mese make "(EXTRACT (MONTH from
// DATADOC)) AS Mese".
QString CondizioneEstrazione(const QString& campo, bool mese, const QString& nome) {
    return QStringLiteral("(EXTRACT (") +
           (mese ? QStringLiteral("MONTH") : QStringLiteral("YEAR")) + QStringLiteral(" from ") +
           campo + QStringLiteral(")) AS ") + nome;
}

} // namespace query

namespace {

// The names typed here go into the statement: every apostrophe becomes "´" as it arrives.
class TApostrofi : public QValidator {
public:
    using QValidator::QValidator;
    // The text is changed in place through the reference, and the line edit takes over what it
    // finds there. One character replaces one, so the length and the cursor position still hold;
    // the answer is Acceptable in every case, so typing is not held back.
    State validate(QString& input, int&) const override {
        input.replace(QLatin1Char('\''), QChar(0x00B4));
        return Acceptable;
    }
};

// A name that goes into a condition: the rest of the condition leaves it this much room.
constexpr int kLunghezzaNome = 255;

QLineEdit* NuovaCasella(QWidget* parent, const char* nome) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    // setValidator takes no ownership; the box is the validator's parent, so the two are destroyed
    // together.
    e->setValidator(new TApostrofi(e));
    e->setMaxLength(kLunghezzaNome);
    return e;
}

QComboBox* NuovaLista(QWidget* parent, const char* nome) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(nome));
    // Without free typing the current text is either one of the items or empty, and the dialogs
    // rely on empty to mean that nothing is chosen.
    c->setEditable(false);
    return c;
}

QPushButton* NuovoPulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // Buttons in a dialog are auto-default unless told otherwise, and the focused one would then
    // take Enter. Switched off, Enter stays with the button that gets setDefault.
    b->setAutoDefault(false);
    return b;
}

void Prepara(QDialog* d, const char* nome, const QString& titolo, QWidget* parent) {
    d->setObjectName(QLatin1String(nome));
    d->setWindowTitle(titolo);
    d->setFont(query::CarattereDialogo(parent));
}

// The equal stretches at both ends keep the buttons in the middle of the row.
QHBoxLayout* RigaPulsanti(std::initializer_list<QPushButton*> pulsanti) {
    auto* riga = new QHBoxLayout;
    riga->addStretch(1);
    for (QPushButton* p : pulsanti)
        riga->addWidget(p);
    riga->addStretch(1);
    return riga;
}

// The types offered by the quick sum. This list and NumericoTabella's are separate and differ in
// ftLargeint, which only the grouped sum takes; a change to one does not reach the other.
bool Sommabile(TFieldType t) {
    return t == TFieldType::ftInteger || t == TFieldType::ftFloat || t == TFieldType::ftSmallint ||
           t == TFieldType::ftBCD;
}

bool NumericoTabella(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftFloat ||
           t == TFieldType::ftBCD || t == TFieldType::ftLargeint;
}

// The numeric fields of the main table, read from its prepared statement: no row is read.
QStringList CampiNumericiTabella(TIBLQueryForm& f) {
    // The statement is prepared on the database and in the transaction of the result's own query.
    // A failure to prepare leaves as an exception, which InserisciSommaClick shows.
    TIBSQL q;
    q.Database = f.TabRispTmp->WorkingDatabase();
    q.Transaction = f.TabRispTmp->Transaction();
    q.ParamCheck = false;
    q.SQL = {QStringLiteral("SELECT * FROM ") + f.TabellaPrincipale};
    q.Prepare();
    QStringList campi;
    for (const TFieldDef& d : q.FieldDefs())
        if (NumericoTabella(d.DataType))
            campi << d.Name;
    campi.sort();
    return campi;
}

} // namespace

// The dialog keeps a reference to the dataset, not a copy, so the dataset has to outlive it.
TCalcSommaForm::TCalcSommaForm(TDataSet& risposta, QWidget* parent)
    : QDialog(parent), risposta_(risposta) {
    Prepara(this, "CalcSommaForm", QStringLiteral("Calcolo somma"), parent);
    ComboCampi = NuovaLista(this, "ComboCampi");
    // The field number travels as the item's data and CalcolaSomma finds the column by it, so two
    // result columns with the same name stay distinct.
    for (const TField* campo : risposta.Fields())
        if (Sommabile(campo->DataType()))
            ComboCampi->addItem(campo->FieldName(), campo->FieldNo());
    ComboCampi->setCurrentIndex(ComboCampi->count() > 0 ? 0 : -1);
    ButtonCalcolaSomma =
        NuovoPulsante(this, "ButtonCalcolaSomma", QStringLiteral("&Calcola somma"));
    ButtonOk = NuovoPulsante(this, "ButtonOk", QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    connect(ButtonCalcolaSomma, &QPushButton::clicked, this, [this] { CalcolaSomma(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { accept(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Selezionare il campo da sommare:"), this));
    layout->addWidget(ComboCampi);
    layout->addLayout(RigaPulsanti({ButtonCalcolaSomma, ButtonOk}));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TCalcSommaForm::CalcolaSomma() {
    // An index of -1 means that the result has no field to add up; the dataset may also have been
    // closed while the dialog was open.
    if (ComboCampi->currentIndex() < 0 || !risposta_.Active())
        return;
    const int campo = ComboCampi->currentData().toInt();
    std::optional<double> totale;
    // Qt stacks override cursors, so each set needs its own restore. Both paths restore before
    // their message, which would otherwise appear under the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        totale = query::SommaColonna(risposta_, campo);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, this);
        return;
    }
    QApplication::restoreOverrideCursor();
    // The failing path has returned by now, so the optional holds a value here.
    ShowMessage(MsgType::Information, query::FormattaDueDecimali(*totale), MsgButtons::Ok, this);
}

TInsSommaForm::TInsSommaForm(const QStringList& campi, QWidget* parent) : QDialog(parent) {
    Prepara(this, "InsSommaForm", QStringLiteral("Inserimento somma"), parent);
    ComboCampo = NuovaLista(this, "ComboCampo");
    // Sorted on a copy, so the list does not depend on the caller's order. The comparison is
    // case-sensitive: capitals come before small letters.
    QStringList ordinati = campi;
    ordinati.sort();
    ComboCampo->addItems(ordinati);
    ComboCampo->setCurrentIndex(-1);
    EditTitolo = NuovaCasella(this, "EditTitolo");
    EditTitolo->setText(QStringLiteral("Tot"));
    ButtonOk = NuovoPulsante(this, "ButtonOk", QStringLiteral("Ok"));
    ButtonOk->setDefault(true);
    ButtonCancel = NuovoPulsante(this, "ButtonCancel", QStringLiteral("Annulla"));
    // With no field or an empty title the click does nothing and shows no message.
    // BoxArchiveCanHold then decides on the title before the dialog is accepted.
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        if (ComboCampo->currentText().isEmpty() || EditTitolo->text().isEmpty())
            return;
        if (!BoxArchiveCanHold(EditTitolo))
            return;
        accept();
    });
    // Code 2 is neither Accepted (1) nor Rejected (0). The callers compare with Accepted alone, so
    // this and closing the window both count as giving up.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });

    auto* griglia = new QGridLayout;
    griglia->addWidget(new QLabel(QStringLiteral("Campo Da Sommare"), this), 0, 0);
    griglia->addWidget(ComboCampo, 0, 1);
    griglia->addWidget(new QLabel(QStringLiteral("Titolo Somma"), this), 1, 0);
    griglia->addWidget(EditTitolo, 1, 1);
    auto* spiegazione =
        new QLabel(QStringList{QStringLiteral("Il raggruppamento corrente è legato "),
                               QStringLiteral("al numero di campi evidenziati."),
                               QStringLiteral("Otteremo una somma per ogni linea "),
                               QStringLiteral("di raggruppamento. Più sono e più "),
                               QStringLiteral("variano i valori dei campi evidenziati "),
                               QStringLiteral("più linee di raggruppamento "),
                               QStringLiteral("saranno presenti nella rispota "),
                               QStringLiteral("della query")}
                       .join(QLatin1Char('\n')),
                   this);
    spiegazione->setObjectName(QStringLiteral("LabelSpiegazione"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(griglia);
    layout->addWidget(spiegazione);
    layout->addLayout(RigaPulsanti({ButtonOk, ButtonCancel}));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ComboCampo->setFocus();
}

TRaggruppaMesiForm::TRaggruppaMesiForm(const QStringList& campiData, QWidget* parent)
    : QDialog(parent) {
    Prepara(this, "RaggruppaMesiForm", QStringLiteral("Estrazione anni e mesi"), parent);
    ComboCampoData = NuovaLista(this, "ComboCampoData");
    ComboCampoData->addItems(campiData);
    ComboCampoData->setCurrentIndex(campiData.isEmpty() ? -1 : 0);
    RadioDato = new TRadioGroup(QStringLiteral("Dato da estrarre:"),
                                {QStringLiteral("Anno"), QStringLiteral("Mese")}, 2, this);
    RadioDato->setObjectName(QStringLiteral("RadioDato"));
    RadioDato->SetItems(RadioDato->Items(), 2); // the buttons take its name
    // Cleared before the handler below is connected, so that setting up the buttons cannot fill in
    // a name.
    RadioDato->SetItemIndex(-1);
    EditNomeRisposta = NuovaCasella(this, "EditNomeRisposta");
    ButtonOk = NuovoPulsante(this, "ButtonOk", QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    ButtonCancel = NuovoPulsante(this, "ButtonCancel", QStringLiteral("Cancel"));
    // A name is proposed only while the box is empty: choosing "Mese" then writes "Mese", but a
    // box that already holds "Periodo" keeps it.
    connect(RadioDato, &TRadioGroup::IndiceCambiato, this, [this](int indice) {
        if (EditNomeRisposta->text().isEmpty())
            EditNomeRisposta->setText(indice == 1 ? QStringLiteral("Mese")
                                                  : QStringLiteral("Anno"));
    });
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // The pointer is both the message and the verdict: null means that nothing is missing. The
        // chain stops at the first gap, so with neither field nor datum chosen only the field is
        // asked for.
        const QString* rifiuto =
            ComboCampoData->currentText().isEmpty() ? &query::kSelezionareCampoData
            : RadioDato->ItemIndex() < 0            ? &query::kSelezionareDato
            : EditNomeRisposta->text().isEmpty()    ? &query::kImpostareNomeRisposta
                                                    : nullptr;
        if (rifiuto) {
            ShowMessage(MsgType::Warning, *rifiuto, MsgButtons::Ok, this);
            return;
        }
        if (BoxArchiveCanHold(EditNomeRisposta))
            accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });

    auto* griglia = new QGridLayout;
    griglia->addWidget(new QLabel(QStringLiteral("Selezione campo data"), this), 0, 0);
    griglia->addWidget(ComboCampoData, 0, 1);
    griglia->addWidget(RadioDato, 1, 0, 1, 2);
    griglia->addWidget(new QLabel(QStringLiteral("Nome campo di risposta:"), this), 2, 0);
    griglia->addWidget(EditNomeRisposta, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(griglia);
    layout->addLayout(RigaPulsanti({ButtonOk, ButtonCancel}));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ButtonSommaClick(TIBLQueryForm& f) {
    if (!f.Risposta()->Active())
        return;
    TCalcSommaForm dialogo(*f.Risposta(), &f);
    ShowModal(&dialogo);
}

void InserisciSommaClick(TIBLQueryForm& f) {
    QStringList campi;
    try {
        // The list comes from the table, not from the model, so a field can be chosen that no
        // model row carries; the loop at the end then finds nothing.
        campi = CampiNumericiTabella(f);
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, ErrorText(e), MsgButtons::Ok, &f);
        return;
    }
    QString campo, titolo;
    {
        // The inner block destroys the dialog before the model is replaced, so the two values are
        // copied out of its widgets first.
        TInsSommaForm dialogo(campi, &f);
        if (ShowModal(&dialogo) != QDialog::Accepted)
            return;
        campo = dialogo.ComboCampo->currentText();
        titolo = dialogo.EditTitolo->text();
    }
    query::TModello m = f.Modello();
    for (query::TRigaQuery& r : m)
        if (r.Nome == campo) {
            // The sum replaces whatever condition the row had. Only the first row with exactly
            // this name is changed, since the function returns at once.
            r.Condizione = query::CondizioneSomma(campo, titolo);
            f.ImpostaModello(m);
            return;
        }
}

void RaggruppaMesi(TIBLQueryForm& f) {
    query::TModello m = f.Modello();
    // RecNo counts from 1 and the model from 0: record 3 is row 2. A record number of 0 gives -1
    // and is refused with the other positions outside the model.
    const int corrente = f.TabIntTmp->RecNo() - 1;
    if (corrente < 0 || corrente >= int(m.size()) || !query::RigaCampo(m[size_t(corrente)]))
        return;
    QStringList campiData;
    for (const query::TRigaQuery& r : m) {
        if (r.Mostra != 0 && r.Mostra != 1)
            continue;
        // A type that cannot be determined comes back as an empty optional and leaves the field
        // out. A field that stands on two rows is listed twice.
        const std::optional<TFieldType> tipo =
            f.FQuer->DeterminaTipoCampo(m, r.Nome, f.TabellaPrincipale);
        if (tipo && (*tipo == TFieldType::ftDate || *tipo == TFieldType::ftDateTime))
            campiData << r.Nome;
    }
    QString campo, nome;
    bool mese = false;
    {
        TRaggruppaMesiForm dialogo(campiData, &f);
        if (ShowModal(&dialogo) != QDialog::Accepted)
            return;
        campo = dialogo.ComboCampoData->currentText();
        mese = dialogo.RadioDato->ItemIndex() == 1;
        nome = dialogo.EditNomeRisposta->text();
    }
    // The row that receives the condition need not be the one of the date field: with the current
    // row on IMPORTO and DATADOC chosen, IMPORTO's row is the one that changes. The index still
    // fits because it was checked against this same copy.
    m[size_t(corrente)].Condizione = query::CondizioneEstrazione(campo, mese, nome);
    f.ImpostaModello(m);
}
