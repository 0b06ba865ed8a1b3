/*
 * Lets the user add a table to a query model, joined to the fields already there. One dialog lists
 * the database's tables; the other takes the chosen name and, through the text change of its
 * read-only edit, checks it, reads its fields and opens the join part. The links and the chosen
 * fields live only in the two grids and are read back from the cells when the user confirms. The
 * work is done on the dialog's own model, which replaces the caller's only after a successful
 * confirmation. Going back from the join part returns to the choice of the table without closing
 * the dialog.
 */
#include "AggiungiTabellaForm.h"

#include "Colori.h"

#include "DefinizioniTabella.h"
#include "DialoghiQuery.h"

#include "FormHelpers.h"
#include "IBX.h"
#include "MessageBox.h"
#include "RQXTGrid.h"

#include <QBrush>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Columns of GridCampi: the field name and its mark, whose text "1" or "0" is the only record of
// the choice.
constexpr int kColonnaNome = 0;
constexpr int kColonnaMarca = 1;

QPushButton* NuovoPulsante(QWidget* parent, const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo, parent);
    b->setObjectName(QLatin1String(nome));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that the user did not mean.
    b->setAutoDefault(false);
    return b;
}

QListWidget* NuovaLista(QWidget* parent, const char* nome) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QLatin1String(nome));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}

QTableWidget* NuovaTabella(QWidget* parent, const char* nome, const QStringList& titoli) {
    auto* t = new QTableWidget(0, int(titoli.size()), parent);
    t->setObjectName(QLatin1String(nome));
    t->setHorizontalHeaderLabels(titoli);
    t->verticalHeader()->hide();
    // The cells are later read back as field names and marks, so the user must not be able to type
    // in them.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// A field of the model that a link may start from: a field row, shown or not.
bool CampoCollegabile(const query::TRigaQuery& r) {
    return r.Mostra == 0 || r.Mostra == 1;
}

} // namespace

namespace query {

// The names of the user's tables in alphabetical order, without views and system tables. A null
// database gives an empty list; errors of the query are left to the caller.
QStringList TabelleUtente(TIBDatabase* database, TIBTransaction* transazione) {
    QStringList tabelle;
    if (!database)
        return tabelle;
    TIBSQL q;
    q.Database = database;
    q.Transaction = transazione;
    // The text holds no parameters, so it need not be searched for any.
    q.ParamCheck = false;
    // A relation with a view BLR is a view. The system flag may be null, which COALESCE counts as
    // 0, a user table.
    q.SQL = {QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"),
             QStringLiteral("WHERE RDB$VIEW_BLR IS NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0"),
             QStringLiteral("ORDER BY RDB$RELATION_NAME")};
    // Firebird pads these fixed-length names with blanks; untrimmed, they would not match the
    // names used elsewhere.
    for (q.ExecQuery(); !q.Eof(); q.Next())
        tabelle << q.Value(0).toString().trimmed();
    return tabelle;
}

bool ChiediTabellaDaAggiungere(QWidget* parent, TModello& modello, TIBDatabase* database,
                               TIBTransaction* transazione, const QString& ditta) {
    TIBAggForm f(modello, database, transazione, ditta, parent);
    // The result code is not needed: Riportata becomes true only when the table has really been
    // added, so every other way out leaves the caller's model untouched.
    ShowModal(&f);
    if (!f.Riportata)
        return false;
    modello = f.Modello;
    return true;
}

} // namespace query

// ---------------------------------------------------------------------------------------------

TListTabForm::TListTabForm(const QStringList& tabelle, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ListTabForm"));
    setWindowTitle(QStringLiteral("Scelta tabella"));
    setFont(query::CarattereDialogo(parent));
    ListTabelle = NuovaLista(this, "ListTabelle");
    ListTabelle->addItems(tabelle);
    ButtonApri = NuovoPulsante(this, "ButtonApri", QStringLiteral("Apri"));
    // Enter opens the highlighted table, although the helper has turned off auto-default for both
    // buttons.
    ButtonApri->setDefault(true);
    ButtonAnnulla = NuovoPulsante(this, "ButtonAnnulla", QStringLiteral("Annulla"));
    // With no table selected the click does nothing and the list stays open, so an accepted dialog
    // has a choice to give.
    connect(ButtonApri, &QPushButton::clicked, this, [this] {
        if (!TabellaScelta().isEmpty())
            accept();
    });
    // The caller compares the result with Accepted alone, so this code counts as a refusal just as
    // Escape does.
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { done(2); });
    // Made current first, because TabellaScelta() reads the current item and not the one that was
    // double-clicked.
    connect(ListTabelle, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
        ListTabelle->setCurrentItem(i);
        accept();
    });

    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch(1);
    pulsanti->addWidget(ButtonApri);
    pulsanti->addWidget(ButtonAnnulla);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListTabelle, 1);
    layout->addLayout(pulsanti);
    resize(300, 380);
}

