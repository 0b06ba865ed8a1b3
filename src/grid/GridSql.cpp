/*
 * Builds the text of the SQL statements for the grid and its layout dialog, as lists of lines,
 * from table names and the key of a layout. Several builders extend the lines of another one, so
 * the order of lines matters: the WHERE must be there before an AND is added, and an ORDER BY has
 * to come last. The ordering helpers return lines meant for the end of a statement, or an empty
 * list when there is nothing to order by. Nothing is run here and no state is kept.
 */
#include "GridSql.h"

namespace gridsql {

QString Quotato(const QString& nome) {
    QString n = nome;
    // An inner quote would end the identifier early, so A"B becomes "A""B".
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString Letterale(const QString& testo) {
    QString t = testo;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return t;
}

QStringList RigheChiave(const Chiave& k) {
    // The WHERE is in the first line, so callers can append further AND conditions directly.
    return {QStringLiteral("WHERE (CodiceSituazione=%1)").arg(k.situazione),
            QStringLiteral("AND (CodiceUtente=%1)").arg(k.utente),
            QStringLiteral("AND (CodiceProgetto=%1)").arg(k.progetto)};
}

QStringList SqlImpostazioni(const QString& tabella, int utente, int progetto) {
    return {QStringLiteral("SELECT * FROM ") + Quotato(tabella),
            QStringLiteral("WHERE (CodiceUtente=%1)").arg(utente),
            QStringLiteral("AND (CodiceProgetto=%1)").arg(progetto)};
}

QStringList SqlMemPosDisabilitata(int utente) {
    // The grid takes only the value 1 in TESTO as disabled; when no row comes back it leaves its
    // switch as it was.
    return {QStringLiteral("SELECT"), QStringLiteral("  TESTO"),
            QStringLiteral("FROM"),   QStringLiteral("  TABX"),
            QStringLiteral("WHERE"),  QStringLiteral("  NOME='DisabilitaMemPosGriglie'"),
            QStringLiteral("  AND"),  QStringLiteral("  UTENTE=") + QString::number(utente)};
}

QStringList SqlLeggiAspetto(const QString& tabella, const Chiave& k, bool perPosizione) {
    QStringList s{QStringLiteral("SELECT * FROM ") + Quotato(tabella)};
    s << RigheChiave(k);
    // Callers that go on to append AND conditions pass false, since nothing but the end of the
    // statement may follow an ORDER BY.
    if (perPosizione)
        s << QStringLiteral("ORDER BY Posizione");
    return s;
}

QStringList SqlDecidiModoOrdine(const QString& tabella, const Chiave& k) {
    QStringList s = SqlLeggiAspetto(tabella, k, false);
    // A single ordering is stored as 1 or 2, several columns as 10, -20, 30 and so on. The
    // absolute value of -20 is beyond 2 and is found; 1 and 2 are not.
    s << QStringLiteral("AND (Ordinamento IS NOT NULL)")
      << QStringLiteral("AND (ABS(Ordinamento)>'2')");
    return s;
}

QStringList SqlOrdineSingolo(const QString& tabella, const Chiave& k) {
    QStringList s = SqlLeggiAspetto(tabella, k, false);
    s << QStringLiteral("AND (Ordinamento IS NOT NULL)");
    return s;
}

QStringList SqlOrdineMultiplo(const QString& tabella, const Chiave& k) {
    QStringList s{QStringLiteral("SELECT ABS(Ordinamento) AS ORD,Ordinamento,NomeCampo,Origine,"
                                 "Posizione FROM ") +
                  Quotato(tabella)};
    // Sorting by absolute value gives the rank whatever the direction: 10, -20, 30 come back in
    // that order, and the sign left in Ordinamento tells the descending ones.
    s << RigheChiave(k) << QStringLiteral("AND (Ordinamento IS NOT NULL) ORDER BY ORD");
    return s;
}

QStringList SqlCancellaAspetto(const QString& tabella, const Chiave& k) {
    QStringList s{QStringLiteral("DELETE FROM ") + Quotato(tabella)};
    s << RigheChiave(k);
    return s;
}

QStringList SqlInserisciAspetto(const QString& tabella, const Chiave& k) {
    // The key codes are written into the text and the other eight values are parameters, so one
    // text serves all rows of a layout. The values follow the order of the column list; a column
    // added to one must be added at the same place in the other.
    return {QStringLiteral("INSERT INTO ") + tabella + QLatin1Char('('),
            QStringLiteral("CODICEPROGETTO,"),
            QStringLiteral("CODICESITUAZIONE,"),
            QStringLiteral("CODICEUTENTE,"),
            QStringLiteral("NOMECAMPO,"),
            QStringLiteral("LARGHEZZA,"),
            QStringLiteral("POSIZIONE,"),
            QStringLiteral("NOMECOLONNA,"),
            QStringLiteral("ORDINAMENTO,"),
            QStringLiteral("VISIBILE,"),
            QStringLiteral("COLORECOLONNA,"),
            QStringLiteral("ORIGINE"),
            QStringLiteral(")"),
            QStringLiteral("VALUES("),
            QString::number(k.progetto) + QLatin1Char(','),
            QString::number(k.situazione) + QLatin1Char(','),
            QString::number(k.utente) + QLatin1Char(','),
            QStringLiteral(":NOMECAMPO,"),
            QStringLiteral(":LARGHEZZA,"),
            QStringLiteral(":POSIZIONE,"),
            QStringLiteral(":NOMECOLONNA,"),
            QStringLiteral(":ORDINAMENTO,"),
            QStringLiteral(":VISIBILE,"),
            QStringLiteral(":COLORECOLONNA,"),
            QStringLiteral(":ORIGINE"),
            QStringLiteral(")")};
}

QStringList SqlCancellaPosizioni(const QString& tabella, const Chiave& k) {
    return {QStringLiteral("DELETE FROM ") + tabella,
            QStringLiteral("WHERE"),
            QStringLiteral("  CODICESITUAZIONE=") + QString::number(k.situazione),
            QStringLiteral("  AND"),
            QStringLiteral("  CODICEUTENTE=") + QString::number(k.utente),
            QStringLiteral("  AND"),
            QStringLiteral("  CODICEPROGETTO=") + QString::number(k.progetto)};
}

QStringList SqlChiavePrimaria(const QString& tabella) {
    // The constraint names the index behind the primary key, and the segments of that index name
    // its columns. The field position keeps a composite key in its own order.
    return {QStringLiteral("SELECT B.RDB$FIELD_NAME"),
            QStringLiteral("FROM RDB$RELATION_CONSTRAINTS A LEFT JOIN"),
            QStringLiteral("RDB$INDEX_SEGMENTS B ON"),
            QStringLiteral("(A.RDB$INDEX_NAME=B.RDB$INDEX_NAME)"),
            QStringLiteral("WHERE (A.RDB$RELATION_NAME='%1')").arg(Letterale(tabella)),
            QStringLiteral("AND(A.RDB$CONSTRAINT_TYPE='PRIMARY KEY')"),
            QStringLiteral("ORDER BY B.RDB$FIELD_POSITION")};
}

QStringList SqlLeggiPosizione(const QString& tabella, const Chiave& k) {
    QStringList s{QStringLiteral("SELECT * FROM ") + Quotato(tabella)};
    s << RigheChiave(k);
    return s;
}

QStringList SqlColonneStampa(const Chiave& k) {
    return {QStringLiteral("SELECT NOMECAMPO, NOMECOLONNA, LARGHEZZA"),
            QStringLiteral("FROM STOASP1"),
            QStringLiteral("WHERE CODICEPROGETTO=%1").arg(k.progetto),
            QStringLiteral("AND CODICESITUAZIONE=%1").arg(k.situazione),
            QStringLiteral("AND CODICEUTENTE=%1").arg(k.utente),
            QStringLiteral("AND VISIBILE=1"),
            QStringLiteral("ORDER BY POSIZIONE")};
}

QStringList RigheOrdinamento(const std::vector<Ordine>& ordini,
                             const std::function<bool(const QString&)>& utilizzabile) {
    QStringList righe;
    for (const Ordine& o : ordini) {
        // The prefix depends on the lines kept so far, not on the entry's place: with an empty
        // entry, then A descending, then B, the result is "ORDER BY A DESC" and ",B".
        if (o.espressione.isEmpty() || !utilizzabile(o.espressione))
            continue;
        QString riga =
            (righe.isEmpty() ? QStringLiteral("ORDER BY ") : QStringLiteral(",")) + o.espressione;
        if (o.verso == 2)
            riga += QStringLiteral(" DESC");
        righe << riga;
    }
    return righe;
}

QStringList RigheOrdinePerChiave(const QString& tabella, const QStringList& colonne) {
    QStringList voci;
    for (QString c : colonne) {
        // System tables return names padded with blanks, which would otherwise end up inside the
        // ordering.
        c.remove(QLatin1Char(' '));
        if (!c.isEmpty())
            voci << tabella + QLatin1Char('.') + c;
    }
    if (voci.isEmpty())
        return {};
    return {QStringLiteral("ORDER BY ") + voci.join(QLatin1Char(','))};
}

QString TabellaDaSql(const QStringList& sql) {
    const QString testo = sql.join(QLatin1Char('\n'));
    const int from = testo.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive);
    if (from < 0)
        return {};
    // In SELECT * FROM "CLIENTI" the FROM is at 9, the quotes at 14 and 22, so seven characters
    // from 15 on are returned.
    const int apre = testo.indexOf(QLatin1Char('"'), from + 4);
    if (apre < 0)
        return {};
    const int chiude = testo.indexOf(QLatin1Char('"'), apre + 1);
    if (chiude < 0)
        return {};
    return testo.mid(apre + 1, chiude - apre - 1);
}

QStringList SqlListaDialogo(const QString& tabella, const Chiave& k) {
    QStringList s{
        QStringLiteral("SELECT NomeCampo, NomeColonna, ColoreColonna, Visibile, Posizione "
                       "FROM ") +
        Quotato(tabella)};
    s << RigheChiave(k);
    return s;
}

QStringList CondizioneModificaDialogo(const Chiave& k) {
    // The position changes from row to row and stays a parameter; the key is fixed for the whole
    // dialog.
    return {QStringLiteral("WHERE (CodiceSituazione=%1)").arg(k.situazione),
            QStringLiteral("AND(CodiceUtente=%1)").arg(k.utente),
            QStringLiteral("AND(Posizione=:Posizione)"),
            QStringLiteral("AND(CodiceProgetto=%1)").arg(k.progetto)};
}

} // namespace gridsql
