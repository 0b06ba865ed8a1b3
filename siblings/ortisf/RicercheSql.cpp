/*
 * Builds the lookup window's statements as lists of lines. Names reach the text only through
 * gridsql::Quotato, and values travel as named parameters. CondizioniRicerca turns the filters
 * into condition lines plus the parameters to bind, leaning on ValorePerTipo for columns that are
 * not text, and SqlLista puts those lines under its SELECT. The functions keep no state and run
 * nothing, so the caller must bind what the statements name.
 */
#include "RicercheSql.h"

#include "Formats.h"
#include "GridSql.h"

#include <algorithm>
#include <cstdint>

namespace ortisf {

QStringList SqlTabella() {
    // COALESCE lets a relation whose system flag is null count as a user one.
    return {QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"),
            QStringLiteral("WHERE RDB$RELATION_NAME=CAST(:NOME AS VARCHAR(%1))")
                .arg(kLunghezzaMassimaNome),
            QStringLiteral("AND COALESCE(RDB$SYSTEM_FLAG,0)=0")};
}

QStringList SqlColonne() {
    return {QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"),
            QStringLiteral("WHERE RDB$RELATION_NAME=:TABELLA"),
            QStringLiteral("ORDER BY RDB$FIELD_POSITION")};
}

QStringList SqlColonneIndicizzate() {
    // Position 0 is the leading segment: an index on (A, B) yields A only. A column that leads two
    // active indexes comes back twice.
    return {QStringLiteral("SELECT S.RDB$FIELD_NAME"),
            QStringLiteral("FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S"),
            QStringLiteral("ON (S.RDB$INDEX_NAME=I.RDB$INDEX_NAME)"),
            QStringLiteral("WHERE (I.RDB$RELATION_NAME=:TABELLA)"),
            QStringLiteral("AND (S.RDB$FIELD_POSITION=0)"),
            QStringLiteral("AND (COALESCE(I.RDB$INDEX_INACTIVE,0)=0)")};
}

QStringList SqlOltreRighe(const QString& tabella, int righe) {
    // With righe = 100 the server skips 100 rows and returns one only if a 101st exists, so
    // nothing is counted. The table name is joined after arg() has run, so a "%1" inside it stays
    // untouched.
    return {QStringLiteral("SELECT FIRST 1 SKIP %1 1 FROM ").arg(righe) +
            gridsql::Quotato(tabella)};
}

QString ParametroTesto(const QString& parametro, qsizetype lunghezza) {
    // The length is raised to at least 1 because VARCHAR(0) is not a valid type; an empty text is
    // therefore cast to VARCHAR(1).
    return QStringLiteral("CAST(:%1 AS VARCHAR(%2))")
        .arg(parametro)
        .arg(std::max<qsizetype>(1, lunghezza));
}

QStringList SqlEsisteRiga(const QString& tabella, const QString& colonna, qsizetype lunghezza) {
    // Length 5 gives CAST(:VALORE AS VARCHAR(5)), while -1 leaves the bare :VALORE.
    const QString valore = lunghezza >= 0 ? ParametroTesto(QStringLiteral("VALORE"), lunghezza)
                                          : QStringLiteral(":VALORE");
    return {QStringLiteral("SELECT FIRST 1 1 FROM ") + gridsql::Quotato(tabella),
            QStringLiteral("WHERE ") + gridsql::Quotato(colonna) + QLatin1Char('=') + valore};
}

QString NomeMemorizzato(const QStringList& nomi, const QString& nome) {
    // The whole list is tried for an exact match first: with CLIENTI and Clienti both stored,
    // "Clienti" finds the second and "clienti" the first.
    for (const QString& n : nomi)
        if (n == nome)
            return n;
    const QString maiuscolo = nome.toUpper();
    for (const QString& n : nomi)
        if (n == maiuscolo)
            return n;
    return QString();
}

QVariant ValorePerTipo(TFieldType tipo, const QString& testo) {
    const QString t = testo.trimmed();
    switch (tipo) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc: {
        // A number the column cannot hold is no value of it.
        const int64_t limite = tipo == TFieldType::ftSmallint   ? INT16_MAX
                               : tipo == TFieldType::ftLargeint ? INT64_MAX
                                                                : INT32_MAX;
        // The lower bound is -limite - 1, so a smallint takes -32768 to 32767; for the 64-bit
        // limit this still does not overflow.
        const auto n = formats::TryStrToInt64(t);
        if (n && *n <= limite && *n >= -limite - 1)
            return QVariant(qlonglong(*n));
        return {};
    }
    case TFieldType::ftFloat:
        if (const auto n = formats::TryStrToFloat(t))
            return QVariant(*n);
        return {};
    case TFieldType::ftBCD:
        // Every typed digit counts: the column holds the exact value.
        if (const auto n = formats::TryStrToDecimal(t))
            return formats::DecimalVariant(*n);
        return {};
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        // A date and time column also gets a plain date here, which is why CondizioniRicerca casts
        // that column to DATE.
        if (const auto d = formats::TryStrToDate(t))
            return QVariant(*d);
        return {};
    case TFieldType::ftTime:
        if (const auto o = formats::TryStrToTime(t))
            return QVariant(*o);
        return {};
    default:
        // The text goes back untrimmed, unlike in the cases above.
        return QVariant(testo);
    }
}

