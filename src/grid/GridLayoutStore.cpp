/*
 * Reads, compares, replaces and removes the layout rows of a grid. Each operation builds a Passo,
 * which ties one statement to its own transaction, runs it and ends with Fine(); leaving earlier
 * through an exception skips the commit. Leggi and LeggiPerPosizione share LeggiRighe to turn the
 * cursor into RigaAspetto values, which Cambiato compares with the rows the grid would write.
 * Scrivi and Cancella run further statements inside the transaction of their first one, so that
 * their changes stand or fall together.
 */
#include "GridLayoutStore.h"

#include <algorithm>
#include <cstdint>

namespace aspetto {

Passo::Passo(TIBDatabase* db, const QStringList& sql, Genere genere) {
    // A read needs no snapshot of its own: it sees what is committed when it runs. A write
    // never waits on rows that another connection holds (another window of the same user
    // storing its layout, a user in the layout dialog): it is refused at once.
    if (genere == Lettura)
        tr.Params = {QStringLiteral("isc_tpb_read"), QStringLiteral("isc_tpb_read_committed"),
                     QStringLiteral("isc_tpb_rec_version")};
    else
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
    tr.SetDefaultDatabase(db);
    // q keeps the address of tr, so a Passo has to stay where it was built. As tr is declared
    // before q, the statement is destroyed before the transaction it points to.
    q.Database = db;
    q.Transaction = &tr;
    q.SQL = sql;
}

// The statement is closed before its transaction ends. Without an open transaction there is
// nothing to commit, and the call does no more than close.
void Passo::Fine() {
    q.Close();
    if (tr.InTransaction())
        tr.Commit();
}

QVariant ValoreColonna(const TIBSQL& q, const char* nome) {
    const int i = q.FieldIndex(QLatin1String(nome));
    return i < 0 ? QVariant() : q.Value(i);
}

std::optional<int> Intero(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    // Converted as 64 bits first, so that a number beyond the int range is refused instead of
    // being cut down to a wrong int.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX)
        return std::nullopt;
    return int(n);
}

QString Testo(const QVariant& v) {
    return v.isNull() ? QString() : v.toString().trimmed();
}

void Rifiutata(const QString& prefisso, const EIBError& e) {
    throw EIBError(prefisso + QLatin1Char('\r') + e.Message(), e.SQLState(), e.SQLCode(),
                   e.IBErrorCode(), e.StatusVector());
}

// The values are matched to the members of RigaAspetto by position. Its four numbers have the same
// type, so swapping two of them would still compile. The colour is widened to qlonglong, as in
// Scrivi, because a system colour such as 0x80000005 does not fit a signed int.
RigaAspetto ComeLetta(const RigaNuova& n) {
    return {n.nome,
            n.larghezza,
            n.posizione,
            n.ordinamento,
            n.visibile,
            QVariant(n.nomeColonna),
            QVariant(qlonglong(n.colore)),
            QVariant(n.origine)};
}

bool Cambiato(const std::vector<RigaAspetto>& salvate, const std::vector<RigaNuova>& nuove,
              const TStatoOrdine& ordine) {
    // Besides being a change in itself, a different count must return here because the loop below
    // indexes both lists with the same i.
    if (salvate.size() != nuove.size())
        return true;
    // Rows are compared by index, so both lists must come in position order. A stored place or
    // width that is null differs from any number and counts as a change.
    for (size_t i = 0; i < nuove.size(); ++i)
        if (salvate[i].nome != nuove[i].nome || salvate[i].posizione != nuove[i].posizione ||
            salvate[i].larghezza != nuove[i].larghezza)
            return true;
    // In one-column mode only the row of the ordered field is checked: stored 1 against
    // VersoOrdine 2 is a change, and so is a stored null. Rows of other fields that still hold an
    // ordering are not looked at.
    for (const RigaAspetto& s : salvate) {
        if (ordine.ModoOrdine == 2) {
            // A multi-column ordering is written again at every store.
            for (const TVoceOrdine& v : ordine.ListaOrdine)
                if (!v.Campo.isEmpty() && v.Campo.compare(s.nome, Qt::CaseInsensitive) == 0)
                    return true;
        } else if (!ordine.CampoOrdine.isEmpty() &&
                   s.nome.compare(ordine.CampoOrdine, Qt::CaseInsensitive) == 0 &&
                   s.ordinamento != ordine.VersoOrdine) {
            return true;
        }
    }
    return false;
}

namespace {

// The layout rows of an executed statement, every column of each; the columns are looked up once.
std::vector<RigaAspetto> LeggiRighe(TIBSQL& q) {
    const auto colonna = [&](const char* nome) { return q.FieldIndex(QLatin1String(nome)); };
    const int nome = colonna("NOMECAMPO"), larghezza = colonna("LARGHEZZA"),
              posizione = colonna("POSIZIONE"), titolo = colonna("NOMECOLONNA"),
              ordinamento = colonna("ORDINAMENTO"), visibile = colonna("VISIBILE"),
              colore = colonna("COLORECOLONNA"), origine = colonna("ORIGINE");
    // A column that the statement lacks has a negative index and yields an invalid value, which
    // Intero turns into no number and Testo into an empty text.
    const auto valore = [&](int i) { return i < 0 ? QVariant() : q.Value(i); };
    std::vector<RigaAspetto> righe;
    for (; !q.Eof(); q.Next()) {
        RigaAspetto r;
        r.nome = Testo(valore(nome));
        r.larghezza = Intero(valore(larghezza));
        r.posizione = Intero(valore(posizione));
        // Title, colour and origin stay as QVariant, so that a null remains distinct from an empty
        // text or a zero.
        r.nomeColonna = valore(titolo);
        r.ordinamento = Intero(valore(ordinamento));
        r.visibile = Intero(valore(visibile));
        r.colore = valore(colore);
        r.origine = valore(origine);
        righe.push_back(std::move(r));
    }
    return righe;
}

} // namespace

std::vector<RigaAspetto> Leggi(TIBDatabase* db, const QString& tabella, const gridsql::Chiave& k) {
    Passo p(db, gridsql::SqlLeggiAspetto(tabella, k, false), Passo::Lettura);
    p.q.ExecQuery();
    std::vector<RigaAspetto> righe = LeggiRighe(p.q);
    p.Fine();
    return righe;
}

std::vector<RigaAspetto> LeggiPerPosizione(TIBDatabase* db, const QString& tabella,
                                           const gridsql::Chiave& k, Misure& misure) {
    Passo p(db, gridsql::SqlLeggiAspetto(tabella, k, true), Passo::Lettura);
    p.q.ExecQuery();
    // The sizes come from the statement's field descriptions, not from its rows, so they are
    // filled in even for a layout with no rows stored yet. A title column of 40 gives 25, one of
    // 10 gives 10; a column not found leaves its member as the caller set it.
    for (const TFieldDef& d : p.q.FieldDefs()) {
        if (d.Name.compare(QLatin1String("NOMECAMPO"), Qt::CaseInsensitive) == 0)
            misure.nome = d.Size;
        else if (d.Name.compare(QLatin1String("ORIGINE"), Qt::CaseInsensitive) == 0)
            misure.origine = d.Size;
        else if (d.Name.compare(QLatin1String("NOMECOLONNA"), Qt::CaseInsensitive) == 0 &&
                 d.Size > 0)
            misure.titolo = std::min(25, d.Size);
    }
    std::vector<RigaAspetto> righe = LeggiRighe(p.q);
    p.Fine();
    return righe;
}

void Scrivi(TIBDatabase* db, const QString& tabella, const gridsql::Chiave& k,
            const std::vector<RigaNuova>& nuove) {
    // The old rows are deleted first, in the transaction that the inserts then use. If an insert
    // fails, Fine() is not reached and the deletion is not committed either. An empty `nuove`
    // leaves the layout without rows.
    Passo w(db, gridsql::SqlCancellaAspetto(tabella, k));
    w.q.ExecQuery();
    TIBSQL ins;
    ins.Database = db;
    ins.Transaction = &w.tr;
    ins.SQL = gridsql::SqlInserisciAspetto(tabella, k);
    // Prepared once and executed for each row; the loop sets every parameter again, so nothing
    // carries over from the row before.
    ins.Prepare();
    for (const RigaNuova& r : nuove) {
        TIBParams& p = ins.Params();
        p.Set(QStringLiteral("NOMECAMPO"), r.nome);
        p.Set(QStringLiteral("LARGHEZZA"), r.larghezza);
        p.Set(QStringLiteral("POSIZIONE"), r.posizione);
        p.Set(QStringLiteral("NOMECOLONNA"), r.nomeColonna);
        p.Set(QStringLiteral("ORDINAMENTO"), r.ordinamento ? QVariant(*r.ordinamento) : QVariant());
        p.Set(QStringLiteral("VISIBILE"), r.visibile);
        p.Set(QStringLiteral("COLORECOLONNA"), qlonglong(r.colore));
        p.Set(QStringLiteral("ORIGINE"), r.origine);
        ins.ExecQuery();
    }
    ins.Close();
    w.Fine();
}

void Cancella(TIBDatabase* db, const QString& tabella, const QString& tabellaPosizioni,
              const gridsql::Chiave& k) {
    Passo p(db, gridsql::SqlCancellaAspetto(tabella, k));
    p.q.ExecQuery();
    TIBSQL posizioni;
    posizioni.Database = db;
    // Borrows the transaction of p, so the single Fine() below commits both deletions.
    posizioni.Transaction = &p.tr;
    posizioni.SQL = gridsql::SqlCancellaPosizioni(tabellaPosizioni, k);
    posizioni.ExecQuery();
    p.Fine();
}

} // namespace aspetto