// The current item alone is not enough: a list can have a current row that is not selected. An
// empty string means that nothing is chosen, and the caller must check for it.
QString TListTabForm::TabellaScelta() const {
    const QListWidgetItem* i = ListTabelle->currentItem();
    return i && i->isSelected() ? i->text() : QString();
}

// Builds both stages of the dialog at once and leaves the join part hidden. The model is taken
// into the dialog's own member, so nothing done here reaches the caller's before it is copied
// back. The database and the transaction are only pointed to and must outlive the dialog.
TIBAggForm::TIBAggForm(const query::TModello& modello, TIBDatabase* database,
                       TIBTransaction* transazione, const QString& ditta, QWidget* parent)
    : QDialog(parent), Modello(modello), database_(database), transazione_(transazione) {
    setObjectName(QStringLiteral("IBAggForm"));
    setWindowTitle(QStringLiteral("Aggiungi tabella - Ditta: ") + ditta);
    setFont(query::CarattereDialogo(parent));

    // The small dialog: the choice of the table.
    ButtonTabellaDaAggiungere =
        NuovoPulsante(this, "ButtonTabellaDaAggiungere", QStringLiteral("Tabella da aggiungere"));
    EditTabella = new QLineEdit(this);
    EditTabella->setObjectName(QStringLiteral("EditTabella"));
    EditTabella->setReadOnly(true);
    EditTabella->setMinimumWidth(220);
    ButtonChiudi = NuovoPulsante(this, "ButtonChiudi", QStringLiteral("Ch&iudi"));

    // The join part.
    PanelJoin = new QWidget(this);
    PanelJoin->setObjectName(QStringLiteral("PanelJoin"));
    auto* impostazione = new QGroupBox(QStringLiteral("Impostazione Join"), PanelJoin);
    impostazione->setObjectName(QStringLiteral("GroupImpostazioneJoin"));
    ListCampiPrincipale = NuovaLista(impostazione, "ListCampiPrincipale");
    ListCampiCollegata = NuovaLista(impostazione, "ListCampiCollegata");
    ButtonAggiungiCollegamento = NuovoPulsante(impostazione, "ButtonAggiungiCollegamento",
                                               QStringLiteral("Aggiungi alla tabella"));
    GridCollegamenti = NuovaTabella(impostazione, "GridCollegamenti",
                                    {QStringLiteral("NomeCampo1"), QStringLiteral("NomeCampo2")});
    GridCollegamenti->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Both name columns of the links get this width, and so does the name column of the fields; it
    // follows the font set above, so setFont() has to come first.
    const int larghezza = fontMetrics().averageCharWidth() * kLarghezzaCollegamento + 8;
    GridCollegamenti->setColumnWidth(kColonnaPrincipale, larghezza);
    GridCollegamenti->setColumnWidth(kColonnaCollegata, larghezza);
    GridCollegamenti->setMinimumWidth(2 * larghezza + 24);
    ButtonAzzeraCollegamenti = NuovoPulsante(impostazione, "ButtonAzzeraCollegamenti",
                                             QStringLiteral("Azzera collegamenti"));
    GridCampi = NuovaTabella(PanelJoin, "GridCampi", {QStringLiteral("NomeCampo"), "M"});
    GridCampi->setSelectionMode(QAbstractItemView::NoSelection); // the marks show the choice
    GridCampi->setColumnWidth(kColonnaNome, larghezza);
    GridCampi->setColumnWidth(kColonnaMarca, fontMetrics().averageCharWidth() * 3 + 8);
    // The table has the keyboard focus and would get F3 itself; the filter lets this dialog see
    // the key first.
    GridCampi->installEventFilter(this);
    ButtonSelezionaTutto =
        NuovoPulsante(PanelJoin, "ButtonSelezionaTutto", QStringLiteral("&Seleziona Tutto"));
    ButtonDeselezionaTutto =
        NuovoPulsante(PanelJoin, "ButtonDeselezionaTutto", QStringLiteral("&Deseleziona Tutto"));
    // The order of these items is a contract with ModoJoin(), which maps the index 0, 1 or 2 to a
    // join mode. Moving an item means changing both places.
    RadioModalitaJoin =
        new TRadioGroup(QStringLiteral("Modalità Join"),
                        {QStringLiteral("Left"), QStringLiteral("Right (con buchi)"),
                         QStringLiteral("Left (con condizioni prima)")},
                        1, PanelJoin);
    RadioModalitaJoin->setObjectName(QStringLiteral("RadioModalitaJoin"));
    RadioModalitaJoin->SetItems(RadioModalitaJoin->Items(), 1); // the buttons take its name
    RadioModalitaJoin->SetItemIndex(0);
    LabelNota = new QLabel(
        QStringLiteral("Nota: nel terzo caso le condizioni prima possono filtrare vari record in "
                       "tabella2, aumentando il numero buchi finale sui campi provenienti da "
                       "tabella2"),
        PanelJoin);
    LabelNota->setObjectName(QStringLiteral("LabelNota"));
    LabelNota->setWordWrap(true);
    ButtonRiporta = NuovoPulsante(PanelJoin, "ButtonRiporta", QStringLiteral("&Riporta"));
    ButtonAnnulla = NuovoPulsante(PanelJoin, "ButtonAnnulla", QStringLiteral("&Annulla"));

    connect(ButtonTabellaDaAggiungere, &QPushButton::clicked, this, [this] { ScegliTabella(); });
    // This signal drives the second stage: setText() in ScegliTabella() ends up in
    // TabellaCambiata(). Choosing the name already shown emits nothing, so the links and marks
    // made so far stay as they are.
    connect(EditTabella, &QLineEdit::textChanged, this,
            [this](const QString& t) { TabellaCambiata(t); });
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { done(2); });
    connect(ButtonAggiungiCollegamento, &QPushButton::clicked, this,
            [this] { AggiungiCollegamento(); });
    connect(ButtonAzzeraCollegamenti, &QPushButton::clicked, this,
            [this] { AzzeraCollegamenti(); });
    connect(GridCampi, &QTableWidget::cellDoubleClicked, this,
            [this](int riga, int) { InvertiCampo(riga); });
    connect(ButtonSelezionaTutto, &QPushButton::clicked, this, [this] { SelezionaCampi(true); });
    connect(ButtonDeselezionaTutto, &QPushButton::clicked, this, [this] { SelezionaCampi(false); });
    connect(ButtonRiporta, &QPushButton::clicked, this, [this] { Riporta(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { Annulla(); });

    auto* liste = new QGridLayout;
    liste->addWidget(new QLabel(QStringLiteral("Campi tabella principale"), impostazione), 0, 0);
    liste->addWidget(new QLabel(QStringLiteral("Campi tabella collegata"), impostazione), 0, 1);
    liste->addWidget(ListCampiPrincipale, 1, 0);
    liste->addWidget(ListCampiCollegata, 1, 1);
    auto* collegamenti = new QVBoxLayout;
    collegamenti->addWidget(ButtonAggiungiCollegamento);
    collegamenti->addWidget(GridCollegamenti, 1);
    collegamenti->addWidget(ButtonAzzeraCollegamenti);
    auto* join = new QHBoxLayout(impostazione);
    join->addLayout(liste, 1);
    join->addLayout(collegamenti);

    auto* selezione = new QVBoxLayout;
    selezione->addWidget(ButtonSelezionaTutto);
    selezione->addWidget(ButtonDeselezionaTutto);
    selezione->addStretch(1);
    auto* campi = new QGridLayout;
    campi->addWidget(new QLabel(QStringLiteral("Campi da riportare:"), PanelJoin), 0, 0);
    campi->addWidget(GridCampi, 1, 0);
    campi->addLayout(selezione, 1, 1);
    auto* modo = new QVBoxLayout;
    modo->addWidget(RadioModalitaJoin);
    modo->addWidget(LabelNota);
    modo->addStretch(1);
    campi->addLayout(modo, 1, 2);
    auto* pulsantiJoin = new QHBoxLayout;
    pulsantiJoin->addStretch(1);
    pulsantiJoin->addWidget(ButtonRiporta);
    pulsantiJoin->addWidget(ButtonAnnulla);
    auto* pannello = new QVBoxLayout(PanelJoin);
    pannello->setContentsMargins(0, 0, 0, 0);
    pannello->addWidget(impostazione);
    pannello->addLayout(campi);
    pannello->addLayout(pulsantiJoin);

    auto* scelta = new QHBoxLayout;
    scelta->addWidget(ButtonTabellaDaAggiungere);
    scelta->addWidget(EditTabella, 1);
    scelta->addStretch(1);
    scelta->addWidget(ButtonChiudi);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(scelta);
    layout->addWidget(PanelJoin);
    layout->setSizeConstraint(QLayout::SetFixedSize); // hiding the join part shrinks the dialog
    MostraJoin(false);
}

// Only puts the chosen name in the edit; the check and the loading of the fields follow from its
// text change. A failed read, a closed list or an empty choice leaves the edit as it was.
void TIBAggForm::ScegliTabella() {
    QStringList tabelle;
    try {
        // The list is read afresh at each click, so a table created in the meantime can be chosen.
        tabelle = query::TabelleUtente(database_, transazione_);
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile leggere l'elenco delle tabelle") +
                        QLatin1Char('\r') + ErrorText(e),
                    MsgButtons::Ok, this);
        return;
    }
    TListTabForm lista(tabelle, this);
    if (ShowModal(&lista) != QDialog::Accepted)
        return;
    const QString scelta = lista.TabellaScelta();
    if (!scelta.isEmpty())
        EditTabella->setText(scelta);
}

