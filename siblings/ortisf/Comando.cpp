/*
 * Parses the markup-like command text one level at a time. Elementi splits a text into name and
 * content pairs without descending, and LeggiComando calls it again on the content of each element
 * it has to open. Lettore wraps the lookups and conversions and holds the message of a failure, so
 * a chain of checks joined by || stops at the first that fails with its message already set.
 * Failures leave through one lambda that copies the message out, and no partly filled Comando
 * reaches the caller.
 */
#include "Comando.h"

#include "Formats.h"

namespace ortisf {

namespace {

struct Elemento {
    QString nome;
    QString contenuto;
};

QString Tag(const QString& nome) {
    return QLatin1Char('<') + nome + QLatin1Char('>');
}

// Accepts letters, digits and underscores. An empty name fails, and so does one starting with a
// slash, which makes a closing tag without its opening tag an error and not an element.
bool NomeDiTag(const QString& s) {
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return false;
    return true;
}

// The elements "<X>...</X>" that follow each other in `testo`, with blanks between them. The
// content of an element runs to the first closing tag of its name, whatever it holds.
bool Elementi(const QString& testo, QList<Elemento>& elementi, QString& problema) {
    // For an element named A holding x, 8 characters in all, fine is 2, the content starts at 3, c
    // is 4 and p moves to 4 + 4 = 8, the end. Empty or blank text gives true with no elements, so
    // callers have to ask for the ones they need.
    int p = 0;
    const int n = int(testo.size());
    while (true) {
        while (p < n && testo[p].isSpace())
            ++p;
        if (p >= n)
            return true;
        const int fine = testo.indexOf(QLatin1Char('>'), p);
        // When p is not on an opening bracket, or no closing bracket follows and fine is -1, the
        // name stays empty and NomeDiTag refuses it.
        const QString nome =
            testo[p] == QLatin1Char('<') && fine > p ? testo.mid(p + 1, fine - p - 1) : QString();
        if (!NomeDiTag(nome)) {
            problema = QStringLiteral("testo fuori dai tag: \"%1\"").arg(testo.mid(p, 40));
            return false;
        }
        const QString chiusura = QStringLiteral("</") + nome + QLatin1Char('>');
        const int c = testo.indexOf(chiusura, fine + 1);
        if (c < 0) {
            problema = QStringLiteral("il tag %1 non è chiuso").arg(Tag(nome));
            return false;
        }
        elementi.append({nome, testo.mid(fine + 1, c - fine - 1)});
        p = c + int(chiusura.size());
    }
}

// The first element of the name; later ones of the same name are not looked at.
const Elemento* Trova(const QList<Elemento>& elementi, const QString& nome) {
    // The returned pointer refers into the list, so it holds only while the list lives and is not
    // changed.
    for (const Elemento& e : elementi)
        if (e.nome == nome)
            return &e;
    return nullptr;
}

QString Manca(const QString& nome, const QString& dentro) {
    return dentro.isEmpty() ? QStringLiteral("manca il tag %1").arg(Tag(nome))
                            : QStringLiteral("manca il tag %1 in %2").arg(Tag(nome), Tag(dentro));
}

class Lettore {
public:
    QString problema;

    bool Sotto(const QString& testo, QList<Elemento>& elementi) {
        return Elementi(testo, elementi, problema);
    }

    const Elemento* Richiesto(const QList<Elemento>& elementi, const QString& nome,
                              const QString& dentro = QString()) {
        const Elemento* e = Trova(elementi, nome);
        if (!e)
            problema = Manca(nome, dentro);
        return e;
    }

    // A name: present and not blank.
    bool Nome(const QList<Elemento>& elementi, const QString& tag, const QString& dentro,
              QString& valore) {
        const Elemento* e = Richiesto(elementi, tag, dentro);
        if (!e)
            return false;
        valore = e->contenuto.trimmed();
        // Tested after trimming, so an element that holds only blanks counts as empty.
        if (valore.isEmpty()) {
            problema = QStringLiteral("il tag %1 è vuoto").arg(Tag(tag));
            return false;
        }
        return true;
    }

