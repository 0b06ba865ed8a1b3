/*
 * Shows a filtered list of one table and keeps the text of the chosen row's return column. After
 * the first opening, searches go through Riapri, which copies the box texts to applicati_ and
 * reopens the query; the query's BeforeOpen hook then calls PreparaSql, which builds the statement
 * from those copies. The constructor builds the widgets, and Apri has to follow before the window
 * is shown. The context is kept as a pointer and must outlive the window. Closing ends in done,
 * which saves the layouts and closes the query.
 */
#include "QXTRicercheForm.h"

#include "FormHelpers.h"
#include "Formats.h"
#include "IBX.h"
#include "MessageBox.h"
#include "Posizioni.h"
#include "QXTGrid.h"
#include "RicercheSql.h"
#include "TabX.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ortisf {

namespace {

bool Testuale(TFieldType tipo) {
    return tipo == TFieldType::ftString || tipo == TFieldType::ftMemo;
}

QString SenzaSpaziFinali(const QString& s) {
    // Only the blank counts, not tabs or line ends: "AB  " becomes "AB". Uguale applies this to
    // both sides, so that the padding of a fixed-length column does not hide a match.
    int n = int(s.size());
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// The start value as a value of the column: the text itself for text columns; invalid when the
// column cannot hold it.
QVariant ValorePosizione(TFieldType tipo, const QString& testo) {
    // A text that is too long or has a character outside Windows-1252 is refused before any
    // statement runs with it, and Posiziona then leaves the list as opened.
    if (Testuale(tipo))
        return testo.size() <= kLunghezzaMassimaTesto &&
                       formats::FirstNonWin1252Character(testo).isEmpty()
                   ? QVariant(testo)
                   : QVariant();
    if (tipo == TFieldType::ftDateTime) {
        if (const auto t = formats::TryStrToDateTime(testo.trimmed()))
            return *t;
        return {};
    }
    return ValorePerTipo(tipo, testo);
}

bool Uguale(TFieldType tipo, const QVariant& riga, const QVariant& valore) {
    // A null matches nothing; without this test it would convert to 0 and equal a start value of
    // 0.
    if (riga.isNull() || !riga.isValid())
        return false;
    switch (tipo) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
        return SenzaSpaziFinali(riga.toString()) == SenzaSpaziFinali(valore.toString());
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
        return riga.toLongLong() == valore.toLongLong();
    case TFieldType::ftFloat:
        return riga.toDouble() == valore.toDouble();
    case TFieldType::ftBCD: {
        // Decimals are compared exactly when both sides convert, since a fraction such as 0.1 has
        // no exact double; doubles are the fallback.
        const auto a = formats::DecimalOf(riga), b = formats::DecimalOf(valore);
        return a && b ? *a == *b : riga.toDouble() == valore.toDouble();
    }
    case TFieldType::ftDate:
        return riga.toDate() == valore.toDate();
    case TFieldType::ftTime:
        return riga.toTime() == valore.toTime();
    case TFieldType::ftDateTime:
        return riga.toDateTime() == valore.toDateTime();
    default:
        return riga.toString() == valore.toString();
    }
}

} // namespace

template <class F> void TQXTRicercheForm::Protetto(F&& azione) {
    // Wraps work started by the event loop or by closing, because an exception must not travel
    // through Qt's event handling. Apri stays outside it, so its errors reach the caller.
    try {
        azione();
    } catch (const std::exception& e) {
        ShowMessage(MsgType::Error, QStringLiteral("Errore nella ricerca\r") + ErrorText(e),
                    MsgButtons::Ok, this);
    }
}

