/*
 * Composes the SQL statement from the rows of the model, opens it on the archive and passes the
 * result through the procedural functions the composition asked for. EseguiInterrogazione is the
 * entry for a whole run: it reads the model into plain values, calls Interroga or the side-by-side
 * variant, and shows the error if one comes back. A procedural function leaves a local result that
 * takes the place of the archive's, so readers ask Risposta for the dataset to use. A new run must
 * drop that local result first.
 */
#include "IBFquer.h"

#include "DataSet.h"
#include "DefinizioniTabella.h"
#include "FormHelpers.h"
#include "IBX.h"
#include "LocalTables.h"
#include "MemoryData.h"
#include "MessageBox.h"
#include "Procedurali.h"
#include "QueryAffiancate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

const QString kVerificaSintassi =
    QStringLiteral("Si prega di verificare la sintassi delle condizioni o dei collegamenti");

TIBFQuerForm::TIBFQuerForm(TIBDatabase* database, TIBTransaction* transazione, QWidget* parent)
    : QDialog(parent), database_(database), transazione_(transazione) {
    setObjectName(QStringLiteral("IBFQuerForm"));
    setWindowTitle(QStringLiteral("Form di appoggio per funzioni query"));
    resize(560, 400);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ButtonOk = new QPushButton(QStringLiteral("Ok"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    auto* basso = new QHBoxLayout;
    basso->addStretch();
    basso->addWidget(ButtonOk);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    l->addLayout(basso);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // The memo's copy takes only the selected text, so everything is selected first.
        Memo1->selectAll();
        Memo1->copy();
        // The memo's copy reaches the clipboard through the application; set it as a whole too,
        // so a platform without a clipboard owner keeps the text.
        if (QClipboard* c = QGuiApplication::clipboard())
            c->setText(Memo1->toPlainText());
        accept();
    });
}

TIBFQuerForm::~TIBFQuerForm() {
    ChiudiRispostaLocale();
}

TDataSet* TIBFQuerForm::Risposta(TIBQuery& archivio) const {
    if (rispostaLocale_)
        return rispostaLocale_.get();
    return &archivio;
}

// The query on the local table is closed and destroyed before the table under it is removed. It
// can be called when there is no local result: both pointers are then null and nothing happens.
void TIBFQuerForm::ChiudiRispostaLocale() noexcept {
    try {
        if (rispostaLocale_)
            rispostaLocale_->Close();
    } catch (...) {
    }
    rispostaLocale_.reset();
    if (tabellaLocale_)
        EliminaTabellaAlternativa(*tabellaLocale_, nomeStandardLocale_);
    tabellaLocale_.reset();
}

void TIBFQuerForm::EseguiProcedurali(TIBQuery& risposta) {
    // The functions form a chain. With two of them, the first reads the archive's result and the
    // second reads the local result left by the first. If the second fails, the loop ends and the
    // first one's result stays in use.
    for (const QString& calcolo : UltimaComposizione.Procedurali) {
        const std::optional<query::TFunzioneProcedurale> f =
            query::LeggiFunzioneProcedurale(calcolo);
        if (!f)
            continue;
        // Looked up again at each turn, because ChiudiRispostaLocale below may destroy the very
        // dataset this reference names. It must not be used after that call.
        TDataSet& sorgente = *Risposta(risposta);
        // The last argument is the archive query only while the source is still that query; from
        // the second local step on it is null.
        query::TEsitoProcedurale esito = query::EseguiFunzioneProcedurale(
            *f, sorgente, DirectoryLavoro, &sorgente == &risposta ? &risposta : nullptr);
        if (esito.OrdineScartato)
            ShowMessage(MsgType::Error, query::kErroreOrdinamentoSommaProg, MsgButtons::Ok,
                        parentWidget());
        // A null result is the sign of failure; the local result of an earlier function has not
        // been touched yet.
        if (!esito.Risposta) {
            ShowMessage(MsgType::Error, esito.Errore, MsgButtons::Ok, parentWidget());
            return;
        }
        // The new table's result replaces the previous local one, whose table goes if it had an
        // alternative name.
        ChiudiRispostaLocale();
        rispostaLocale_ = std::move(esito.Risposta);
        tabellaLocale_ = std::move(esito.Tabella);
        nomeStandardLocale_ = esito.NomeStandard;
    }
}

int16_t TIBFQuerForm::CodiceRaggruppa(int campo) const {
    if (campo < 0 || campo >= kColonneRaggruppa)
        return 0;
    return CodiciRaggruppa[size_t(campo)];
}

void TIBFQuerForm::SetCodiceRaggruppa(int campo, int16_t codice) {
    if (campo >= 0 && campo < kColonneRaggruppa)
        CodiciRaggruppa[size_t(campo)] = codice;
}

int TIBFQuerForm::TipoRaggruppamentoCifre(int campo) const {
    return CodiceRaggruppa(campo) % 10;
}

// Replaces only the last digit: code 121 with type 2 becomes 121 - 1 + 2 = 122. The type must be a
// single digit, or it would carry into the digit before it. A column out of range reads 0 and the
// write is ignored.
void TIBFQuerForm::SetTipoRaggruppamentoCifre(int campo, int tipo) {
    const int16_t c = CodiceRaggruppa(campo);
    SetCodiceRaggruppa(campo, int16_t(c - c % 10 + tipo));
}

