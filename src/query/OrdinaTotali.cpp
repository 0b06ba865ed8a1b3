/*
 * Lets the user choose the sort key, its direction and the totalled columns of an open result,
 * then rewrites the statement's order lines and reopens it. ButtonOrdinaClick drives the sequence:
 * it saves the aspect, runs the dialog over a copy of the column codes, stores the codes the
 * dialog composes and derives the order lines from them. Field numbers tie the parts together:
 * they index the codes, travel inside the list entries and, plus one, become the column numbers
 * after ORDER BY. The aspect must be saved before the result is closed, because RipristinaAspetto
 * rebuilds it from that snapshot. A failed reopening puts the old codes and statement back.
 */
#include "OrdinaTotali.h"

#include "DataSet.h"
#include "FormHelpers.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "LocalTable.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "RQXTGrid.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

// Code arrays pass both ways between the dialog and TIBFQuerForm::CodiciRaggruppa, indexed by
// field number, so both sides must agree on the bound.
static_assert(query::kColonneCodici == TIBFQuerForm::kColonneRaggruppa,
              "the codes of the order dialog are those of the support form");

namespace query {

const QString kTroppiCampiChiave =
    QStringLiteral("Attenzione: Troppi campi in Chiave di ordinamento");

// Scans from the end because the order lines are the last ones: an ORDER BY nearer the top stays.
// Cutting there also drops the column lines and DESCENDING: {"SELECT ...", "ORDER BY", "3, ", "1"}
// gives {"SELECT ..."}. The match is case-sensitive.
QStringList SenzaOrdinamento(const QStringList& righe) {
    for (qsizetype i = righe.size() - 1; i >= 0; --i)
        if (righe[i].contains(QLatin1String("ORDER BY")))
            return righe.mid(0, i);
    return righe;
}

// For {3, 1} and a descending order the lines are "ORDER BY", "3, ", "1", "DESCENDING". An empty
// vector would leave a bare ORDER BY, so the caller appends these lines only when some field is in
// the key.
QStringList RigheOrdinamento(const std::vector<int>& colonne, bool decrescente) {
    QStringList r{QStringLiteral("ORDER BY")};
    for (size_t i = 0; i < colonne.size(); ++i)
        r << QString::number(colonne[i]) + (i + 1 < colonne.size() ? QStringLiteral(", ") : "");
    if (decrescente)
        r << QStringLiteral("DESCENDING");
    return r;
}

// The map sorts by key position while the fields are visited in result order. Field 4 at position
// 1 and field 0 at position 2 give {5, 1}. When two fields claim one position, emplace keeps the
// first.
std::vector<int> ColonneChiave(const TCodici& codici, const TDataSet& risposta) {
    std::map<int, int> perPosizione; // key position -> column number
    for (const TField* f : risposta.Fields()) {
        const int n = f->FieldNo();
        if (n < 0 || n >= kColonneCodici)
            continue;
        const int p = EstraiPosizioneOrdinamento(codici[size_t(n)]);
        if (p >= 1 && p <= kMassimoChiave)
            perPosizione.emplace(p, n + 1);
    }
    std::vector<int> colonne;
    for (const auto& [p, colonna] : perPosizione)
        colonne.push_back(colonna);
    return colonne;
}

} // namespace query

namespace {

constexpr int kRuoloCampo = Qt::UserRole; // the field number of a list entry

bool Numerico(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftSmallint || t == TFieldType::ftInteger ||
           t == TFieldType::ftBCD;
}

// Blobs and memos are not offered as available key fields.
bool Ordinabile(TFieldType t) {
    return t != TFieldType::ftBlob && t != TFieldType::ftMemo;
}

// Single selection matters: SpostaSelezionato moves one entry at a time.
QListWidget* NuovaLista(QWidget* parent, const char* nome) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QLatin1String(nome));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}

// Constructing the item with the list appends it. The field number stays with the item when it
// changes list, so the text is for display and is never parsed back.
void Aggiungi(QListWidget* lista, const TField* f) {
    auto* i = new QListWidgetItem(f->FieldName(), lista);
    i->setData(kRuoloCampo, f->FieldNo());
}

// The layout has no parent yet; the caller's addLayout takes ownership of it.
QVBoxLayout* Colonna(QWidget* parent, const QString& titolo, QListWidget* lista) {
    auto* c = new QVBoxLayout;
    c->addWidget(new QLabel(titolo, parent));
    c->addWidget(lista, 1);
    return c;
}

// Row order is kept, which is what lets Codici turn an index in the key list into a key position.
std::vector<int> NumeriCampo(const QListWidget* lista) {
    std::vector<int> n;
    for (int i = 0; i < lista->count(); ++i)
        n.push_back(lista->item(i)->data(kRuoloCampo).toInt());
    return n;
}

