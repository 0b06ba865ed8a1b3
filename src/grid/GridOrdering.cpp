/*
 * Holds the rules that turn stored rows and title clicks into an ordering, and an ordering into
 * SQL lines. DaAspetto fills a TStatoOrdine from the layout; CambiaModo moves it between one
 * column (mode 1) and a list (mode 2), and Alterna then changes an entry in the current mode.
 * Ordini reduces either form to expressions with a direction, which Righe checks against the
 * fields the base statement really has. OriginiBase finds those fields by preparing the statement
 * and keeps the answer in a process-wide table. RighePerChiave builds the lines for ordering by
 * primary key.
 */
#include "GridOrdering.h"

#include "IBX.h"

#include <algorithm>
#include <cstdlib>

namespace gridordine {

namespace {

int IndiceSenzaMaiuscole(const QStringList& lista, const QString& nome) {
    for (int i = 0; i < lista.size(); ++i)
        if (lista[i].compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString Personalizzati::Decodifica(const QString& campo) const {
    const int i = IndiceSenzaMaiuscole(campi, campo);
    // The two lists are matched by place, and the decoding list may be shorter, hence the check
    // against its own size.
    return i >= 0 && i < decodifiche.size() ? decodifiche[i] : QString();
}

QString Personalizzati::Origine(const QString& campo, const QString& origine) const {
    const QString d = Decodifica(campo);
    return !d.isEmpty() ? d : !origine.isEmpty() ? origine : campo;
}

void DaAspetto(TStatoOrdine& s, const std::vector<aspetto::RigaAspetto>& righe,
               const Personalizzati& personalizzati) {
    const auto assoluto = [](const aspetto::RigaAspetto& r) {
        // Widened before abs(), since the absolute value of the smallest int does not fit an int.
        // A row without an ordering counts as 0.
        return r.ordinamento ? std::abs(qlonglong(*r.ordinamento)) : 0;
    };
    // A stored 2 can mean descending on a single column, so only a value beyond 2 proves a list:
    // 1, -2, 3 gives mode 2, while a lone 2 gives mode 1. A mode that is already known is kept.
    if (s.ModoOrdine == 0)
        s.ModoOrdine = std::any_of(righe.begin(), righe.end(),
                                   [&](const aspetto::RigaAspetto& r) { return assoluto(r) > 2; })
                           ? 2
                           : 1;
    if (s.ModoOrdine == 1) {
        const auto riga =
            std::find_if(righe.begin(), righe.end(),
                         [](const aspetto::RigaAspetto& r) { return bool(r.ordinamento); });
        // The first row with a non-null ordering decides. If there is none, the field name is
        // cleared, which is what Ordini takes as no ordering. A 0 in that row leaves the entry as
        // it was.
        if (riga == righe.end()) {
            s.CampoOrdine.clear();
        } else if (const auto ord = riga->ordinamento; ord != 0) {
            s.VersoOrdine = (ord == 2 || ord < 0) ? 2 : 1;
            s.CampoOrdine = riga->nome.toUpper();
            s.OrigineOrdine = personalizzati.Origine(s.CampoOrdine, aspetto::Testo(riga->origine));
            s.PosizioneOrdine = riga->posizione.value_or(-1);
        }
        return;
    }
    // The rows with an ordering, by its absolute value.
    std::vector<const aspetto::RigaAspetto*> ordinate;
    for (const aspetto::RigaAspetto& r : righe)
        if (r.ordinamento)
            ordinate.push_back(&r);
    // The absolute value is the rank and the sign the direction: A = 3, B = -1, C = 2 becomes B
    // descending, C, A. Rows of equal rank keep the order in which they were read.
    std::stable_sort(ordinate.begin(), ordinate.end(),
                     [&](const aspetto::RigaAspetto* a, const aspetto::RigaAspetto* b) {
                         return assoluto(*a) < assoluto(*b);
                     });
    s.ListaOrdine.clear();
    for (const aspetto::RigaAspetto* r : ordinate) {
        const auto ord = r->ordinamento;
        TVoceOrdine v;
        v.Campo = r->nome.toUpper();
        if (!ord || *ord == 0 || v.Campo.isEmpty())
            continue;
        if (int(s.ListaOrdine.size()) >= TStatoOrdine::kMassimoVociOrdine)
            break;
        // Zero was skipped above, so below 1 means negative, that is descending.
        v.Verso = *ord < 1 ? 2 : 1;
        v.Origine = personalizzati.Origine(v.Campo, aspetto::Testo(r->origine));
        v.Posizione = r->posizione.value_or(-1);
        s.ListaOrdine.push_back(v);
    }
}

// When the mode already fits the key, neither branch runs and the entries stay as they are. An
// undecided mode is first taken as one column.
void CambiaModo(TStatoOrdine& s, bool ctrl) {
    if (s.ModoOrdine == 0)
        s.ModoOrdine = 1;
    if (ctrl && s.ModoOrdine == 1) {
        // The single ordering becomes the first entry of the list.
        s.ListaOrdine.clear();
        // Without a single ordering the list starts empty; an entry with no field name would take
        // up one of its limited places.
        if (!s.CampoOrdine.isEmpty())
            s.ListaOrdine.push_back(
                {s.CampoOrdine, s.OrigineOrdine, s.PosizioneOrdine, s.VersoOrdine});
        s.CampoOrdine.clear();
        s.OrigineOrdine.clear();
        s.PosizioneOrdine = -1;
        s.VersoOrdine = 1;
        s.ModoOrdine = 2;
    } else if (!ctrl && s.ModoOrdine == 2) {
        // Copied by value, because the list it comes from is cleared below. An empty list gives a
        // default entry. Entries after the first are dropped.
        const TVoceOrdine primo = s.ListaOrdine.empty() ? TVoceOrdine() : s.ListaOrdine.front();
        s.CampoOrdine = primo.Campo;
        s.OrigineOrdine = primo.Origine;
        s.PosizioneOrdine = primo.Posizione;
        s.VersoOrdine = primo.Verso;
        s.ListaOrdine.clear();
        s.ModoOrdine = 1;
    }
}

void Alterna(TStatoOrdine& s, const QString& campo, const QString& origine, int colonna) {
    if (s.ModoOrdine == 1) {
        // The direction is worked out before CampoOrdine is overwritten, since it depends on the
        // previous field. Repeated clicks on one field give 1, 2, 1, and another field starts at
        // 1. The comparison is case-sensitive, and DaAspetto stores the name in upper case, so
        // `campo` should come in the same spelling.
        s.VersoOrdine = (campo == s.CampoOrdine && s.VersoOrdine == 1) ? 2 : 1;
        s.CampoOrdine = campo;
        s.OrigineOrdine = origine;
        s.PosizioneOrdine = colonna;
        return;
    }
    auto it = std::find_if(s.ListaOrdine.begin(), s.ListaOrdine.end(), [&](const TVoceOrdine& v) {
        return v.Campo.compare(campo, Qt::CaseInsensitive) == 0;
    });
    // A field already in the list keeps its rank and only turns round. A new one goes last, or is
    // ignored when the list is full.
    if (it != s.ListaOrdine.end()) {
        it->Verso = it->Verso == 1 ? 2 : 1;
        it->Campo = campo;
        it->Origine = origine;
        it->Posizione = colonna;
    } else if (int(s.ListaOrdine.size()) < TStatoOrdine::kMassimoVociOrdine) {
        s.ListaOrdine.push_back({campo, origine, colonna, 1});
    }
}

std::vector<gridsql::Ordine> Ordini(const TStatoOrdine& s) {
    std::vector<gridsql::Ordine> ordini;
    // Any mode other than 2 is read as one column, so an undecided state without a field yields no
    // entries.
    if (s.ModoOrdine == 2) {
        for (const TVoceOrdine& v : s.ListaOrdine)
            if (!v.Campo.isEmpty())
                ordini.push_back({v.Origine, v.Verso});
    } else if (!s.CampoOrdine.isEmpty()) {
        ordini.push_back({s.OrigineOrdine, s.VersoOrdine});
    }
    return ordini;
}

QString CampiIndice(const TStatoOrdine& s) {
    if (s.ModoOrdine != 2)
        return s.CampoOrdine;
    QStringList nomi;
    for (const TVoceOrdine& v : s.ListaOrdine)
        if (!v.Campo.isEmpty())
            nomi << v.Campo;
    return nomi.join(QLatin1Char(';'));
}

QStringList OriginiBase(TIBDatabase* db, const QStringList& sql, bool paramCheck) {
    struct Voce {
        const TIBDatabase* db;
        const void* collegamento;
        QString nome;
        bool paramCheck;
        QString testo;
        QStringList origini;
    };
    static std::vector<Voce> voci;
    const QString testo = sql.join(QLatin1Char('\n'));
    // The attachment and the database name are part of the key beside the object's address, so an
    // entry made under another attachment or name is not reused for the same object.
    const void* collegamento = db->Attachment();
    for (const Voce& v : voci)
        if (v.db == db && v.collegamento == collegamento && v.paramCheck == paramCheck &&
            v.nome == db->DatabaseName && v.testo == testo)
            return v.origini;
    QStringList origini;
    aspetto::Passo copia(db, sql, aspetto::Passo::Lettura);
    // Set before Prepare(), which has to read the statement under the same parameter setting as
    // the grid's query.
    copia.q.ParamCheck = paramCheck;
    copia.q.Prepare();
    // Fields without an origin, such as computed expressions, are left out, so Righe does not find
    // them among the usable ones. If preparing throws, nothing is stored and the next call tries
    // again.
    for (const TFieldDef& d : copia.q.FieldDefs())
        if (!d.Origin.isEmpty())
            origini << d.Origin;
    copia.Fine();
    // At 32 entries the oldest one makes room, which also keeps the linear search above short.
    if (voci.size() >= 32)
        voci.erase(voci.begin());
    voci.push_back({db, collegamento, db->DatabaseName, paramCheck, testo, origini});
    return origini;
}

QStringList Righe(const TStatoOrdine& s, TIBDatabase* db, const QStringList& base, bool paramCheck,
                  const Personalizzati& personalizzati) {
    const std::vector<gridsql::Ordine> ordini = Ordini(s);
    // Returns before OriginiBase, so an unordered grid costs no access to the database.
    if (ordini.empty() || !db)
        return {};
    // The copy of the base statement is prepared once per statement text on one connection.
    const QStringList origini = OriginiBase(db, base, paramCheck);
    // Decodings are accepted as well as origins, because a custom field's expression need not be
    // the origin of any field in the base statement. Case is ignored in both searches.
    const auto utilizzabile = [&](const QString& e) {
        return IndiceSenzaMaiuscole(personalizzati.decodifiche, e) >= 0 ||
               IndiceSenzaMaiuscole(origini, e) >= 0;
    };
    return gridsql::RigheOrdinamento(ordini, utilizzabile);
}

QStringList RighePerChiave(TIBDatabase* db, const QString& tabella) {
    QStringList colonne;
    aspetto::Passo p(db, gridsql::SqlChiavePrimaria(tabella), aspetto::Passo::Lettura);
    p.q.ExecQuery();
    for (; !p.q.Eof(); p.q.Next())
        colonne << aspetto::Testo(p.q.Value(0));
    // The names are all copied out before the statement is closed; the lines are then built from
    // the copies alone.
    p.Fine();
    return gridsql::RigheOrdinePerChiave(tabella, colonne);
}

} // namespace gridordine