namespace {

bool Testuale(TFieldType tipo) {
    return tipo == TFieldType::ftString || tipo == TFieldType::ftMemo;
}

// "_" and "\" of a typed pattern stand for themselves; "%" stays a wildcard.
QString Modello(const QString& testo) {
    // "A_B" becomes "A\_B", which reads correctly only together with the ESCAPE clause that
    // CondizioniRicerca adds.
    QString m;
    for (const QChar c : testo) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('_'))
            m += QLatin1Char('\\');
        m += c;
    }
    return m;
}

} // namespace

Condizioni CondizioniRicerca(const std::vector<Filtro>& filtri) {
    Condizioni c;
    for (size_t i = 0; i < filtri.size(); ++i) {
        const Filtro& f = filtri[i];
        if (f.testo.trimmed().isEmpty())
            continue;
        // The number follows the filter's position, not the count of conditions: if the first
        // filter is blank, the second still uses R2, under WHERE.
        const QString parametro = QStringLiteral("R%1").arg(i + 1);
        const QString colonna = gridsql::Quotato(f.colonna);
        QString condizione;
        QVariant valore;
        if (Testuale(f.tipo)) {
            // The text goes as long as it is, not as long as the column: a longer one is no
            // error, it only finds nothing.
            QString testo;
            if (f.esatto) {
                testo = f.testo;
                condizione = colonna + QLatin1Char('=');
            } else if (f.testo.contains(QLatin1Char('%'))) {
                // "%rossi" becomes "%ROSSI%"; the added "%" keeps the end open, as STARTING WITH
                // does.
                testo = Modello(f.testo.toUpper()) + QLatin1Char('%');
                condizione = QStringLiteral("UPPER(%1) LIKE ").arg(colonna);
            } else {
                testo = f.testo.toUpper();
                condizione = QStringLiteral("UPPER(%1) STARTING WITH ").arg(colonna);
            }
            // The size is taken after escaping and the added "%", since that is the text actually
            // sent.
            if (testo.size() > kLunghezzaMassimaTesto) {
                condizione = QStringLiteral("1=0");
            } else {
                condizione += ParametroTesto(parametro, testo.size());
                // Must stay the same test as the one that chose LIKE above, because STARTING WITH
                // takes no ESCAPE.
                if (!f.esatto && f.testo.contains(QLatin1Char('%')))
                    condizione += QStringLiteral(" ESCAPE '\\'");
                valore = testo;
            }
        } else {
            valore = ValorePerTipo(f.tipo, f.testo);
            if (!valore.isValid())
                condizione = QStringLiteral("1=0");
            else if (f.tipo == TFieldType::ftDateTime)
                condizione = QStringLiteral("CAST(%1 AS DATE)=:%2").arg(colonna, parametro);
            else
                condizione = colonna + QStringLiteral("=:") + parametro;
        }
        c.righe << (c.righe.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral("  AND ")) +
                       QLatin1Char('(') + condizione + QLatin1Char(')');
        // A "1=0" condition names no parameter, so none is handed over for binding.
        if (condizione != QLatin1String("1=0"))
            c.parametri.emplace_back(parametro, valore);
    }
    return c;
}

QStringList SqlLista(const QString& tabella, const QStringList& condizioni) {
    QStringList s{QStringLiteral("SELECT"), QStringLiteral("  *"), QStringLiteral("FROM"),
                  QStringLiteral("  ") + gridsql::Quotato(tabella)};
    s << condizioni;
    return s;
}

} // namespace ortisf
