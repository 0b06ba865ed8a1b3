/*
 * Builds the dialogs of the editing aids and turns what the user enters into a TEsito. A Chiedi
 * function creates its form on the stack, runs it modally and, once it is accepted, passes the
 * text of the boxes to a ModelloQuery rule, whose refusal Mostra displays. The form constructors
 * share the helpers at the top; Prepara has to run first, because it creates the two buttons that
 * RigaPulsanti lays out and AccettaSeContenibili connects. An ending other than acceptance gives
 * the caller an empty result.
 */
#include "DialoghiQuery.h"

#include "EditData.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// The builder window's font height, for a dialog opened without a parent.
constexpr int kAltezzaCarattere = 13;
// A date box takes "gg/mm/aaaa".
constexpr int kLunghezzaData = 10;

// Every apostrophe typed or pasted into a value box becomes "´" as it arrives: the value goes
// between apostrophes into the condition, and stored texts hold "´" where users typed one.
class TApostrofi : public QValidator {
public:
    using QValidator::QValidator;
    // The answer is Acceptable whatever the text, so this validator rewrites input and refuses
    // none. One character takes the place of one, so the length and the cursor position stay
    // right.
    State validate(QString& input, int&) const override {
        input.replace(QLatin1Char('\''), QChar(0x00B4));
        return Acceptable;
    }
};

QLineEdit* NuovaCasella(QWidget* parent, const char* nome) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    // A line edit does not own its validator; with the box as its parent, the validator is deleted
    // along with it.
    e->setValidator(new TApostrofi(e));
    return e;
}

TEditData* NuovaData(QWidget* parent, const char* nome) {
    auto* e = new TEditData(parent);
    e->setObjectName(QLatin1String(nome));
    e->setMaxLength(kLunghezzaData);
    return e;
}

QLabel* NuovaEtichetta(QWidget* parent, const char* nome, const QString& testo) {
    auto* l = new QLabel(testo, parent);
    l->setObjectName(QLatin1String(nome));
    return l;
}

// The dialog's font, title and name, and its two buttons: OK accepts once every box holds text
// that the archive can take; Cancel ends it with 2.
void Prepara(QDialog* d, const char* nome, const QString& titolo, QWidget* parent, QPushButton*& ok,
             QPushButton*& cancel) {
    d->setObjectName(QLatin1String(nome));
    d->setWindowTitle(titolo);
    d->setFont(query::CarattereDialogo(parent));
    ok = new QPushButton(QStringLiteral("OK"), d);
    ok->setObjectName(QStringLiteral("ButtonOk"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), d);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    // 2 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so a test against Accepted
    // takes it as a dialog given up.
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->done(2); });
}

// OK: `prima` runs once every box holds text that the archive can take, then the dialog accepts.
void AccettaSeContenibili(QDialog* d, QPushButton* ok, std::vector<QWidget*> caselle,
                          std::function<void()> prima = {}) {
    QObject::connect(ok, &QPushButton::clicked, d, [d, caselle, prima] {
        // Hidden boxes are passed over: TRangeForm hands in both its pairs, and only the pair in
        // use may hold up OK. The first box that fails ends the check and leaves the dialog open.
        for (QWidget* c : caselle)
            if (c->isVisibleTo(d) && !BoxArchiveCanHold(c))
                return;
        // Calling an empty std::function throws, and the forms other than TRangeForm pass none.
        if (prima)
            prima();
        d->accept();
    });
}

// The equal stretches at both ends keep the buttons centred. The layout is returned without a
// parent; the caller's addLayout takes ownership of it.
QHBoxLayout* RigaPulsanti(QPushButton* ok, QPushButton* cancel) {
    auto* riga = new QHBoxLayout;
    riga->addStretch(1);
    riga->addWidget(ok);
    riga->addWidget(cancel);
    riga->addStretch(1);
    return riga;
}

