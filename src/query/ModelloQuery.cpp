/*
 * Editing rules of the query model, a flat vector of rows whose Mostra code tells fields, links
 * and table headers apart. The editing aids work on text alone: they return a TEsito holding
 * either a new condition or a refusal, and the caller has to write it into the row. The
 * joined-table functions change the vector itself and rely on its order, since a header is
 * followed by its link rows and then its fields, up to the next header. A joined table's alias
 * letter is not stored separately but read back from the names of its rows, so those names must
 * keep the "A.CAMPO" shape.
 */
#include "ModelloQuery.h"

#include "DataSet.h"
#include "Formats.h"

#include <algorithm>

namespace query {

const QString kQueryBloccata =
    QStringLiteral("Attenzione: operazione non possibile, la Query è bloccata!");
const QString kCondizioneTroppoLunga =
    QStringLiteral("Attenzione: la condizione supererebbe i %1 caratteri consentiti: "
                   "operazione non eseguita")
        .arg(kLunghezzaCondizione);

namespace {

// A new condition, refused when it would not fit.
TEsito Nuova(const QString& condizione, bool modifica = false) {
    // On refusal Condizione stays unset, so callers can tell "no new condition" from "an empty
    // condition". The limit is inclusive: 1024 characters pass, 1025 are refused.
    TEsito e;
    if (condizione.size() > kLunghezzaCondizione) {
        e.Messaggio = kCondizioneTroppoLunga;
        return e;
    }
    e.Condizione = condizione;
    e.Modifica = modifica;
    return e;
}

TEsito Rifiuto(const QString& messaggio) {
    TEsito e;
    e.Messaggio = messaggio;
    return e;
}

// Code 3 marks the header of a right join, 9 that of the other joins. Every scan that looks for
// the end of a table's rows depends on this test.
bool Intestazione(const TRigaQuery& r) {
    return r.Mostra == 9 || r.Mostra == 3;
}

// The table of a header row ("CLIENTI = A" → "CLIENTI").
QString TabellaIntestazione(const TRigaQuery& r) {
    const qsizetype uguale = r.Nome.indexOf(QLatin1String(" = "));
    return uguale < 0 ? r.Nome : r.Nome.left(uguale);
}

// Matches the whole header text, such as "CLIENTI = A", so the same table joined under two aliases
// gives two distinct headers.
int Intestazione(const TModello& m, const QString& nome) {
    for (size_t i = 0; i < m.size(); ++i)
        if (Intestazione(m[i]) && m[i].Nome == nome)
            return int(i);
    return -1;
}

// The alias letter of a joined table: the first character of its link rows' names.
QChar LetteraAlias(const TModello& m, int intestazione) {
    // Stops at the next header so that a letter is never taken from another table. Without a link
    // row the result is a null QChar, which callers must test.
    for (size_t k = size_t(intestazione) + 1; k < m.size() && !Intestazione(m[k]); ++k)
        if (m[k].Mostra == 8 && !m[k].Nome.isEmpty())
            return m[k].Nome[0];
    return QChar();
}

} // namespace

TModello RiempiModello(const QStringList& campi) {
    TModello m;
    for (qsizetype i = 0; i < campi.size(); ++i)
        m.push_back({int16_t(i + 1), campi[i], 1, QString()});
    return m;
}

bool RigaCampo(const TRigaQuery& r) {
    return r.Mostra == 0 || r.Mostra == 1 || r.Mostra == 6;
}

bool SelezionaRiga(TRigaQuery& r) {
    // Code 6 counts as a field row in RigaCampo but is not toggled here.
    if (r.Mostra != 0 && r.Mostra != 1)
        return false;
    r.Mostra = r.Mostra == 1 ? 0 : 1;
    return true;
}

void SelezionaTutto(TModello& m, bool seleziona) {
    for (TRigaQuery& r : m)
        if (r.Mostra == (seleziona ? 0 : 1))
            r.Mostra = seleziona ? 1 : 0;
}

TEsito MettiParentesi(const QString& condizione) {
    if (condizione.isEmpty())
        return Nuova(QStringLiteral("("), true);
    // Repeated calls build up the text: "X=1" becomes "(X=1", then "(X=1)". Only the first
    // character is examined, so each further call adds another closing parenthesis.
    if (condizione.startsWith(QLatin1Char('(')))
        return Nuova(condizione + QLatin1Char(')'));
    return Nuova(QLatin1Char('(') + condizione, true);
}

TEsito InserisciNomeCampo(const TRigaQuery& r) {
    return Nuova(r.Condizione + r.Nome);
}

TGenereCampo Genere(std::optional<TFieldType> tipo) {
    // An unknown type gives Nessuno, which the range and value aids quote like text; only Numero
    // goes unquoted.
    if (!tipo)
        return TGenereCampo::Nessuno;
    switch (*tipo) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
        return TGenereCampo::Numero;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        return TGenereCampo::Data;
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
        return TGenereCampo::Memo;
    default:
        return TGenereCampo::Testo;
    }
}

