/*
 * Builds the SQL lines of a search together with the parameters they name, and checks or filters
 * typed values. The caller gets the joining word from Parola and passes it to Condizione or
 * CondizioneDate, while RigheGeneriche works it out from the base SQL. The lines come back as a
 * Righe, whose parameters must be bound under the same names. ConValori later finds those lines in
 * the full statement and writes the values in; Passa does the comparison on plain strings, without
 * SQL. The functions keep no state between calls.
 */
#include "GridSearchSql.h"

#include "Formats.h"
#include "SqlText.h"

#include <algorithm>

namespace ricerca {

namespace {

const QChar kAccento(0x00B4); // "´"

} // namespace

Genere GenereDi(TFieldType tipo) {
    if (IsNumericType(tipo))
        return Genere::Numerico;
    switch (tipo) {
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        return Genere::Data;
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
        return Genere::Blob;
    default:
        return Genere::Testo;
    }
}

// A lower-case "where" counts as well, and an empty list gives "WHERE".
QString Parola(const QStringList& sqlIniziale) {
    for (const QString& riga : sqlIniziale)
        if (riga.toUpper().contains(QLatin1String("WHERE")))
            return QStringLiteral("AND");
    return QStringLiteral("WHERE");
}

QString SenzaApostrofi(const QString& testo) {
    QString t = testo;
    t.replace(QLatin1Char('\''), kAccento);
    return t;
}

// QString::toUpper would turn "ß" into "SS"; here "straße" becomes "STRAßE" and keeps its 6
// characters.
QString Maiuscole(const QString& testo) {
    QString t = testo;
    for (QChar& c : t)
        c = c.toUpper();
    return t;
}

// The length is taken from `valore`, so the value must be final, wildcards included, when this is
// called: "%ROSSI%" gives VARCHAR(7). An empty value still gets VARCHAR(1), as a length of 0 is
// not valid SQL.
QString Segnaposto(const QString& valore, const QString& nome) {
    return QStringLiteral("CAST(:%1 AS VARCHAR(%2))")
        .arg(nome)
        .arg(std::max<qsizetype>(1, valore.size()));
}

bool NumeroValido(const QString& testo) {
    return formats::TryStrToFloat(testo).has_value() || formats::TryStrToInt64(testo).has_value();
}

Righe Condizione(const QString& parola, const QString& espressione, Genere genere, int tipoRicerca,
                 bool maiuscole, const QString& testo) {
    QString valore = SenzaApostrofi(testo);
    QString e = espressione;
    // Value and expression are upper-cased together; changing one alone would make lower-case
    // letters fail to match.
    if (genere == Genere::Testo && maiuscole) {
        valore = Maiuscole(valore);
        e = QStringLiteral("UPPER(") + e + QLatin1Char(')');
    }
    if (genere == Genere::Numerico && NumeroValido(valore))
        valore = formats::ToSqlNumber(valore);
    QString riga;
    switch (tipoRicerca) {
    case 1:
        valore = QLatin1Char('%') + valore + QLatin1Char('%');
        riga = parola + QLatin1Char('(') + e + QStringLiteral(" LIKE ") + Segnaposto(valore) +
               QLatin1Char(')');
        break;
    case 2: {
        // Finds the text before the first typed wildcard. "AB%C" gives `inizio` "AB" and the
        // pattern "AB%C%", so lengths 2 and 5; a value that starts with a wildcard leaves `inizio`
        // empty and gets the LIKE alone.
        qsizetype jolly = 0;
        while (jolly < valore.size() && valore[jolly] != QLatin1Char('%') &&
               valore[jolly] != QLatin1Char('_'))
            ++jolly;
        const QString inizio = valore.left(jolly);
        valore += QLatin1Char('%');
        riga = parola + QLatin1Char('(') + e + QStringLiteral(" LIKE ") + Segnaposto(valore);
        if (genere == Genere::Testo && !inizio.isEmpty()) {
            // A pattern in a parameter does not lead the server to an index; the text before
            // its first wildcard does.
            riga += QStringLiteral(" AND ") + e + QStringLiteral(" STARTING WITH ") +
                    Segnaposto(inizio, kParametroInizio) + QLatin1Char(')');
            return {{riga}, {{kParametro, valore}, {kParametroInizio, inizio}}};
        }
        riga += QLatin1Char(')');
        break;
    }
    default:
        riga = parola + QLatin1Char('(') + e + QStringLiteral(" >= ") + Segnaposto(valore) +
               QLatin1Char(')');
        break;
    }
    return {{riga}, {{kParametro, valore}}};
}

Righe CondizioneDate(const QString& parola, const QString& espressione, const QDate& prima,
                     const std::optional<QDate>& seconda) {
    Righe r;
    // Both ends are included and the range stays one list entry, such as "WHERE(D >=
    // :RICERCA)AND(D <= :RICERCA2)".
    QString riga = parola + QLatin1Char('(') + espressione + QStringLiteral(" >= :") + kParametro +
                   QLatin1Char(')');
    r.parametri.push_back({kParametro, prima});
    if (seconda) {
        riga += QStringLiteral("AND(") + espressione + QStringLiteral(" <= :") + kParametroFine +
                QLatin1Char(')');
        r.parametri.push_back({kParametroFine, *seconda});
    }
    r.righe << riga;
    return r;
}

QString RigaOrdinamento(int ordinamento, const QString& espressione, bool maiuscoleTesto) {
    if (ordinamento != 1 && ordinamento != 2)
        return {};
    QString riga = QStringLiteral("ORDER BY ");
    riga +=
        maiuscoleTesto ? QStringLiteral("UPPER(") + espressione + QLatin1Char(')') : espressione;
    if (ordinamento == 2)
        riga += QStringLiteral(" DESC");
    return riga;
}

Righe RigheGeneriche(const QStringList& sqlIniziale, const QStringList& origini,
                     const QString& testo, const std::vector<bool>& diTesto) {
    Righe r;
    if (origini.isEmpty())
        return r;
    const QString valore = Maiuscole(SenzaApostrofi(testo));
    // The accent put in place of an apostrophe is not ASCII either, so searching "D'ARCO" skips
    // the columns that do not hold text.
    const bool soloAscii =
        std::all_of(valore.cbegin(), valore.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const QString p = Segnaposto(valore);
    r.righe << (Parola(sqlIniziale) == QLatin1String("AND") ? QStringLiteral("AND(")
                                                            : QStringLiteral("WHERE("));
    for (int i = 0; i < origini.size(); ++i) {
        const bool testuale = size_t(i) >= diTesto.size() || diTesto[size_t(i)];
        if (!testuale && !soloAscii)
            continue;
        // Counts the lines written so far rather than using i, because the first origins may have
        // been skipped: the first condition actually written must not start with "OR".
        r.righe << (r.righe.size() == 1 ? QStringLiteral("(") : QStringLiteral("OR(")) +
                       origini[i] + QStringLiteral(" CONTAINING ") + p + QLatin1Char(')');
    }
    if (r.righe.size() == 1) {
        r.righe << QStringLiteral("(1=0)") << QStringLiteral(")");
        return r; // no parameter: the statement has none left
    }
    r.righe << QStringLiteral(")");
    r.parametri.push_back({kParametro, valore});
    return r;
}

// A text column of size 40 gives 40; size 0 or another type gives the maximum.
int LunghezzaRicerca(TFieldType tipo, int dimensione) {
    return tipo == TFieldType::ftString && dimensione > 0 ? std::min(dimensione, kLunghezzaMassima)
                                                          : kLunghezzaMassima;
}

std::optional<QDate> DataCompleta(const QString& testo) {
    if (testo.size() != 10)
        return std::nullopt;
    const auto d = formats::TryStrToDate(testo);
    // The limit itself is refused: 31/12/1899 is the first date accepted.
    if (!d || !d->isValid() || *d <= QDate(1899, 12, 30))
        return std::nullopt;
    return d;
}

// Compares as text, by character code, even for numbers: with type 0, a field "10" does not pass a
// search for "9". "%" and "_" are plain characters here, and an unknown type lets no row through.
bool Passa(const QString& testoCampo, const QString& testoRicerca, bool maiuscole,
           int tipoRicerca) {
    const QString campo = maiuscole ? Maiuscole(testoCampo) : testoCampo;
    const QString cercato = maiuscole ? Maiuscole(testoRicerca) : testoRicerca;
    switch (tipoRicerca) {
    case 0:
        return QString::compare(campo, cercato, Qt::CaseSensitive) >= 0;
    case 1:
        return campo.contains(cercato, Qt::CaseSensitive);
    case 2:
        return campo.startsWith(cercato, Qt::CaseSensitive);
    default:
        return false;
    }
}

qsizetype PosizioneRighe(const QStringList& sql, const QStringList& righe) {
    if (righe.isEmpty() || righe.size() > sql.size())
        return -1;
    for (qsizetype i = 0; i + righe.size() <= sql.size(); ++i) {
        qsizetype k = 0;
        while (k < righe.size() && sql[i + k] == righe[k])
            ++k;
        if (k == righe.size())
            return i;
    }
    return -1;
}

namespace {

QString Letterale(const QVariant& v) {
    // NULL goes out without apostrophes. Any other value is quoted, numbers included: 12.5 becomes
    // '12.5'.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    QString testo;
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        testo = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case QMetaType::QDateTime:
        testo = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        break;
    default:
        testo = v.toString();
        break;
    }
    testo.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + testo + QLatin1Char('\'');
}

// The line with the parameters that have a value written as literals, found as the statement
// object finds the parameters it binds.
QString RigaConValori(const QString& riga, const QVariantMap& valori) {
    return sqltext::ReplaceParameters(riga, [&](const QString& nome) -> std::optional<QString> {
        // The keys of `valori` must be upper case, since the name is upper-cased before the
        // lookup.
        const auto v = valori.constFind(nome.toUpper());
        if (v == valori.cend())
            return std::nullopt;
        return Letterale(*v);
    });
}

} // namespace

QStringList ConValori(const QStringList& sql, const QStringList& righe, const QVariantMap& valori) {
    // Lines must match exactly; if the search's lines were altered or separated, the statement
    // comes back with its parameters still in it.
    const qsizetype i = PosizioneRighe(sql, righe);
    if (i < 0)
        return sql;
    QStringList fuori = sql;
    for (qsizetype k = 0; k < righe.size(); ++k)
        fuori[i + k] = RigaConValori(righe[k], valori);
    return fuori;
}

} // namespace ricerca