// Shows the refusal of an aid, and returns the aid's result as it is.
query::TEsito Mostra(QWidget* parent, const query::TEsito& esito) {
    if (!esito.Messaggio.isEmpty())
        ShowMessage(MsgType::Warning, esito.Messaggio, MsgButtons::Ok, parent);
    return esito;
}

// One row of the help grid. An initializer_list does not own its strings' array: voci stays valid
// because kAiuto is brace-initialised at namespace scope, which makes the array last as long as
// the table. A row filled by assignment would be left pointing at a dead array.
struct TRigaAiuto {
    const char* titolo;
    std::initializer_list<const char*> voci;
};

// The formula dialog's help: the operators and functions, then the note on the procedural ones.
const TRigaAiuto kAiuto[] = {
    {"fra numeri:", {"x+y", "x-y", "x/y", "x*y"}},
    {"fra date:", {"x+n", "x-n"}},
    {"fra stringhe:", {"x+y", "UPPER()"}},
    {"Funzioni:", {"SUM", "COUNT", "MIN", "MAX", "AVG", "SUMNOGROUP", "SOMMAPROG"}},
    {"Funzioni procedurali:*", {"SUMNOGROUP", "SOMMAPROG", "INTEROQXT"}},
};
const char* const kNota[] = {
    "* Le funzioni procedurali non sono implementate avvalendosi del solo motore",
    "SQL. Presentano pertanto dei limiti:",
    "- Non sono abbinabili ad altre funzioni in una espressione;",
    "- Il campo a cui si applica la funzione procedurale deve risultare",
    "selezionato;",
    "- In generale si consiglia di usare una funzione procedurale da sola ",
    "nell'ambito di una query e usare altre funzioni nelle query successive.",
    "Parametri SOMMAPROG: (CampoDaSommare,CampoOrdinamento1,..CampoOrdinamentoN)",
};

QWidget* PannelloAiuto(QWidget* parent) {
    auto* p = new QWidget(parent);
    p->setObjectName(QStringLiteral("PanelAiuto"));
    auto* griglia = new QGridLayout(p);
    griglia->setContentsMargins(4, 4, 4, 4);
    griglia->setHorizontalSpacing(12);
    int riga = 0, colonne = 1;
    for (const TRigaAiuto& r : kAiuto) {
        griglia->addWidget(new QLabel(QString::fromUtf8(r.titolo), p), riga, 0);
        int colonna = 1;
        for (const char* v : r.voci)
            griglia->addWidget(new QLabel(QString::fromUtf8(v), p), riga, colonna++);
        // colonna ends one past the last column used, which is the row's column count: the seven
        // entries of "Funzioni:" fill columns 1 to 7 and give 8.
        colonne = std::max(colonne, colonna);
        ++riga;
    }
    // The notes go on from the row after the table, here row 5. They span the full width, so that
    // their long text does not stretch the title column.
    for (const char* n : kNota)
        griglia->addWidget(new QLabel(QString::fromUtf8(n), p), riga++, 0, 1, colonne);
    return p;
}

} // namespace

