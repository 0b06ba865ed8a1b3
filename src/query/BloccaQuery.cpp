/*
 * Puts a lock on a query or takes it off by adding, changing or removing one marker row in the
 * model, and keeps the builder's flag in step with it. BloccaQuery hands copies of both to the
 * dialog, which reads the present lock once into stato_ and lets its boxes say the wanted one. OK
 * passes the two kinds to CambiaBlocco, which picks one transition function and moves the flag
 * only when that function succeeds. A stored key is not turned back into text: the typed key is
 * scrambled in the same way and the results are compared. To loosen a key lock, the key must be
 * accepted with its button before OK.
 */
#include "BloccaQuery.h"

#include "Colori.h"
#include "DataSet.h"
#include "DialoghiQuery.h"
#include "FormHelpers.h"
#include "Formats.h"
#include "IBLquery.h"
#include "MemoryData.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace query {

// A const at namespace scope is private to its file by default; the extern declarations in the
// included header are what let other files link to these texts.
const QString kNomeBlocco = QStringLiteral("QUERY BLOCCATA");
const QString kBloccoSemplice = QStringLiteral("Semplice");
const QString kBloccoConChiave = QStringLiteral("ConChiave");

const QString kInserireChiave = QStringLiteral("Inserire una chiave");
const QString kChiaveSeiCaratteri =
    QStringLiteral("La chiave inserita deve essere composta da sei caratteri!");
const QString kChiaveCaratteriUguali =
    QStringLiteral("Impossibile inserire una chiave con tutti i caratteri uguali!");
const QString kChiaveErrata = QStringLiteral("Chiave Errata");
const QString kNuovaChiaveCorretta = QStringLiteral("Nuova chiave corretta");
const QString kChiaveNonValida = QStringLiteral("Impossibile proseguire: Chiave non valida");

namespace {

// The value of Mostra that marks a lock row. The functions below find the row by this code alone
// and do not compare its name.
constexpr int16_t kCodiceBlocco = 7;

// Takes the bits of kMascheraPrimo from one byte and those of kMascheraSecondo from the other,
// then inverts all eight. For 'F' (0x46) and 'A' (0x41): 0x04 OR 0x41 is 0x45, whose complement is
// 0xBA, so the result is 186. The cast drops the high bits that ~ sets after the promotion to int.
uint8_t Combina(uint8_t primo, uint8_t secondo) {
    return uint8_t(~((primo & kMascheraPrimo) | (secondo & kMascheraSecondo)));
}

// Numbers the new row from the last row's Numero, not from the row count: after a row numbered 12
// comes 13, and an empty model starts at 1.
void AggiungiRigaBlocco(TModello& m, const QString& condizione) {
    const int16_t numero = m.empty() ? int16_t(1) : int16_t(m.back().Numero + 1);
    m.push_back({numero, kNomeBlocco, kCodiceBlocco, condizione});
}

// The empty test comes first because back() on an empty model is undefined.
bool UltimaRigaBlocco(const TModello& m) {
    return !m.empty() && m.back().Mostra == kCodiceBlocco;
}

} // namespace

// Pairs the bytes in a ring, so a change to one character can alter two numbers. For "AB" the
// first number combines B with A and gives 190, the second combines A with B and gives 189: "190
// 189". With an empty key the loop does not run, so the index n - 1 is never used.
QString CriptaChiave(const QString& chiave) {
    const QByteArray byte = formats::ToWin1252(chiave);
    const int n = int(byte.size());
    QStringList numeri;
    for (int i = 0; i < n; ++i) {
        // The first number pairs the last character with the first; then each with the next.
        const uint8_t primo = uint8_t(byte[i == 0 ? n - 1 : i - 1]);
        const uint8_t secondo = uint8_t(byte[i]);
        numeri << QString::number(Combina(primo, secondo));
    }
    return numeri.join(QLatin1Char(' '));
}

bool ValidaChiave(const QString& chiave, const QString& criptata) {
    return CriptaChiave(chiave) == criptata;
}

// The empty key is excluded by hand, since all_of is true for an empty range. "aaaaaa" is refused
// by the callers, while "aaaaaA" passes because case counts.
bool CaratteriUguali(const QString& chiave) {
    return !chiave.isEmpty() &&
           std::all_of(chiave.begin(), chiave.end(), [&](QChar c) { return c == chiave[0]; });
}

