/*
 * Keeps several queries side by side in one model and runs them as a single UNION. The model is a
 * flat list of rows in which the Mostra code marks shown fields, block headers and block ends.
 * Adding a block copies the first one, removing takes the last one off, and InterrogaAffiancate
 * joins the statements of the blocks into one. The form versions post pending edits before reading
 * the model, then write the changed copy back and update QueryAffiancata.
 */
#include "QueryAffiancate.h"

#include "DataSet.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"
#include "MemoryData.h"
#include "MessageBox.h"

#include <QStringList>

#include <algorithm>

namespace query {

const QString kUnione = QStringLiteral("UNION");
const QString kSelezionareUnCampo = QStringLiteral("Selezionare almeno un campo da visualizzare!");
const QString kEliminoUltimaAffiancata = QStringLiteral("Elimino l'ultima query affiancata?");

namespace {

// Values of TRigaQuery::Mostra: 7 ends a block, 1 is a shown field, 6 is a shown field of the
// first block fixed by a union, 9 is the header before an added block.
constexpr int16_t kCodiceFine = 7;
constexpr int16_t kCodiceFisso = 6;
constexpr int16_t kCodiceMostrato = 1;
constexpr int16_t kCodiceIntestazione = 9;

int Fini(const TModello& m) {
    return int(std::count_if(m.begin(), m.end(),
                             [](const TRigaQuery& r) { return r.Mostra == kCodiceFine; }));
}

} // namespace

QString AggiungiUnioneQuery(TModello& m, const QString& tabellaPrincipale) {
    if (std::none_of(m.begin(), m.end(),
                     [](const TRigaQuery& r) { return r.Mostra == kCodiceMostrato; }))
        return kSelezionareUnCampo;
    // Taken before the fields are fixed, so the new block keeps the codes that the first one had
    // until now.
    const TModello copia = m;
    // Block 1's shown fields become fixed.
    for (TRigaQuery& r : m) {
        if (r.Mostra == kCodiceMostrato)
            r.Mostra = kCodiceFisso;
        if (r.Mostra == kCodiceFine)
            break;
    }
    // Numbering goes on from the last row. Rows 1 (shown) and 2 (end) become 1 (fixed), 2 (end), 3
    // (header), 4 (shown) and 5 (end, "UNION").
    int16_t numero = m.empty() ? int16_t(0) : m.back().Numero;
    m.push_back({++numero, tabellaPrincipale, kCodiceIntestazione, kUnione});
    // Block 1 as it was: its rows as they stand, up to its end row, which says "UNION".
    for (const TRigaQuery& r : copia) {
        TRigaQuery nuova = r;
        nuova.Numero = ++numero;
        if (r.Mostra == kCodiceFine) {
            nuova.Condizione = kUnione;
            m.push_back(nuova);
            break;
        }
        m.push_back(nuova);
    }
    return QString();
}

// Pairs are inclusive row indexes. Codes 6, 7, 9, 1, 7 give (0, 1) and (3, 4), with header 2 in
// neither. Without an end row the whole model is one block; an empty model gives none.
std::vector<std::pair<int, int>> BlocchiAffiancati(const TModello& m) {
    std::vector<std::pair<int, int>> blocchi;
    const int n = int(m.size());
    int inizio = 0;
    for (int i = 0; i < n; ++i) {
        if (m[size_t(i)].Mostra != kCodiceFine)
            continue;
        blocchi.emplace_back(inizio, i);
        inizio = i + 1;
        // The next block's header is no part of it.
        if (inizio < n && (m[size_t(inizio)].Mostra == 9 || m[size_t(inizio)].Mostra == 3))
            ++inizio;
        // The loop's own increment then resumes exactly at the start of the next block.
        i = inizio - 1;
    }
    if (blocchi.empty() && n > 0)
        blocchi.emplace_back(0, n - 1);
    return blocchi;
}

// Returns whether more than one block remains, not whether something was removed.
bool EliminaUltimaQueryAffiancata(TModello& m) {
    if (Fini(m) < 2)
        return false;
    // The end row of the last block, then its rows and its header back to the previous end row.
    for (auto it = m.end(); it != m.begin();) {
        --it;
        if (it->Mostra == kCodiceFine) {
            m.erase(it);
            break;
        }
    }
    // The previous end row stops the removal, so the block before stays whole.
    while (!m.empty() && m.back().Mostra != kCodiceFine)
        m.pop_back();
    if (Fini(m) > 1)
        return true;
    // One block is left, so its fixed fields become ordinary shown fields again.
    for (TRigaQuery& r : m)
        if (r.Mostra == kCodiceFisso)
            r.Mostra = kCodiceMostrato;
    return false;
}

} // namespace query

namespace {

// Must run before Modello() is read, so that no edit is still pending. A post that is aborted is
// cancelled; other exceptions go on to the caller.
void PostaModifiche(TIBLQueryForm& f) {
    try {
        f.TabIntTmp->CheckBrowseMode();
    } catch (const TDataSet::EAbort&) {
        f.TabIntTmp->Cancel();
    }
}

} // namespace

bool AggiungiUnioneQuery(TIBLQueryForm& f) {
    if (!f.QueryBloccata)
        return false;
    PostaModifiche(f);
    query::TModello m = f.Modello();
    const QString rifiuto = query::AggiungiUnioneQuery(m, f.TabellaPrincipale);
    if (!rifiuto.isEmpty()) {
        ShowMessage(MsgType::Warning, rifiuto, MsgButtons::Ok, &f);
        return false;
    }
    f.ImpostaModello(m); // the current row stays
    f.QueryAffiancata = true;
    return true;
}

bool EliminaUltimaQueryAffiancata(TIBLQueryForm& f) {
    if (!f.QueryAffiancata)
        return false;
    // Asked before pending edits are posted, so declining leaves an edit in progress as it is.
    if (ShowMessage(MsgType::Confirmation, query::kEliminoUltimaAffiancata, MsgButtons::OkCancel,
                    &f) != MsgResult::Ok)
        return false;
    PostaModifiche(f);
    query::TModello m = f.Modello();
    f.QueryAffiancata = query::EliminaUltimaQueryAffiancata(m);
    f.ImpostaModello(m);
    return true;
}

// Each block is run by itself first, and the lines it leaves in risposta.SQL are collected. The
// first block that fails ends the run.
bool InterrogaAffiancate(TIBFQuerForm& fq, const query::TModello& m, TIBQuery& risposta,
                         const QString& tabella) {
    QStringList unione;
    for (const auto& [primo, ultimo] : query::BlocchiAffiancati(m)) {
        // Interroga sets the result's connection up and opens the block's statement.
        if (!fq.Interroga(m, primo, ultimo, risposta, tabella))
            return false;
        if (!unione.isEmpty())
            unione << query::kUnione;
        unione << risposta.SQL;
    }
    risposta.Close();
    risposta.SQL = unione;
    // In this mode the caller gets the joined statement in risposta.SQL, with the result closed.
    if (fq.CopiaSQL)
        return true;
    try {
        risposta.Open();
    } catch (const std::exception& e) {
        fq.UltimoErrore = ErrorText(e);
        return false;
    }
    return true;
}