namespace query {

QFont CarattereDialogo(const QWidget* parent) {
    int altezza = kAltezzaCarattere;
    if (parent) {
        altezza = parent->font().pixelSize();
        // pixelSize() is -1 for a font set in points; QFontInfo then gives the height really used
        // on screen.
        if (altezza <= 0)
            altezza = QFontInfo(parent->font()).pixelSize();
    }
    return CarattereTahoma(parent ? parent->font() : QFont(), altezza);
}

TEsito ChiediRange(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere) {
    TRangeForm f(genere == TGenereCampo::Data, parent);
    if (ShowModal(&f) != QDialog::Accepted)
        return {};
    // The form has ended by now, so a refusal is shown over the caller's window. When the form is
    // for dates, OK has already put them through NormalizzaDate.
    return Mostra(parent, InserisciRange(riga, genere, f.Iniziale(), f.Finale()));
}

TEsito ChiediFormula(QWidget* parent, const TModello& modello, const TRigaQuery& riga) {
    QStringList campi;
    // Codes 0 and 1 are the fields not shown and shown. Headers, links and lock rows name no field
    // to calculate with and are left out, as are the code 6 fields of side-by-side blocks.
    for (const TRigaQuery& r : modello)
        if (r.Mostra == 0 || r.Mostra == 1)
            campi << r.Nome;
    TFormuleForm f(campi, riga.Nome, parent);
    if (ShowModal(&f) != QDialog::Accepted)
        return {};
    return Mostra(parent, InserisciFormula(f.EditFormula->text(), f.EditNomeRisposta->text()));
}

TEsito ChiediCondizione(QWidget* parent, const QString& condizione) {
    TEditCondForm f(condizione, parent);
    if (ShowModal(&f) != QDialog::Accepted)
        return {};
    return Mostra(parent, EditorCondizione(f.MemoCondizione->toPlainText()));
}

TEsito ChiediValore(QWidget* parent, const TRigaQuery& riga, TGenereCampo genere) {
    QString valore;
    // The kind of field decides only which form opens; both end in one text, which InserisciValore
    // turns into the condition.
    if (genere == TGenereCampo::Data) {
        TPuxDataForm f(parent);
        if (ShowModal(&f) != QDialog::Accepted)
            return {};
        valore = f.EditData->text();
    } else {
        TPuxIn1Form f(parent);
        if (ShowModal(&f) != QDialog::Accepted)
            return {};
        valore = f.Edit1->text();
    }
    return Mostra(parent, InserisciValore(riga, genere, valore));
}

} // namespace query

// ---------------------------------------------------------------------------------------------

TMemoLimitato::TMemoLimitato(int massimo, QWidget* parent)
    : QPlainTextEdit(parent), massimo_(massimo) {
    // Tab moves on to the buttons instead of writing a tab character into the condition.
    setTabChangesFocus(true);
    // What comes in by other ways (an input method) is cut at the limit afterwards.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Taglia(); });
}

// The selection counts as free because new text replaces it: with a limit of 1024, 1020 characters
// and 10 of them selected, 1024 - (1020 - 10) = 14 may come in. Lengths are in QChar units, so a
// character outside the basic plane counts as two.
int TMemoLimitato::Spazio() const {
    const QTextCursor c = textCursor();
    const int selezionati = c.selectionEnd() - c.selectionStart();
    return massimo_ - (int(toPlainText().size()) - selezionati);
}