TQXTRicercheForm::TQXTRicercheForm(TTabXForm* contesto, const Comando& comando,
                                   const NomiVerificati& nomi, QWidget* parent)
    : QDialog(parent), contesto_(contesto), comando_(comando), nomi_(nomi) {
    setObjectName(QStringLiteral("QXTRicercheForm"));
    QString titolo = QStringLiteral("Ricerca su ") + nomi_.tabella;
    if (!contesto_->Ditta.isEmpty())
        titolo += QStringLiteral(" - ") + contesto_->Ditta;
    setWindowTitle(titolo);
    resize(760, 480);

    auto* principale = new QVBoxLayout(this);
    auto* caselle = new QGridLayout;
    // One index ties together the command's field, its stored column name, the box and the applied
    // text, so these lists must keep the same length and order. The applied text starts empty like
    // the box, so a new window has nothing waiting to be searched.
    for (int i = 0; i < comando_.CampiRic.size(); ++i) {
        const QString colonna = nomi_.campiRic.value(i);
        const QString etichetta = comando_.CampiRic[i].Etichetta.isEmpty()
                                      ? comando_.CampiRic[i].Nome
                                      : comando_.CampiRic[i].Etichetta;
        auto* label = new QLabel(etichetta, this);
        label->setObjectName(QStringLiteral("LabelRicerca") + colonna);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("EditRicerca") + colonna);
        label->setBuddy(edit);
        caselle->addWidget(label, 0, i);
        caselle->addWidget(edit, 1, i);
        EditRicerca.append(edit);
        applicati_.append(QString());
    }
    principale->addLayout(caselle);

    GridRicerca = new TQXTGrid(this);
    GridRicerca->setObjectName(QStringLiteral("GridRicerca"));
    principale->addWidget(GridRicerca, 1);

    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("&OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonAnnulla = new QPushButton(QStringLiteral("&Annulla"), this);
    ButtonAnnulla->setObjectName(QStringLiteral("ButtonAnnulla"));
    // Enter is the window's: it searches or chooses, whichever button has the focus.
    for (QPushButton* b : {ButtonOk, ButtonAnnulla}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        pulsanti->addWidget(b);
    }
    principale->addLayout(pulsanti);

    QueryRicerca = new TIBQuery(this);
    QueryRicerca->setObjectName(QStringLiteral("QueryRicerca"));

    TimerRicerca = new QTimer(this);
    TimerRicerca->setObjectName(QStringLiteral("TimerRicerca"));
    // Each start begins the second anew: keys at 0 and 600 ms give one search at 1600 ms.
    TimerRicerca->setSingleShot(true);
    TimerRicerca->setInterval(1000);

    // The text may be back to what was last searched when the time is up, for example after a
    // letter typed and deleted; the list is then not reopened.
    connect(TimerRicerca, &QTimer::timeout, this, [this] {
        if (RicercaInAttesa())
            Protetto([&] { Cerca(); });
    });
    for (QLineEdit* e : EditRicerca) {
        // textEdited is sent for the user's typing and not for setText, so the text that Posiziona
        // puts in a box starts no countdown.
        connect(e, &QLineEdit::textEdited, TimerRicerca, qOverload<>(&QTimer::start));
        e->installEventFilter(this);
    }
    connect(GridRicerca, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid())
            Scegli();
    });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { Scegli(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, &QDialog::reject);
}

TQXTRicercheForm::~TQXTRicercheForm() {
    // The grid lets go of the query before the query goes.
    delete GridRicerca;
}

void TQXTRicercheForm::Apri() {
    // Centring comes first, because done later it would undo the restored position.
    CenterOnScreen(this);
    CaricaPosizioneFinestra(this, contesto_->NumUser, comando_.SituazioneForm,
                            contesto_->IBDatabase1, comando_.CodiceProgettoForm);

    QueryRicerca->SetDatabase(contesto_->IBDatabase1);
    QueryRicerca->SetTransaction(contesto_->IBTransaction1);
    // As a list host does: the statement is rebuilt before every opening, and the grid then
    // adds its ordering.
    QueryRicerca->BeforeOpen = [this](TDataSet*) { PreparaSql(); };
    GridRicerca->CodiceProgetto = comando_.CodiceProgetto;
    GridRicerca->Utente = contesto_->NumUser;
    GridRicerca->SetSituazione(comando_.SituazioneQXTGrid);
    GridRicerca->NomeTabellaGriglia = nomi_.tabella;
    GridRicerca->SetSorgenteDati(QueryRicerca);
    GridRicerca->TabellaPiccola = nomi_.piccola;
    GridRicerca->CampiIndicizzati = nomi_.indicizzati.join(QLatin1Char(';'));
    GridRicerca->DirectoryBase = contesto_->GetV(QStringLiteral("BinDir"));
    GridRicerca->Ditta = contesto_->Ditta;
    // The hook and the grid have to be in place by now. The column kinds are known only once the
    // query is open, and PreparaSql uses them from the next opening on.
    QueryRicerca->Open();
    for (const TFieldDef& d : QueryRicerca->FieldDefs())
        tipi_.insert(d.Name, d.DataType);

    if (TField* f = nomi_.focus.isEmpty() ? nullptr : QueryRicerca->FindField(nomi_.focus))
        GridRicerca->SetSelectedIndex(f->Index());
    // The grid gets the keyboard unless the focus column has a box; if several boxes search that
    // column, the last one wins.
    QWidget* fuoco = GridRicerca;
    for (int i = 0; i < EditRicerca.size(); ++i)
        if (!nomi_.focus.isEmpty() && nomi_.campiRic.value(i) == nomi_.focus)
            fuoco = EditRicerca[i];
    fuoco->setFocus();

    // Comes last, because it needs the open query, and tipi_ filled in case it has to reopen the
    // list.
    if (comando_.HaPosizione())
        Posiziona();
}