// Checks the new name and, when it is accepted, fills the lists and shows the join part. Both
// checks come before any list is touched. Clearing the edit on a refusal calls this method again
// with an empty text, which the first test stops.
void TIBAggForm::TabellaCambiata(const QString& tabella) {
    if (tabella.isEmpty())
        return;
    const QString presente = query::ControllaTabellaDaAggiungere(Modello, tabella);
    if (!presente.isEmpty()) {
        ShowMessage(MsgType::Warning, presente, MsgButtons::Ok, this);
        EditTabella->clear();
        return;
    }
    // The table's fields, read on the builder's connection: none when it cannot be opened (it
    // may have been dropped since the list was read).
    const auto definizioni = query::DefinizioniSuConnessione(database_, transazione_)(tabella);
    if (definizioni.empty()) {
        ShowMessage(MsgType::Error,
                    QStringLiteral("Impossibile aprire la tabella ") + tabella +
                        QStringLiteral(": potrebbe essere stata eliminata da un altro utente."),
                    MsgButtons::Ok, this);
        EditTabella->clear();
        return;
    }
    // Filled from the model and not from the database: the new table can be linked to fields of
    // any table that the model already holds, as long as CampoCollegabile() admits the row.
    ListCampiPrincipale->clear();
    for (const query::TRigaQuery& r : Modello)
        if (CampoCollegabile(r))
            ListCampiPrincipale->addItem(r.Nome);
    ListCampiCollegata->clear();
    GridCampi->setRowCount(0);
    // Links to the fields of another table mean nothing for this one.
    GridCollegamenti->setRowCount(0);
    for (const auto& [campo, tipo] : definizioni) {
        ListCampiCollegata->addItem(campo);
        const int riga = GridCampi->rowCount();
        GridCampi->insertRow(riga);
        GridCampi->setItem(riga, kColonnaNome, new QTableWidgetItem(campo));
        // Both cells must exist before MarcaCampo() is called, since it uses them without a null
        // test. The same holds for CampiScelti(), which reads each row.
        GridCampi->setItem(riga, kColonnaMarca, new QTableWidgetItem);
        MarcaCampo(riga, false);
    }
    MostraJoin(true);
}