    bool Intero(const QList<Elemento>& elementi, const QString& tag, int& valore) {
        const Elemento* e = Richiesto(elementi, tag);
        if (!e)
            return false;
        const auto n = formats::TryStrToInt(e->contenuto.trimmed());
        if (!n) {
            // Both texts go through one arg call; with two calls in a row, the second could
            // replace a "%1" held in the content.
            problema = QStringLiteral("il valore di %1 non è un numero intero: \"%2\"")
                           .arg(Tag(tag), e->contenuto);
            return false;
        }
        valore = *n;
        return true;
    }
};

} // namespace

std::optional<Comando> LeggiComando(const QString& testo, QString& problema) {
    Lettore l;
    const auto fallito = [&]() -> std::optional<Comando> {
        problema = l.problema;
        return std::nullopt;
    };
    const QString radice = QStringLiteral("QXTForm");
    QList<Elemento> esterni;
    // Tested before the text is split, so that text of another kind is reported as lacking the
    // root tag and not as text outside the tags.
    if (!testo.trimmed().startsWith(Tag(radice))) {
        l.problema = Manca(radice, QString());
        return fallito();
    }
    if (!l.Sotto(testo, esterni))
        return fallito();
    // form points into esterni and the later pointers point into e, so each level fills a list of
    // its own that is not changed afterwards.
    const Elemento* form = l.Richiesto(esterni, radice);
    QList<Elemento> e;
    if (!form || !l.Sotto(form->contenuto, e))
        return fallito();

    Comando c;
    // With several faults the user is told of the first in this sequence, whatever the order of
    // the elements in the text.
    if (!l.Nome(e, QStringLiteral("NomeTabella"), QString(), c.NomeTabella) ||
        !l.Intero(e, QStringLiteral("CodiceProgettoForm"), c.CodiceProgettoForm) ||
        !l.Intero(e, QStringLiteral("SituazioneForm"), c.SituazioneForm) ||
        !l.Intero(e, QStringLiteral("CodiceProgetto"), c.CodiceProgetto) ||
        !l.Intero(e, QStringLiteral("SituazioneQXTGrid"), c.SituazioneQXTGrid))
        return fallito();

    const QString campiRic = QStringLiteral("CampiRic"), campoRic = QStringLiteral("CampoRic");
    // The container must be there but may be empty, which gives a window without search boxes. A
    // CampoRic without a name fails the whole command.
    const Elemento* campi = l.Richiesto(e, campiRic);
    QList<Elemento> lista;
    if (!campi || !l.Sotto(campi->contenuto, lista))
        return fallito();
    for (const Elemento& voce : lista) {
        if (voce.nome != campoRic)
            continue;
        QList<Elemento> parti;
        CampoRic f;
        if (!l.Sotto(voce.contenuto, parti) ||
            !l.Nome(parti, QStringLiteral("Nome"), campoRic, f.Nome))
            return fallito();
        if (const Elemento* et = Trova(parti, QStringLiteral("Etichetta")))
            f.Etichetta = et->contenuto.trimmed();
        c.CampiRic.append(f);
    }

    // The tag is required although its content may be empty: empty text means no focus column, a
    // missing tag means a malformed command.
    const Elemento* focus = l.Richiesto(e, QStringLiteral("FocusIniziale"));
    if (!focus)
        return fallito();
    c.FocusIniziale = focus->contenuto.trimmed();

    const Elemento* ritorno = l.Richiesto(e, QStringLiteral("CampiRitorno"));
    QList<Elemento> ritorni;
    if (!ritorno || !l.Sotto(ritorno->contenuto, ritorni) ||
        !l.Nome(ritorni, QStringLiteral("CampoRitorno"), QStringLiteral("CampiRitorno"),
                c.CampoRitorno))
        return fallito();

    // Optional as a whole, but once present it has to be complete down to ValoreCampo, or the
    // command fails.
    if (const Elemento* posiziona = Trova(e, QStringLiteral("PosizionaCampo"))) {
        QList<Elemento> p, campo;
        const Elemento* primo = nullptr;
        if (!l.Sotto(posiziona->contenuto, p) ||
            !(primo = l.Richiesto(p, QStringLiteral("Campo"), QStringLiteral("PosizionaCampo"))) ||
            !l.Sotto(primo->contenuto, campo) ||
            !l.Nome(campo, QStringLiteral("NomeCampo"), QStringLiteral("Campo"), c.CampoPosizione))
            return fallito();
        const Elemento* valore =
            l.Richiesto(campo, QStringLiteral("ValoreCampo"), QStringLiteral("Campo"));
        if (!valore)
            return fallito();
        // Kept untrimmed, unlike the names, because blanks may belong to the value. A single blank
        // thus still counts as a start position.
        c.ValorePosizione = valore->contenuto;
    }
    return c;
}

} // namespace ortisf