void TQXTRicercheForm::PreparaSql() {
    std::vector<Filtro> filtri;
    // Before the first opening no box has been searched yet and no kind is needed.
    const auto tipo = [&](const QString& colonna) {
        return tipi_.value(colonna, TFieldType::ftString);
    };
    // Reads applicati_ and not the boxes, so an opening that does not come from Riapri repeats the
    // last search and takes in no half-typed text.
    for (int i = 0; i < EditRicerca.size(); ++i)
        filtri.push_back({nomi_.campiRic.value(i), tipo(nomi_.campiRic.value(i)), applicati_[i]});
    if (filtroPosizione_)
        filtri.push_back({nomi_.posizione, tipo(nomi_.posizione), comando_.ValorePosizione, true});
    const Condizioni c = CondizioniRicerca(filtri);
    // The statement is assigned before the values, which are bound to its parameters by name. The
    // grid receives it in SQLIniziale still without its ordering.
    QueryRicerca->SQL = SqlLista(nomi_.tabella, c.righe);
    GridRicerca->SQLIniziale = QueryRicerca->SQL;
    for (const auto& [nome, valore] : c.parametri)
        QueryRicerca->Params().Set(nome, valore);
}

bool TQXTRicercheForm::RicercaInAttesa() const {
    // Texts are compared as typed, blanks included: with "ROS" applied, "ROSS" is pending, and
    // going back to "ROS" is not.
    for (int i = 0; i < EditRicerca.size(); ++i)
        if (EditRicerca[i]->text() != applicati_[i])
            return true;
    return false;
}

void TQXTRicercheForm::Riapri() {
    // Stopped first, so that a countdown still running does not search the same texts again.
    TimerRicerca->stop();
    // Has to precede Open, whose hook builds the statement from these copies.
    for (int i = 0; i < EditRicerca.size(); ++i)
        applicati_[i] = EditRicerca[i]->text();
    // The user's changes to the columns are kept before the list closes.
    GridRicerca->MemorizzaAspettoGriglia();
    QueryRicerca->Close();
    QueryRicerca->Open();
}

void TQXTRicercheForm::Cerca() {
    // A text that the archive cannot hold is searched in no box: the list stays as it was.
    for (QLineEdit* e : EditRicerca) {
        if (!BoxArchiveCanHold(e)) {
            // The next attempt then comes with the next key typed or with Enter.
            TimerRicerca->stop();
            return;
        }
    }
    // The user's search takes the place of the start position's.
    filtroPosizione_ = false;
    Riapri();
}