// Links the current field of each list, and does nothing when either list has none. Only an
// identical pair is refused: after A-X, a second A-X is ignored while A-Y is added, so a join can
// rest on several conditions.
void TIBAggForm::AggiungiCollegamento() {
    const QListWidgetItem* principale = ListCampiPrincipale->currentItem();
    const QListWidgetItem* collegato = ListCampiCollegata->currentItem();
    if (!principale || !collegato)
        return;
    for (const query::TCollegamento& c : Collegamenti())
        if (c.Principale == principale->text() && c.Collegato == collegato->text())
            return;
    const int riga = GridCollegamenti->rowCount();
    GridCollegamenti->insertRow(riga);
    // Shown 27 characters wide; a longer name is kept whole, since a cut one would name a field
    // that does not exist.
    GridCollegamenti->setItem(riga, kColonnaPrincipale, new QTableWidgetItem(principale->text()));
    GridCollegamenti->setItem(riga, kColonnaCollegata, new QTableWidgetItem(collegato->text()));
}

void TIBAggForm::AzzeraCollegamenti() {
    // Only an explicit Yes empties the grid; closing the question counts as No.
    if (ShowMessage(MsgType::Confirmation, QStringLiteral("Azzero i collegamenti presenti?"),
                    MsgButtons::YesNo, this) == MsgResult::Yes)
        GridCollegamenti->setRowCount(0);
}