// The codes of the fields of the result only: columns past its fields may keep codes of an
// earlier statement.
bool QualcheInChiave(const query::TCodici& codici, const TDataSet& risposta) {
    for (const TField* f : risposta.Fields())
        if (f->FieldNo() < query::kColonneCodici && query::InChiave(codici[size_t(f->FieldNo())]))
            return true;
    return false;
}

// The direction is held in the codes of single fields, but the dialog has one choice for the whole
// key, so one descending field is enough.
bool QualcheDecrescente(const query::TCodici& codici, const TDataSet& risposta) {
    for (const TField* f : risposta.Fields())
        if (f->FieldNo() < query::kColonneCodici &&
            query::ChiaveDecrescente(codici[size_t(f->FieldNo())]))
            return true;
    return false;
}

// The statement is prepared on its own first, so that one the database refuses (a column that
// another user dropped meanwhile) leaves the result open as it is.
void VerificaIstruzione(TIBQuery& risposta, const QStringList& righe) {
    TIBSQL q;
    q.Database = risposta.WorkingDatabase();
    q.Transaction = risposta.Transaction();
    // Set before the lines are assigned, so that a colon inside the statement is not taken for a
    // parameter.
    q.ParamCheck = false;
    q.SQL = righe;
    // A refusal leaves as an exception, which ButtonOrdinaClick catches before it has closed
    // anything.
    q.Prepare();
}

} // namespace

TOrdinaTotForm::TOrdinaTotForm(const TDataSet& risposta, const query::TCodici& codici,
                               const QFont& font, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("OrdinaTotForm"));
    setWindowTitle(QStringLiteral("Ordinamento e Totali"));
    setFont(font);

    ListCampiDisponibili = NuovaLista(this, "ListCampiDisponibili");
    ListChiave = NuovaLista(this, "ListChiave");
    ListCampiNumerici = NuovaLista(this, "ListCampiNumerici");
    ListCampiTotali = NuovaLista(this, "ListCampiTotali");
    RadioCriterio =
        new TRadioGroup(QStringLiteral("Criterio di ordinamento:"),
                        {QStringLiteral("Crescente"), QStringLiteral("Decrescente")}, 2, this);
    RadioCriterio->setObjectName(QStringLiteral("RadioCriterio"));
    RadioCriterio->SetItems(RadioCriterio->Items(), 2); // the buttons take its name
    ButtonAggiorna = new QPushButton(QStringLiteral("&Aggiorna"), this);
    ButtonAggiorna->setObjectName(QStringLiteral("ButtonAggiorna"));
    ButtonAggiorna->setDefault(true);
    ButtonChiudi = new QPushButton(QStringLiteral("Ch&iudi"), this);
    ButtonChiudi->setObjectName(QStringLiteral("ButtonChiudi"));
    // Dialog push buttons are auto-default in Qt; without this, Enter could close the dialog when
    // the focus is here.
    ButtonChiudi->setAutoDefault(false);

    // The lists other than the key follow the result's field order; the key its positions.
    std::map<int, const TField*> chiave;
    for (const TField* f : risposta.Fields()) {
        const int n = f->FieldNo();
        if (n < 0 || n >= query::kColonneCodici)
            continue;
        // Fields outside the code range were skipped above, so they appear in no list and Codici
        // never touches their entries.
        campi_.push_back(n);
        const int codice = codici[size_t(n)];
        const int p = query::EstraiPosizioneOrdinamento(codice);
        // A second field claiming an occupied position falls through to the available fields, if
        // its type can be sorted, and so loses its key place when the user confirms.
        if (query::InChiave(codice) && p >= 1 && !chiave.count(p))
            chiave.emplace(p, f);
        else if (Ordinabile(f->DataType()))
            Aggiungi(ListCampiDisponibili, f);
        // Totals are decided apart from the key, so one field can stand both in the key list and
        // in a totals list.
        if (query::EstraiStampaTotale(codice))
            Aggiungi(ListCampiTotali, f);
        else if (Numerico(f->DataType()))
            Aggiungi(ListCampiNumerici, f);
    }
    for (const auto& [p, f] : chiave)
        Aggiungi(ListChiave, f);
    RadioCriterio->SetItemIndex(QualcheDecrescente(codici, risposta) ? 1 : 0);

    for (QListWidget* l : {ListCampiDisponibili, ListChiave, ListCampiNumerici, ListCampiTotali})
        l->viewport()->installEventFilter(this);
    // The caller acts on 1 alone; 2, or the 0 that Esc gives, counts as giving up.
    connect(ButtonAggiorna, &QPushButton::clicked, this, [this] { done(1); });
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { done(2); });

    auto* gruppoChiave = new QGroupBox(QStringLiteral("Chiave di ordinamento:"), this);
    auto* righeChiave = new QGridLayout(gruppoChiave);
    righeChiave->addLayout(
        Colonna(gruppoChiave, QStringLiteral("Campi disponibili:"), ListCampiDisponibili), 0, 0);
    righeChiave->addLayout(Colonna(gruppoChiave, QStringLiteral("Chiave:"), ListChiave), 0, 1);
    righeChiave->addWidget(RadioCriterio, 1, 0, 1, 2);
    auto* gruppoTotali = new QGroupBox(QStringLiteral("Campi con totali alla fine:"), this);
    auto* righeTotali = new QHBoxLayout(gruppoTotali);
    righeTotali->addLayout(
        Colonna(gruppoTotali, QStringLiteral("Campi numerici:"), ListCampiNumerici));
    righeTotali->addLayout(
        Colonna(gruppoTotali, QStringLiteral("Campi con totali:"), ListCampiTotali));
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch(1);
    pulsanti->addWidget(ButtonAggiorna);
    pulsanti->addWidget(ButtonChiudi);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gruppoChiave, 1);
    layout->addWidget(gruppoTotali, 1);
    layout->addLayout(pulsanti);
    resize(520, 560);
}