void TMemoLimitato::keyPressEvent(QKeyEvent* event) {
    const QString t = event->text();
    // Return and Enter are named because their text is a control character, which isPrint()
    // refuses, yet they add a line break. Backspace, Delete and the arrows do not count as
    // writing, so a full memo can still be edited.
    const bool scrive = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                        (!t.isEmpty() && t.at(0).isPrint());
    // Ctrl combinations pass, so that copy and undo work in a full memo. A paste by Ctrl+V is
    // limited in insertFromMimeData, and Taglia cuts whatever else gets in.
    if (scrive && !(event->modifiers() & Qt::ControlModifier) && Spazio() < 1) {
        // The key is consumed here: an ignored Return would go up to the dialog and press its
        // default button, OK.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemoLimitato::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return;
    // left() with a negative count returns the whole string, hence the floor of 0. With 1020 of
    // 1024 characters taken and nothing selected, a paste of 10 brings in its first 4.
    const QString testo = source->text().left(std::max(0, Spazio()));
    if (!testo.isEmpty())
        textCursor().insertText(testo);
    ensureCursorVisible();
}

void TMemoLimitato::Taglia() {
    // Removing text emits textChanged again, which calls this method from within itself;
    // tagliando_ makes that inner call return at once.
    if (tagliando_ || toPlainText().size() <= massimo_)
        return;
    tagliando_ = true;
    QTextCursor c(document());
    // Document positions match indexes in toPlainText(), a line break counting as one in both.
    // With a limit of 1024 and 1030 characters, the last 6 go, wherever the new text was inserted.
    c.setPosition(massimo_);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    tagliando_ = false;
}

// Both pairs of boxes are created whatever the kind, so no pointer of the form is left unset; date
// only decides which pair is visible, and date_ which pair Iniziale and Finale read.
TRangeForm::TRangeForm(bool date, QWidget* parent) : QDialog(parent), date_(date) {
    Prepara(this, "RangeForm", QStringLiteral("Range Valori"), parent, ButtonOk, ButtonCancel);
    Label1 = NuovaEtichetta(this, "Label1", QStringLiteral("Inserisci i valori dell' intervallo"));
    Label2 = NuovaEtichetta(this, "Label2", QStringLiteral("iniziale:"));
    Label3 = NuovaEtichetta(this, "Label3", QStringLiteral("finale  :"));
    EditIniziale = NuovaCasella(this, "EditIniziale");
    EditFinale = NuovaCasella(this, "EditFinale");
    EditDataIniziale = NuovaData(this, "EditDataIniziale");
    EditDataFinale = NuovaData(this, "EditDataFinale");
    EditIniziale->setVisible(!date);
    EditFinale->setVisible(!date);
    EditDataIniziale->setVisible(date);
    EditDataFinale->setVisible(date);

    auto* griglia = new QGridLayout;
    griglia->addWidget(Label2, 0, 0);
    griglia->addWidget(EditIniziale, 0, 1);
    // The plain box and the date box of a row share one grid cell. This works because one of the
    // two is hidden, and a hidden widget takes no room in the layout.
    griglia->addWidget(EditDataIniziale, 0, 1);
    griglia->addWidget(Label3, 1, 0);
    griglia->addWidget(EditFinale, 1, 1);
    griglia->addWidget(EditDataFinale, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(griglia);
    layout->addLayout(RigaPulsanti(ButtonOk, ButtonCancel));
    // The dialog keeps to the size its contents ask for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AccettaSeContenibili(this, ButtonOk,
                         {EditIniziale, EditFinale, EditDataIniziale, EditDataFinale},
                         [this] { NormalizzaDate(); });
    (date ? static_cast<QWidget*>(EditDataIniziale) : EditIniziale)->setFocus();
}

QString TRangeForm::Iniziale() const {
    return date_ ? EditDataIniziale->text() : EditIniziale->text();
}

QString TRangeForm::Finale() const {
    return date_ ? EditDataFinale->text() : EditFinale->text();
}

void TRangeForm::NormalizzaDate() {
    if (!date_)
        return;
    // Text that does not parse as a date stays as it was typed and goes on to InserisciRange like
    // that.
    for (TEditData* e : {EditDataIniziale, EditDataFinale})
        if (const auto d = formats::TryStrToDate(e->text()))
            e->setText(formats::DateToStr(*d));
}

TFormuleForm::TFormuleForm(const QStringList& campi, const QString& campo, QWidget* parent)
    : QDialog(parent) {
    Prepara(this, "FormuleForm", QStringLiteral("Inserisci Formule"), parent, ButtonOk,
            ButtonCancel);
    ComboCampi = new QComboBox(this);
    ComboCampi->setObjectName(QStringLiteral("ComboCampi"));
    ComboCampi->addItems(campi);
    // When the current row is not among the fields offered, indexOf gives -1 and the combo starts
    // with no choice; its current text is then empty, and the button adds nothing to the formula.
    ComboCampi->setCurrentIndex(int(campi.indexOf(campo)));
    ButtonAggiungiCampo = new QPushButton(QStringLiteral("Aggiungi campo alla formula"), this);
    ButtonAggiungiCampo->setObjectName(QStringLiteral("ButtonAggiungiCampo"));
    // A plain line edit rather than a NuovaCasella: a formula is SQL text, where apostrophes
    // delimit literals and have to stay as typed.
    EditFormula = new QLineEdit(this);
    EditFormula->setObjectName(QStringLiteral("EditFormula"));
    EditNomeRisposta = new QLineEdit(this);
    EditNomeRisposta->setObjectName(QStringLiteral("EditNomeRisposta"));
    PanelAiuto = PannelloAiuto(this);
    connect(ButtonAggiungiCampo, &QPushButton::clicked, this, [this] {
        // The name is added at the end, not at the cursor: "SUM(" with A.PREZZO chosen becomes
        // "SUM(A.PREZZO". The focus then returns to the formula, so that the user can type the
        // rest.
        EditFormula->setText(EditFormula->text() + ComboCampi->currentText());
        EditFormula->setFocus();
    });

    auto* campo1 = new QHBoxLayout;
    campo1->addWidget(ComboCampi, 1);
    campo1->addWidget(ButtonAggiungiCampo);
    auto* griglia = new QGridLayout;
    griglia->addWidget(NuovaEtichetta(this, "LabelFormula", QStringLiteral("Formula:")), 0, 0);
    griglia->addWidget(EditFormula, 0, 1);
    griglia->addWidget(
        NuovaEtichetta(this, "LabelNomeRisposta", QStringLiteral("Nome campo di risposta:")), 1, 0);
    griglia->addWidget(EditNomeRisposta, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campo1);
    layout->addLayout(griglia);
    layout->addWidget(PanelAiuto);
    layout->addLayout(RigaPulsanti(ButtonOk, ButtonCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AccettaSeContenibili(this, ButtonOk, {EditFormula, EditNomeRisposta});
    EditFormula->setFocus();
}

TEditCondForm::TEditCondForm(const QString& condizione, QWidget* parent) : QDialog(parent) {
    Prepara(this, "EditCondForm", QStringLiteral("EDITAZIONE CONDIZIONE QUERY"), parent, ButtonOk,
            ButtonCancel);
    MemoCondizione = new TMemoLimitato(query::kLunghezzaCondizione, this);
    MemoCondizione->setObjectName(QStringLiteral("MemoCondizione"));
    // Setting the text passes by the key and paste checks, but it emits textChanged, so a
    // condition longer than the limit is cut by Taglia as it is loaded.
    MemoCondizione->setPlainText(condizione);
    MemoCondizione->moveCursor(QTextCursor::End);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoCondizione, 1);
    layout->addLayout(RigaPulsanti(ButtonOk, ButtonCancel));
    // Only a starting size: unlike the other forms this one sets no fixed size, and the memo, with
    // its stretch of 1, takes the height gained when the window is enlarged.
    resize(520, 260);
    AccettaSeContenibili(this, ButtonOk, {MemoCondizione});
    MemoCondizione->setFocus();
}

TPuxDataForm::TPuxDataForm(QWidget* parent) : QDialog(parent) {
    Prepara(this, "PuxDataForm", QStringLiteral("Data"), parent, ButtonOk, ButtonCancel);
    Label1 = NuovaEtichetta(this, "Label1", QStringLiteral("Inserisci la data:"));
    EditData = NuovaData(this, "EditData");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(EditData);
    layout->addLayout(RigaPulsanti(ButtonOk, ButtonCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // No step is passed to run before acceptance, so ChiediValore reads the date as the box holds
    // it, without the rewriting that a range gets.
    AccettaSeContenibili(this, ButtonOk, {EditData});
    EditData->setFocus();
}

TPuxIn1Form::TPuxIn1Form(QWidget* parent) : QDialog(parent) {
    Prepara(this, "PuxIn1Form", QStringLiteral("Valore"), parent, ButtonOk, ButtonCancel);
    Label1 = NuovaEtichetta(this, "Label1", QStringLiteral("Inserisci il valore:"));
    // The box comes from NuovaCasella because its value ends up between apostrophes in the
    // condition: L'Aquila typed here reaches InserisciValore as L´Aquila.
    Edit1 = NuovaCasella(this, "Edit1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(RigaPulsanti(ButtonOk, ButtonCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AccettaSeContenibili(this, ButtonOk, {Edit1});
    Edit1->setFocus();
}