void TIBAggForm::InvertiCampo(int riga) {
    // With no current cell the row is -1, for which item() gives null, so F3 on a grid without a
    // current row changes nothing.
    const QTableWidgetItem* marca = GridCampi->item(riga, kColonnaMarca);
    if (marca)
        MarcaCampo(riga, marca->text() != QLatin1String("1"));
}

void TIBAggForm::SelezionaCampi(bool seleziona) {
    for (int r = 0; r < GridCampi->rowCount(); ++r)
        MarcaCampo(r, seleziona);
}

// Sets the mark of one row and its colours. The row must exist with both its cells filled.
void TIBAggForm::MarcaCampo(int riga, bool marcato) {
    // Chosen fields are painted as the model paints its shown fields: on the colour of the
    // desktop background.
    const QBrush sfondo = marcato ? QBrush(ColoreQt(clBackground)) : QBrush();
    // Black goes with the fixed background of a chosen field; an empty brush gives the cell back
    // the colours of the view's palette.
    const QBrush testo = marcato ? QBrush(Qt::black) : QBrush();
    // InvertiCampo() and CampiScelti() compare with this exact text, so the two values must change
    // together with them.
    GridCampi->item(riga, kColonnaMarca)->setText(marcato ? QStringLiteral("1") : "0");
    for (int c : {kColonnaNome, kColonnaMarca}) {
        GridCampi->item(riga, c)->setBackground(sfondo);
        GridCampi->item(riga, c)->setForeground(testo);
    }
}

// Hands the table, the links, the chosen fields and the mode to the model. A refusal comes back as
// a text to show, and the dialog stays open with the user's choices so that they can be corrected.
void TIBAggForm::Riporta() {
    const QString rifiuto = query::AggiungiTabella(Modello, EditTabella->text(), Collegamenti(),
                                                   CampiScelti(), ModoJoin());
    if (!rifiuto.isEmpty()) {
        ShowMessage(MsgType::Warning, rifiuto, MsgButtons::Ok, this);
        return;
    }
    // Set before closing, since it is what ChiediTabellaDaAggiungere() looks at to copy the model
    // back.
    Riportata = true;
    accept();
}

// Returns to the first stage with the dialog still open. Emptying the edit matters beyond its
// look: the same table can then be chosen again, because its name is once more a change of text.
void TIBAggForm::Annulla() {
    EditTabella->clear();
    ListCampiPrincipale->clear();
    ListCampiCollegata->clear();
    GridCollegamenti->setRowCount(0);
    GridCampi->setRowCount(0);
    RadioModalitaJoin->SetItemIndex(0);
    MostraJoin(false);
}

// The links in the order of the grid's rows. Each row was given both cells when it was added, so
// item() is not null here.
std::vector<query::TCollegamento> TIBAggForm::Collegamenti() const {
    std::vector<query::TCollegamento> l;
    for (int r = 0; r < GridCollegamenti->rowCount(); ++r)
        l.push_back({GridCollegamenti->item(r, kColonnaPrincipale)->text(),
                     GridCollegamenti->item(r, kColonnaCollegata)->text()});
    return l;
}

// The names of the marked fields in grid order: rows A "1", B "0", C "1" give A and C. With no
// mark the list is empty, and AggiungiTabella() receives it as such.
QStringList TIBAggForm::CampiScelti() const {
    QStringList campi;
    for (int r = 0; r < GridCampi->rowCount(); ++r)
        if (GridCampi->item(r, kColonnaMarca)->text() == QLatin1String("1"))
            campi << GridCampi->item(r, kColonnaNome)->text();
    return campi;
}

query::TModoJoin TIBAggForm::ModoJoin() const {
    switch (RadioModalitaJoin->ItemIndex()) {
    case 1:
        return query::TModoJoin::Right;
    case 2:
        return query::TModoJoin::LeftConCondizioniPrima;
    // Takes index 0 and any index without a mode of its own, so a mode always comes back.
    default:
        return query::TModoJoin::Left;
    }
}

// F3 on the grid does the same as a double click on the current row. Returning true keeps the key
// from the table; everything else goes on to QDialog's own filter.
bool TIBAggForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GridCampi && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
        InvertiCampo(GridCampi->currentRow());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TIBAggForm::MostraJoin(bool mostra) {
    PanelJoin->setVisible(mostra);
    // Needed after the visibility change, so that the dialog takes the size of what is now shown.
    adjustSize();
}