// Reads the rows by index, 0 to n - 1, without moving the current record. An inactive dataset
// gives an empty model, which EseguiInterrogazione treats as a failed run.
query::TModello TIBFQuerForm::LeggiModello(TRxMemoryData& modello) {
    query::TModello m;
    if (!modello.Active())
        return m;
    TField* numero = modello.FieldByName(QStringLiteral("Numero"));
    TField* nome = modello.FieldByName(QStringLiteral("Nome"));
    TField* mostra = modello.FieldByName(QStringLiteral("Mostra"));
    TField* condizione = modello.FieldByName(QStringLiteral("Condizione"));
    const int n = modello.RecordCount();
    m.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        m.push_back({int16_t(modello.RowValue(r, numero->FieldNo()).toInt()),
                     modello.RowText(r, nome->FieldNo()),
                     int16_t(modello.RowValue(r, mostra->FieldNo()).toInt()),
                     modello.RowText(r, condizione->FieldNo())});
    return m;
}

// Keeps nothing between calls: the definitions are read from the connection each time, unlike in
// Interroga, which holds them for one composition.
std::optional<TFieldType> TIBFQuerForm::DeterminaTipoCampo(const query::TModello& modello,
                                                           const QString& nome,
                                                           const QString& tabellaPrincipale) {
    return query::DeterminaTipoCampo(modello, nome, tabellaPrincipale,
                                     query::DefinizioniSuConnessione(database_, transazione_));
}

bool TIBFQuerForm::Interroga(const query::TModello& modello, int primo, int ultimo,
                             TIBQuery& risposta, const QString& tabellaPrincipale) {
    UltimoErrore.clear();
    // The field definitions of each table are read once per composition.
    std::map<QString, std::vector<std::pair<QString, TFieldType>>> lette;
    const query::DefinizioniTabella leggi =
        query::DefinizioniSuConnessione(database_, transazione_);
    // Ten fields of the same table cost one read, since the first lookup stores the table's list
    // in the map. The lambda refers to locals of this method, so it is valid only during this
    // call.
    const query::DefinizioniTabella definizioni = [&](const QString& tabella) {
        auto it = lette.find(tabella);
        if (it == lette.end())
            it = lette.emplace(tabella, leggi(tabella)).first;
        return it->second;
    };
    const query::TipoMemo memo = [&](const QString& campo) {
        const std::optional<TFieldType> t =
            query::DeterminaTipoCampo(modello, campo, tabellaPrincipale, definizioni);
        // A field whose type is not found counts as not being a memo.
        return t && (*t == TFieldType::ftMemo || *t == TFieldType::ftBlob);
    };
    UltimaComposizione = query::Componi(modello, primo, ultimo, tabellaPrincipale, memo);
    Ordinata = false;
    // Without this, Risposta would go on returning the local result of the previous run after the
    // new statement has opened.
    ChiudiRispostaLocale();
    risposta.Close();
    risposta.SetDatabase(database_);
    if (transazione_)
        risposta.SetTransaction(transazione_);
    // Set before the SQL is assigned, so that a colon inside a typed condition is not taken for a
    // query parameter.
    risposta.ParamCheck = false;
    risposta.SQL = UltimaComposizione.Righe;
    // When the statement is only to be copied, the caller reads it from the query's SQL, which is
    // ready here while the query stays closed.
    if (CopiaSQL)
        return true;
    try {
        risposta.Open();
    } catch (const std::exception& e) {
        UltimoErrore = ErrorText(e);
        return false;
    }
    // Needs the open result, so it comes after Open. A function that fails shows its own message
    // and the run still counts as good.
    if (!UltimaComposizione.Procedurali.isEmpty())
        EseguiProcedurali(risposta);
    return true;
}

bool TIBFQuerForm::EseguiInterrogazione(TRxMemoryData& modello, TIBQuery& risposta,
                                        const QString& tabellaPrincipale, bool affiancata) {
    const int riga = modello.RecNo();
    bool ok = false;
    try {
        // Posts an edit still pending in the model, so that LeggiModello sees what was typed.
        modello.CheckBrowseMode();
        const query::TModello m = LeggiModello(modello);
        // Side-by-side blocks are composed one by one and joined by UNION; like a plain run, the
        // run starts without order lines and without an augmented result.
        if (affiancata) {
            Ordinata = false;
            ChiudiRispostaLocale();
        }
        // An empty model composes nothing and gives false. A plain run covers rows 0 to size - 1
        // in one statement.
        ok = !m.empty() &&
             (affiancata ? InterrogaAffiancate(*this, m, risposta, tabellaPrincipale)
                         : Interroga(m, 0, int(m.size()) - 1, risposta, tabellaPrincipale));
    } catch (const std::exception& e) {
        UltimoErrore = ErrorText(e);
        ok = false;
    }
    // Record numbers start at 1. The row is restored only if the model is still open and still has
    // that many rows.
    if (riga > 0 && modello.Active() && riga <= modello.RecordCount())
        modello.SetRecNo(riga);
    // The server's own words follow, so the user sees which condition or link it refused.
    if (!ok)
        ShowMessage(MsgType::Error,
                    UltimoErrore.isEmpty() ? kVerificaSintassi
                                           : kVerificaSintassi + QLatin1Char('\r') + UltimoErrore,
                    MsgButtons::Ok, parentWidget());
    return ok;
}

// Turns NOME = 'A' into NOME = ''A'', so the statement can be pasted inside a quoted string. The
// lines are joined by line feeds; the 8 extra characters reserved only spare a reallocation for
// lines with few quotes.
QString TIBFQuerForm::RaddoppiaApici(const QStringList& righe) {
    QStringList fuori;
    fuori.reserve(righe.size());
    for (const QString& riga : righe) {
        QString r;
        r.reserve(riga.size() + 8);
        for (const QChar c : riga) {
            r += c;
            if (c == QLatin1Char('\''))
                r += c;
        }
        fuori << r;
    }
    return fuori.join(QLatin1Char('\n'));
}