// The order decides which message the user sees: "" asks for a key, "aaa" fails on its length
// before its repetition is looked at, and "aaaaaa" gets as far as the last check.
QString ControllaChiave(const QString& chiave) {
    if (chiave.isEmpty())
        return kInserireChiave;
    if (chiave.size() != kLunghezzaChiave)
        return kChiaveSeiCaratteri;
    if (CaratteriUguali(chiave))
        return kChiaveCaratteriUguali;
    return QString();
}

// The flag decides whether there is a lock and the rows only decide its kind. A set flag with no
// lock row in the model therefore reads as a simple lock.
TStatoBlocco LeggiBlocco(const TModello& m, bool bloccata) {
    TStatoBlocco s;
    if (!bloccata)
        return s;
    s.Tipo = kBloccoSemplice;
    // Only the first lock row counts; the search ends there even when its condition is empty.
    for (const TRigaQuery& r : m)
        if (r.Mostra == kCodiceBlocco) {
            if (!r.Condizione.isEmpty()) {
                s.Tipo = kBloccoConChiave;
                s.Chiave = r.Condizione;
            }
            break;
        }
    return s;
}

void MettiBloccoSemplice(TModello& m) {
    AggiungiRigaBlocco(m, QString());
}

// Repeats the checks of "&Accetta chiave", because the dialog lets OK be pressed without that
// button and the text be edited after it. The encoding test must come before CriptaChiave, which
// works on the Windows-1252 bytes.
bool MettiBloccoConChiave(TModello& m, const QString& chiave) {
    if (!ControllaChiave(chiave).isEmpty() || !formats::IsWin1252Encodable(chiave))
        return false;
    AggiungiRigaBlocco(m, CriptaChiave(chiave));
    return true;
}

// Matches on the code alone, so lock rows with a key would go as well. The rows that stay keep
// their Numero.
void TogliBloccoSemplice(TModello& m) {
    m.erase(std::remove_if(m.begin(), m.end(),
                           [](const TRigaQuery& r) { return r.Mostra == kCodiceBlocco; }),
            m.end());
}

bool TraformaBloccoSemplice(TModello& m, const QString& chiave) {
    if (chiave.isEmpty() || CaratteriUguali(chiave) || !formats::IsWin1252Encodable(chiave))
        return false;
    // Both conditions guard the write: an ordinary last row keeps its own condition, and a key
    // already stored is not overwritten.
    if (UltimaRigaBlocco(m) && m.back().Condizione.isEmpty())
        m.back().Condizione = CriptaChiave(chiave);
    return true;
}

bool TraformaBloccoConChiave(TModello& m, bool accettata) {
    if (!accettata)
        return false;
    // The row itself stays as the marker of the simple lock, so neither the row count nor the
    // numbering changes.
    if (UltimaRigaBlocco(m) && !m.back().Condizione.isEmpty())
        m.back().Condizione.clear();
    return true;
}

// Unlike TogliBloccoSemplice, this leaves a lock row with an empty condition in place.
bool TogliBloccoConChiave(TModello& m, bool accettata) {
    if (!accettata)
        return false;
    m.erase(std::remove_if(m.begin(), m.end(),
                           [](const TRigaQuery& r) {
                               return r.Mostra == kCodiceBlocco && !r.Condizione.isEmpty();
                           }),
            m.end());
    return true;
}

// A dispatcher over the pair of kinds. The key matters only when going to kBloccoConChiave and
// `accettata` only when coming from it. A pair that matches no branch returns false.
bool CambiaBlocco(TModello& m, const QString& da, const QString& a, const QString& chiave,
                  bool accettata, bool& bloccata) {
    if (da == a)
        return false;
    bool riuscita = false;
    // The new flag is held back here, since a branch sets it before it is known whether the check
    // passed.
    bool nuova = bloccata;
    if (da.isEmpty() && a == kBloccoSemplice) {
        MettiBloccoSemplice(m);
        riuscita = true;
        nuova = true;
    } else if (da.isEmpty() && a == kBloccoConChiave) {
        riuscita = MettiBloccoConChiave(m, chiave);
        nuova = true;
    } else if (da == kBloccoSemplice && a.isEmpty()) {
        TogliBloccoSemplice(m);
        riuscita = true;
        nuova = false;
    } else if (da == kBloccoSemplice && a == kBloccoConChiave) {
        riuscita = TraformaBloccoSemplice(m, chiave);
        nuova = true;
    } else if (da == kBloccoConChiave && a == kBloccoSemplice) {
        riuscita = TraformaBloccoConChiave(m, accettata);
        nuova = true;
    } else if (da == kBloccoConChiave && a.isEmpty()) {
        riuscita = TogliBloccoConChiave(m, accettata);
        nuova = false;
    }
    // Writing the flag only on success keeps it in agreement with the rows: a refused key leaves
    // both as they were.
    if (riuscita)
        bloccata = nuova;
    return riuscita;
}

} // namespace query