TEsito InserisciRange(const TRigaQuery& r, TGenereCampo genere, const QString& iniziale,
                      const QString& finale) {
    const QString kRangeErrato = QStringLiteral("Impostare correttamente i valori del range");
    QString a = iniziale, b = finale;
    if (genere == TGenereCampo::Data) {
        // Each bound is normalised on its own and an empty one is skipped, which leaves a range
        // open on that side.
        for (QString* v : {&a, &b}) {
            if (v->isEmpty())
                continue;
            const auto d = formats::TryStrToDate(*v);
            if (!d)
                return Rifiuto(kRangeErrato);
            *v = formats::DateToStr(*d);
        }
    } else if (!a.isEmpty() && !b.isEmpty() && a > b) {
        return Rifiuto(kRangeErrato); // compared as texts: 9 comes after 10
    }
    // Neither condition nor message: the caller has nothing to write and nothing to show.
    if (a.isEmpty() && b.isEmpty())
        return {};
    const QString f = r.Nome;
    const bool numero = genere == TGenereCampo::Numero;
    const QString apice = numero ? QString() : QStringLiteral("'");
    const QString da =
        QLatin1Char('(') + f + QStringLiteral(">=") + apice + a + apice + QLatin1Char(')');
    const QString a2 =
        QLatin1Char('(') + f + QStringLiteral("<=") + apice + b + apice + QLatin1Char(')');
    // With field F and numeric bounds 5 and 8 the result is "(F>=5)AND(F<=8)"; with only 8 it is
    // "(F<=8)". The result replaces the row's old condition, unlike the field name aid, which
    // appends.
    if (!a.isEmpty() && !b.isEmpty())
        return Nuova(da + QStringLiteral("AND") + a2);
    return Nuova(a.isEmpty() ? a2 : da);
}

TEsito InserisciFormula(const QString& formula, const QString& nomeRisposta) {
    if (formula.isEmpty())
        return Rifiuto(QStringLiteral("Formula non impostata!"));
    QString c = QStringLiteral("(CALC (") + formula + QLatin1Char(')');
    if (!nomeRisposta.isEmpty())
        c += QStringLiteral(" AS ") + nomeRisposta;
    return Nuova(c + QLatin1Char(')'));
}

TEsito EditorCondizione(const QString& testo) {
    QString c = testo;
    c.remove(QLatin1Char('\r'));
    c.remove(QLatin1Char('\n'));
    // The length is checked after the removal, so line breaks do not count towards the limit.
    return Nuova(c);
}

TEsito InserisciValore(const TRigaQuery& r, TGenereCampo genere, const QString& valore) {
    if (genere == TGenereCampo::Numero)
        return Nuova(QLatin1Char('(') + r.Nome + QLatin1Char('=') + valore + QLatin1Char(')'));
    return Nuova(QLatin1Char('(') + r.Nome + QStringLiteral("='") + valore + QStringLiteral("')"));
}

std::optional<TFieldType> DeterminaTipoCampo(const TModello& m, const QString& nome,
                                             const QString& tabellaPrincipale,
                                             const DefinizioniTabella& definizioni) {
    QString tabella = tabellaPrincipale, campo = nome;
    const qsizetype punto = nome.indexOf(QLatin1Char('.'));
    if (punto >= 0) {
        const auto riga =
            std::find_if(m.begin(), m.end(), [&](const TRigaQuery& r) { return r.Nome == nome; });
        if (riga == m.end())
            return std::nullopt;
        // A reverse iterator made from the row points at the element just before it, so the search
        // climbs from the row above and stops at the nearest header.
        auto h = std::make_reverse_iterator(riga);
        h = std::find_if(h, m.rend(), [](const TRigaQuery& r) { return Intestazione(r); });
        if (h == m.rend())
            return std::nullopt;
        tabella = TabellaIntestazione(*h);
        campo = nome.mid(punto + 1);
    }
    if (!definizioni)
        return std::nullopt;
    // Field names are compared without regard to case, while the row lookup above needs the exact
    // name.
    for (const auto& [nomeCampo, tipo] : definizioni(tabella))
        if (nomeCampo.compare(campo, Qt::CaseInsensitive) == 0)
            return tipo;
    return std::nullopt;
}

