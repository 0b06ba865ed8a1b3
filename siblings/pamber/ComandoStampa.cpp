/*
 * Reads a print command by plain text search, not with an XML parser. LeggiComando checks for the
 * form tag, then takes each element through Elemento, stopping at the first required one that is
 * missing or blank and naming it in problema.
 */
#include "ComandoStampa.h"

namespace pamber {

namespace {

// The text of the first element `tag` of `testo`; nothing when it is missing or not closed.
std::optional<QString> Elemento(const QString& testo, const QString& tag) {
    const QString apertura = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString chiusura = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype inizio = testo.indexOf(apertura);
    if (inizio < 0)
        return std::nullopt;
    const qsizetype da = inizio + apertura.size();
    // The search starts after the opening tag, so a closing tag placed earlier is passed over and
    // the length cannot be negative.
    const qsizetype fine = testo.indexOf(chiusura, da);
    if (fine < 0)
        return std::nullopt;
    return testo.mid(da, fine - da);
}

} // namespace

std::optional<ComandoStampa> LeggiComando(const QString& testo, QString& problema) {
    if (!testo.contains(QStringLiteral("<QXTForm>"))) {
        problema = QStringLiteral("manca il tag <QXTForm>");
        return std::nullopt;
    }
    ComandoStampa c;
    const std::optional<QString> sql = Elemento(testo, QStringLiteral("SQLStampa"));
    if (!sql || sql->trimmed().isEmpty()) {
        problema = QStringLiteral("manca il tag <SQLStampa>");
        return std::nullopt;
    }
    // Only the blank test trims; the statement is kept with its own spaces and line breaks.
    c.SQL = *sql;
    const std::optional<QString> report = Elemento(testo, QStringLiteral("NomeReport"));
    if (!report || report->trimmed().isEmpty()) {
        problema = QStringLiteral("manca il tag <NomeReport>");
        return std::nullopt;
    }
    c.NomeReport = *report;
    c.TitoloStampa = Elemento(testo, QStringLiteral("TitoloStampa")).value_or(QString());
    // " 1 " also counts; a missing element or another value leaves this false.
    c.Editazione =
        Elemento(testo, QStringLiteral("EditaReportDiretto")).value_or(QString()).trimmed() ==
        QStringLiteral("1");
    return c;
}

} // namespace pamber