// Builds the widgets, connects them, then sets the boxes from the lock that was read. `parent`
// also supplies the font.
TBloccaQForm::TBloccaQForm(const query::TModello& modello, bool bloccata, const QString& ditta,
                           QWidget* parent)
    : QDialog(parent), Modello(modello), QueryBloccata(bloccata) {
    setObjectName(QStringLiteral("BloccaQForm"));
    setWindowTitle(QStringLiteral("Elaborazione Blocco/Sblocco query - Ditta: ") + ditta);
    setFont(query::CarattereDialogo(parent));

    CheckBoxQueryBloccata = new QCheckBox(QStringLiteral("Query bloccata"), this);
    CheckBoxQueryBloccata->setObjectName(QStringLiteral("CheckBoxQueryBloccata"));
    CheckBoxBloccoConChiave = new QCheckBox(QStringLiteral("Blocco con chiave"), this);
    CheckBoxBloccoConChiave->setObjectName(QStringLiteral("CheckBoxBloccoConChiave"));
    PanelChiave = new QWidget(this);
    PanelChiave->setObjectName(QStringLiteral("PanelChiave"));
    auto* etichetta = new QLabel(QStringLiteral("Chiave:"), PanelChiave);
    EditChiave = new QLineEdit(PanelChiave);
    EditChiave->setObjectName(QStringLiteral("EditChiave"));
    EditChiave->setMaxLength(query::kLunghezzaChiave);
    ButtonAccettaChiave = new QPushButton(QStringLiteral("&Accetta chiave"), PanelChiave);
    ButtonAccettaChiave->setObjectName(QStringLiteral("ButtonAccettaChiave"));
    // Buttons in a QDialog are auto-default; switching that off here and on Cancel leaves Enter to
    // OK.
    ButtonAccettaChiave->setAutoDefault(false);
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);

    auto* chiave = new QHBoxLayout(PanelChiave);
    chiave->setContentsMargins(0, 0, 0, 0);
    chiave->addWidget(etichetta);
    chiave->addWidget(EditChiave, 1);
    chiave->addWidget(ButtonAccettaChiave);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch(1);
    pulsanti->addWidget(ButtonOk);
    pulsanti->addWidget(ButtonCancel);
    pulsanti->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBoxQueryBloccata);
    layout->addWidget(CheckBoxBloccoConChiave);
    layout->addWidget(PanelChiave);
    layout->addStretch(1);
    layout->addLayout(pulsanti);

    // These use clicked, which setChecked does not emit. The handlers therefore do not run during
    // the set-up below, and each branch has to set visibility and enabling itself.
    connect(CheckBoxQueryBloccata, &QCheckBox::clicked, this, [this] { QueryBloccataClick(); });
    connect(CheckBoxBloccoConChiave, &QCheckBox::clicked, this, [this] { BloccoConChiaveClick(); });
    connect(ButtonAccettaChiave, &QPushButton::clicked, this, [this] { AccettaChiaveClick(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });

    // The boxes as the lock the model carries.
    stato_ = query::LeggiBlocco(Modello, bloccata);
    if (stato_.Tipo.isEmpty()) {
        CheckBoxQueryBloccata->setChecked(false);
        CheckBoxBloccoConChiave->setChecked(false);
        CheckBoxBloccoConChiave->hide();
        PanelChiave->hide();
    } else if (stato_.Tipo == query::kBloccoSemplice) {
        CheckBoxQueryBloccata->setChecked(true);
        CheckBoxBloccoConChiave->setChecked(false);
        CheckBoxBloccoConChiave->show();
        PanelChiave->hide();
    } else {
        // With a key lock both boxes stay disabled until the stored key is accepted.
        // AccettaChiaveClick then frees the key box, and unticking that frees the other one.
        CheckBoxQueryBloccata->setChecked(true);
        CheckBoxQueryBloccata->setEnabled(false);
        CheckBoxBloccoConChiave->setChecked(true);
        CheckBoxBloccoConChiave->setEnabled(false);
        CheckBoxBloccoConChiave->show();
        PanelChiave->show();
    }
    resize(360, 160);
}

// The key box is asked first because under a key lock both boxes are ticked; the other order would
// report every key lock as a simple one.
QString TBloccaQForm::NuovoTipo() const {
    if (CheckBoxBloccoConChiave->isChecked())
        return query::kBloccoConChiave;
    if (CheckBoxQueryBloccata->isChecked())
        return query::kBloccoSemplice;
    return QString();
}