QString ControllaTabellaDaAggiungere(const TModello& m, const QString& tabella) {
    // Headers of right joins, and those carrying "P" in their condition, do not match, so such a
    // table can be added again under another alias.
    for (const TRigaQuery& r : m)
        if (r.Mostra == 9 && r.Condizione.isEmpty() && TabellaIntestazione(r) == tabella)
            return QStringLiteral("Tabella gia presente nella Query!");
    return QString();
}

QString ProssimoAlias(const TModello& m) {
    if (!m.empty()) {
        const QString& nome = m.back().Nome;
        // A dot in second position means the last row belongs to a joined table: "A.CITTA" gives
        // "B.". A main table field such as "CODICE" gives "A.".
        if (nome.indexOf(QLatin1Char('.')) == 1)
            return QChar(nome[0].unicode() + 1) + QStringLiteral(".");
    }
    return QStringLiteral("A.");
}

QString AggiungiTabella(TModello& m, const QString& tabella,
                        const std::vector<TCollegamento>& collegamenti, const QStringList& campi,
                        TModoJoin modo) {
    if (tabella.isEmpty())
        return QStringLiteral("Si prega di scegliere una tabella da collegare!!");
    if (collegamenti.empty())
        return QStringLiteral("Si prega di creare almeno un collegamento!!");
    // All checks come before the first push, so a refusal leaves the model untouched. Requiring a
    // field also ensures that the last row carries the alias, which ProssimoAlias reads at the
    // next join.
    if (campi.isEmpty())
        return QStringLiteral("Si prega di scegliere almeno un campo da visualizzare!!");
    // Alias and number are both taken from the last row, so they must be read before anything is
    // appended.
    const QString alias = ProssimoAlias(m);
    int16_t numero = m.empty() ? 0 : m.back().Numero;
    const auto aggiungi = [&](const QString& nome, int16_t codice, const QString& condizione) {
        m.push_back({++numero, nome, codice, condizione});
    };
    aggiungi(tabella + QStringLiteral(" = ") + alias.left(1), modo == TModoJoin::Right ? 3 : 9,
             modo == TModoJoin::LeftConCondizioniPrima ? QStringLiteral("P") : QString());
    // A link row keeps the new table's field in Nome and the field it joins to in Condizione;
    // ControllaEliminazione finds dependent tables through the latter.
    for (const TCollegamento& c : collegamenti)
        aggiungi(alias + c.Collegato, 8, c.Principale);
    for (const QString& campo : campi)
        aggiungi(alias + campo, 1, QString());
    return QString();
}

QStringList TabelleEliminabili(const TModello& m) {
    QStringList nomi;
    for (const TRigaQuery& r : m)
        if (Intestazione(r))
            nomi << r.Nome;
    return nomi;
}

QString ControllaEliminazione(const TModello& m, const QString& nome) {
    const int h = Intestazione(m, nome);
    if (h < 0)
        return QString();
    const QChar lettera = LetteraAlias(m, h);
    if (lettera.isNull())
        return QString();
    const QString prefisso = lettera + QStringLiteral(".");
    // A table linked to alias A has a link row whose condition starts with "A.", for example
    // "A.CODICE". The test covers every row, not just links, but only at the start of the
    // condition.
    for (const TRigaQuery& r : m)
        if (r.Condizione.startsWith(prefisso))
            return QStringLiteral("Cancellazione Impossibile: la tabella da eliminare") +
                   QLatin1Char('\r') +
                   QStringLiteral("ha un collegamento con una tabella presente nella query!");
    return QString();
}

void EliminaTabella(TModello& m, const QString& nome) {
    const int h = Intestazione(m, nome);
    if (h < 0)
        return;
    // The letter has to be found before the header is erased, because the scan starts from the
    // header's index.
    const QChar lettera = LetteraAlias(m, h);
    const QString prefisso = lettera + QStringLiteral(".");
    m.erase(m.begin() + h);
    // Without a letter there is no prefix to match on, so only the header is removed.
    if (lettera.isNull())
        return;
    // The remaining rows keep their Numero, so removing a table from the middle leaves a gap in
    // the numbering.
    m.erase(std::remove_if(
                m.begin(), m.end(),
                [&](const TRigaQuery& r) { return !Intestazione(r) && r.Nome.contains(prefisso); }),
            m.end());
}

} // namespace query