bool TOrdinaTotForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick)
        for (QListWidget* l :
             {ListCampiDisponibili, ListChiave, ListCampiNumerici, ListCampiTotali})
            if (watched == l->viewport()) {
                // The entry was selected by the first press of the double-click. Returning true
                // afterwards keeps the list from handling an event whose item has just moved away.
                SpostaSelezionato(l);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

void TOrdinaTotForm::SpostaSelezionato(QListWidget* lista) {
    QListWidgetItem* voce = lista->currentItem();
    // A list can have a current item that is not selected, and that one must not move.
    if (!voce || !voce->isSelected())
        return;
    // Each list has one partner; a list that is none of the four yields null and nothing moves.
    QListWidget* verso = lista == ListCampiDisponibili ? ListChiave
                         : lista == ListChiave         ? ListCampiDisponibili
                         : lista == ListCampiNumerici  ? ListCampiTotali
                         : lista == ListCampiTotali    ? ListCampiNumerici
                                                       : nullptr;
    if (!verso)
        return;
    // With a maximum of 31, a list of 30 still accepts one more (30 > 30 is false) and a list of
    // 31 refuses.
    if (verso == ListChiave && ListChiave->count() > query::kMassimoChiave - 1) {
        ShowMessage(MsgType::Warning, query::kTroppiCampiChiave, MsgButtons::Ok, this);
        return;
    }
    // takeItem hands the item over to this code and addItem gives it to the other list, so nothing
    // is copied or deleted. Taking one from the middle of the key closes the gap, since positions
    // are counted from the rows.
    voce = lista->takeItem(lista->row(voce));
    verso->addItem(voce);
    // Removing an item can make Qt select a neighbour, which a further call would then move.
    lista->clearSelection();
}

// Starts from a copy, so entries of fields not in campi_ keep their value. With fields 4 and 0 in
// the key list, field 4 gets position 1, field 0 position 2 and the others 0, meaning not in the
// key.
query::TCodici TOrdinaTotForm::Codici(const query::TCodici& codici) const {
    query::TCodici nuovi = codici;
    const bool decrescente = RadioCriterio->ItemIndex() == 1;
    const std::vector<int> chiave = NumeriCampo(ListChiave);
    const std::vector<int> totali = NumeriCampo(ListCampiTotali);
    for (int n : campi_) {
        const auto in = std::find(chiave.begin(), chiave.end(), n);
        const int posizione = in == chiave.end() ? 0 : int(in - chiave.begin()) + 1;
        const bool totale = std::find(totali.begin(), totali.end(), n) != totali.end();
        // The grouping type has no control in this dialog and is carried over from the incoming
        // code.
        nuovi[size_t(n)] = int16_t(query::ComponiCodice(
            decrescente, posizione, totale, query::TipoRaggruppamento(codici[size_t(n)])));
    }
    return nuovi;
}

// Does nothing when the result or the snapshot is closed, which ButtonOrdinaClick relies on after
// a reopening that failed altogether.
void RipristinaAspetto(TIBLQueryForm& f) {
    TDataSet& risposta = *f.Risposta();
    TRxMemoryData& aspetto = *f.TabAspRTmp;
    if (!risposta.Active() || !aspetto.Active())
        return;
    const int nome = aspetto.FieldByName(QStringLiteral("NomeCampo"))->FieldNo();
    const int dim = aspetto.FieldByName(QStringLiteral("Dim"))->FieldNo();
    const int vis = aspetto.FieldByName(QStringLiteral("Vis"))->FieldNo();
    const int pos = aspetto.FieldByName(QStringLiteral("Pos"))->FieldNo();
    std::vector<std::pair<int, TField*>> posizioni;
    risposta.DisableControls();
    for (int r = 0; r < aspetto.RecordCount(); ++r) {
        TField* campo = risposta.FindField(aspetto.RowText(r, nome));
        // A snapshot row whose field is no longer in the result is skipped.
        if (!campo)
            continue;
        const int larghezza = aspetto.RowValue(r, dim).toInt();
        campo->DisplayWidth = larghezza;
        // A width of 6 turns the name "DESCRIZIONE" into "DESCRI"; a width of 11 or more leaves
        // the label empty.
        campo->DisplayLabel =
            larghezza < campo->FieldName().size() ? campo->FieldName().left(larghezza) : QString();
        campo->Visible = aspetto.RowValue(r, vis).toInt() == 1;
        posizioni.emplace_back(aspetto.RowValue(r, pos).toInt(), campo);
    }
    // By position from the first: each field lands where the snapshot had it, whatever order
    // the fields are in now.
    std::stable_sort(posizioni.begin(), posizioni.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [p, campo] : posizioni)
        campo->SetIndex(p);
    risposta.NotifyFieldsChanged();
    risposta.EnableControls();
    // The grid's keys act on its current cell: after a reopening it is the first one again.
    QAbstractItemModel* modello = f.DBGridRisp ? f.DBGridRisp->model() : nullptr;
    // An existing current cell is kept, and an empty model has no cell to point at.
    if (modello && !f.DBGridRisp->currentIndex().isValid() && modello->rowCount() > 0 &&
        modello->columnCount() > 0)
        f.DBGridRisp->setCurrentIndex(modello->index(0, 0));
}

void ButtonOrdinaClick(TIBLQueryForm& f) {
    // The result as it is read: the archive's query, or the local table's of the procedural
    // functions; both take the same order lines.
    TDataSet& risposta = *f.Risposta();
    auto* archivio = qobject_cast<TIBQuery*>(&risposta);
    auto* locale = qobject_cast<TLocalQuery*>(&risposta);
    if (!risposta.Active() || (!archivio && !locale))
        return;
    // A reference to the dataset's own lines: assigning to it below changes the statement itself,
    // hence the separate copy kept for going back.
    QStringList& sql = archivio ? archivio->SQL : locale->SQL;
    f.SalvaAspetto();
    TIBFQuerForm& q = *f.FQuer;
    const query::TCodici prima = q.CodiciRaggruppa;
    {
        TOrdinaTotForm dialogo(risposta, prima, f.font(), &f);
        if (ShowModal(&dialogo) != 1) {
            // Giving up also passes through here, so the saved aspect is applied even though
            // nothing was reopened.
            RipristinaAspetto(f);
            return;
        }
        q.CodiciRaggruppa = dialogo.Codici(prima);
    }
    f.LayoutGenerato = false;

    const bool chiave = QualcheInChiave(q.CodiciRaggruppa, risposta);
    // Nothing is reopened when there is neither a new key nor an old one, as when just the totals
    // changed. With an old key and no new one the block still runs, to remove the order lines.
    if (chiave || q.Ordinata) {
        const QStringList righePrima = sql;
        const bool ordinataPrima = q.Ordinata;
        // Without this cut, ordering a second time would append another ORDER BY after the first.
        QStringList righe = q.Ordinata ? query::SenzaOrdinamento(righePrima) : righePrima;
        if (chiave)
            righe << query::RigheOrdinamento(query::ColonneChiave(q.CodiciRaggruppa, risposta),
                                             QualcheDecrescente(q.CodiciRaggruppa, risposta));
        try {
            // A local query has no such trial: a bad statement shows up in Open, and the handler
            // below recovers from it.
            if (archivio)
                VerificaIstruzione(*archivio, righe);
            risposta.Close();
            sql = righe;
            risposta.Open();
            // Set after Open has succeeded, so the flag matches the statement actually open; it
            // becomes false when the key was emptied.
            q.Ordinata = chiave;
        } catch (const std::exception& e) {
            ShowMessage(MsgType::Error, kVerificaSintassi + QLatin1Char('\r') + ErrorText(e),
                        MsgButtons::Ok, &f);
            q.CodiciRaggruppa = prima;
            q.Ordinata = ordinataPrima;
            // When the trial preparation failed, the lines are unchanged and the result is still
            // open, so it is left alone. Otherwise the old statement has to be opened again.
            if (sql != righePrima || !risposta.Active()) {
                try {
                    risposta.Close();
                    sql = righePrima;
                    risposta.Open();
                } catch (const std::exception&) {
                    // The statement that was shown cannot be read again: the result stays
                    // closed, and the message above says why.
                }
            }
        }
    }
    RipristinaAspetto(f);
}