// The key box cannot be left ticked while hidden: while it is ticked, this box is disabled and
// cannot be clicked.
void TBloccaQForm::QueryBloccataClick() {
    CheckBoxBloccoConChiave->setVisible(CheckBoxQueryBloccata->isChecked());
}

// Disabling "Query bloccata" while a key is wanted forces the order of unlocking: first the key,
// then the lock.
void TBloccaQForm::BloccoConChiaveClick() {
    const bool conChiave = CheckBoxBloccoConChiave->isChecked();
    PanelChiave->setVisible(conChiave);
    CheckBoxQueryBloccata->setEnabled(!conChiave);
}

// Serves two cases: a first check of a new key, and the proof that the user knows the stored one.
// Only the second unlocks any control.
void TBloccaQForm::AccettaChiaveClick() {
    const QString chiave = EditChiave->text();
    if (chiave.isEmpty()) {
        ShowMessage(MsgType::Warning, query::kInserireChiave, MsgButtons::Ok, this);
        return;
    }
    // A character that the archive cannot hold has no byte to scramble.
    if (!BoxArchiveCanHold(EditChiave))
        return;
    const QString rifiuto = query::ControllaChiave(chiave);
    if (!rifiuto.isEmpty()) {
        ShowMessage(MsgType::Warning, rifiuto, MsgButtons::Ok, this);
        return;
    }
    // No key is stored yet, so there is nothing to compare with. The box stays editable, and OK
    // takes whatever text it holds at that moment.
    if (stato_.Tipo != query::kBloccoConChiave) {
        accettata_ = true;
        ShowMessage(MsgType::Information, query::kNuovaChiaveCorretta, MsgButtons::Ok, this);
        return;
    }
    if (!query::ValidaChiave(chiave, stato_.Chiave)) {
        ShowMessage(MsgType::Warning, query::kChiaveErrata, MsgButtons::Ok, this);
        return;
    }
    // Acceptance is final for this dialog: the text becomes read-only, the button is disabled and
    // nothing resets accettata_.
    accettata_ = true;
    CheckBoxBloccoConChiave->setEnabled(true);
    EditChiave->setReadOnly(true);
    QPalette p = EditChiave->palette();
    p.setColor(QPalette::Base, ColoreQt(clBackground));
    EditChiave->setPalette(p);
    ButtonAccettaChiave->setEnabled(false);
}

// Closes with accept() in two cases, and Eseguita tells them apart: it stays false when the kind
// did not change, and BloccaQuery then writes nothing back.
void TBloccaQForm::OkClick() {
    const QString nuovo = NuovoTipo();
    if (nuovo == stato_.Tipo) {
        accept(); // nothing to change
        return;
    }
    // A new key is read from the box: it must be one the archive can hold.
    if (nuovo == query::kBloccoConChiave && !EditChiave->text().isEmpty() &&
        !BoxArchiveCanHold(EditChiave))
        return;
    // The transition runs on copies, so a refusal leaves the public members as they were and the
    // user can try again.
    query::TModello m = Modello;
    bool bloccata = QueryBloccata;
    if (!query::CambiaBlocco(m, stato_.Tipo, nuovo, EditChiave->text(), accettata_, bloccata)) {
        ShowMessage(MsgType::Warning, query::kChiaveNonValida, MsgButtons::Ok, this);
        return;
    }
    Modello = std::move(m);
    QueryBloccata = bloccata;
    Eseguita = true;
    accept();
}

// Takes the builder through the whole change: ends a pending edit, runs the dialog and copies the
// outcome back.
void BloccaQuery(TIBLQueryForm& f) {
    try {
        // If ending the edit is aborted, the edit is cancelled, so that the dialog does not start
        // over a half-entered row.
        f.TabIntTmp->CheckBrowseMode();
    } catch (const TDataSet::EAbort&) {
        f.TabIntTmp->Cancel();
    }
    TBloccaQForm dialogo(f.Modello(), f.QueryBloccata, f.Ditta, &f);
    // Both conditions are needed, as accept() also follows an OK that changed nothing. The model
    // and the flag are written together because LeggiBlocco needs both.
    if (ShowModal(&dialogo) == QDialog::Accepted && dialogo.Eseguita) {
        f.ImpostaModello(dialogo.Modello);
        f.QueryBloccata = dialogo.QueryBloccata;
    }
    f.TabIntTmp->Last();
}