void TQXTRicercheForm::Posiziona() {
    // Works in steps: ask the server whether the row exists, look for it in the list as opened,
    // and only then narrow the list and look again. A missing column or a value the column cannot
    // hold ends it with the list untouched.
    TField* campo = QueryRicerca->FindField(nomi_.posizione);
    if (!campo)
        return;
    const QVariant valore = ValorePosizione(campo->DataType(), comando_.ValorePosizione);
    if (!valore.isValid())
        return;
    {
        // A value that no row has positions nowhere, and is not looked for through the list.
        TIBSQL esiste;
        esiste.Database = contesto_->IBDatabase1;
        esiste.Transaction = contesto_->IBTransaction1;
        esiste.SQL = SqlEsisteRiga(nomi_.tabella, nomi_.posizione,
                                   Testuale(campo->DataType()) ? valore.toString().size() : -1);
        esiste.Params().Set(QStringLiteral("VALORE"), valore);
        esiste.ExecQuery();
        const bool trovata = !esiste.Eof();
        esiste.Close();
        if (!trovata)
            return;
    }
    if (TrovaRiga(campo, valore))
        return;
    // The row lies beyond the rows worth fetching in the list's order. The list is narrowed
    // instead: by the search of the column, shown in its box, when the column is a search field
    // (the user clears the box to see every row), else by the value itself until the user
    // searches.
    const int i = nomi_.campiRic.indexOf(nomi_.posizione);
    // Riapri copies this text to applicati_, so the box does not count as pending and Enter in it
    // chooses the row.
    if (i >= 0)
        EditRicerca[i]->setText(comando_.ValorePosizione);
    else
        filtroPosizione_ = true;
    // Calls Riapri and not Cerca, which would clear filtroPosizione_ and lose the narrowing just
    // set.
    Riapri();
    // The field is asked for again because campo was obtained before the query was closed and
    // reopened.
    if (TField* f = QueryRicerca->FindField(nomi_.posizione))
        TrovaRiga(f, valore);
}

bool TQXTRicercheForm::TrovaRiga(TField* campo, const QVariant& valore) {
    const int colonna = campo->FieldNo();
    const TFieldType tipo = campo->DataType();
    for (int r = 0; r < kRigheMassime; ++r) {
        // Fetches only as far as row r, so a match near the top does not load the rest of the
        // list.
        while (r >= QueryRicerca->RecordCount())
            if (!QueryRicerca->FetchMore())
                return false;
        if (Uguale(tipo, QueryRicerca->RowValue(r, colonna), valore)) {
            // RowValue counts rows from 0 and SetRecNo from 1: a match at r = 4 makes record 5
            // current. Without a match the current row is not moved.
            QueryRicerca->SetRecNo(r + 1);
            return true;
        }
    }
    return false;
}

void TQXTRicercheForm::Scegli() {
    if (!QueryRicerca->Active() || QueryRicerca->IsEmpty())
        return;
    TField* f = QueryRicerca->FindField(nomi_.ritorno);
    // Read before accept, which runs done and closes the query. A return column that the query
    // lacks gives empty text, which Esegui's caller cannot tell from no choice.
    scelta_ = f ? f->AsString() : QString();
    accept();
}

void TQXTRicercheForm::done(int risultato) {
    // Choosing, giving up and closing the window all arrive here. The flag is set before the
    // saving, so a second call, even while an error message is open, does not save again.
    if (!chiusa_) {
        chiusa_ = true;
        Protetto([&] {
            // The query can be inactive after a reopening that failed; the column layout is then
            // not stored, but the window position still is.
            if (QueryRicerca->Active())
                GridRicerca->MemorizzaAspettoGriglia();
            SalvaPosizioneFinestra(this, contesto_->NumUser, comando_.SituazioneForm,
                                   contesto_->IBDatabase1, comando_.CodiceProgettoForm);
        });
        // Stands outside the guarded part, so it also runs when the saving failed.
        QueryRicerca->Close();
    }
    QDialog::done(risultato);
}

bool TQXTRicercheForm::eventFilter(QObject* oggetto, QEvent* evento) {
    auto* casella = qobject_cast<QLineEdit*>(oggetto);
    if (evento->type() == QEvent::KeyPress && casella && EditRicerca.contains(casella)) {
        switch (static_cast<QKeyEvent*>(evento)->key()) {
        // Enter is consumed here in both cases: passed on, it could reach keyPressEvent, and a
        // search would be followed at once by a choice.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A box searches what it holds; with nothing new to search, Enter chooses.
            if (RicercaInAttesa())
                Protetto([&] { Cerca(); });
            else
                Scegli();
            return true;
        // Being consumed, the key only moves the focus and does not also move the current row.
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            GridRicerca->setFocus();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(oggetto, evento);
}

void TQXTRicercheForm::keyPressEvent(QKeyEvent* event) {
    // Enter that the list or a button did not take chooses the current row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Scegli();
        // Accepted even when the list is empty and nothing was chosen, so the key goes no further.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQXTRicercheForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Apri set the current row while the window was still hidden and without its final layout, so
    // the scrolling waits until it is shown.
    GridRicerca->scrollTo(GridRicerca->currentIndex(), QAbstractItemView::PositionAtCenter);
}

} // namespace ortisf
