// Window positions in "STOPOS1" and the update-statement builder.
#include "Posizioni.h"

#include "Formats.h"
#include "IBX.h"

#include <QStringList>
#include <QWidget>

#include <memory>

namespace {

const QString kTabellaPosizioni = QStringLiteral("STOPOS1");

// Doubles inner quotes so they stay part of the name: A"B becomes "A""B". A quoted name is
// case-sensitive on the server, so it must match the table's spelling exactly.
QString Quotato(const QString& nome) {
    QString n = nome;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The three condition lines that select the window's row.
QStringList RigheChiave(int32_t utente, int32_t situazione, int32_t progetto) {
    // The values are written as digits, not parameters, so the same lines serve the SELECT and the
    // generated UPDATE without anything to bind.
    return {QStringLiteral("WHERE (CodiceSituazione=") + QString::number(situazione) +
                QLatin1Char(')'),
            QStringLiteral("AND (CodiceUtente=") + QString::number(utente) + QLatin1Char(')'),
            QStringLiteral("AND (CodiceProgetto=") + QString::number(progetto) + QLatin1Char(')')};
}

QStringList SqlLettura(int32_t utente, int32_t situazione, int32_t progetto) {
    return QStringList{QStringLiteral("SELECT * FROM ") + Quotato(kTabellaPosizioni)} +
           RigheChiave(utente, situazione, progetto);
}

// A transaction of its own on the database, with the query that reads the window's row in it.
// A row that another connection holds (the same user's window closing elsewhere) is refused at
// once: the window never waits to close.
struct Lettura {
    // Declared before the query so that it is destroyed after it: the query holds a pointer to
    // this transaction.
    TIBTransaction transazione;
    TIBQuery query;
    Lettura(TIBDatabase* database, const QStringList& sql) {
        transazione.Params = {QStringLiteral("isc_tpb_concurrency"),
                              QStringLiteral("isc_tpb_nowait")};
        transazione.SetDefaultDatabase(database);
        query.SetDatabase(database);
        query.SetTransaction(&transazione);
        query.SQL = sql;
    }
};

// A null column counts as different even from 0, so a row with empty values gets filled at the
// next save.
bool Diverso(TDataSet& q, const char* campo, int valore) {
    TField* f = q.FieldByName(QLatin1String(campo));
    return f->IsNull() || f->AsInteger() != valore;
}

} // namespace

void SalvaPosizioneFinestra(QWidget* finestra, int32_t utente, int32_t situazione,
                            TIBDatabase* database, int32_t progetto) {
    const QPoint pos = finestra->pos();
    const QSize dim = finestra->size();
    // Declared before `l`, hence destroyed after the query that points to it, also when an
    // exception leaves the function early.
    TIBUpdateSQL aggiornamento;
    Lettura l(database, SqlLettura(utente, situazione, progetto));
    TIBQuery& q = l.query;
    q.Open();
    const bool esiste = !q.IsEmpty();
    // Without a row the comparisons are skipped and the row is written. With 100, 50, 800, 600
    // stored, moving the window to 120, 50 makes PosX differ, and that alone is enough.
    const bool daScrivere = !esiste || Diverso(q, "PosX", pos.x()) || Diverso(q, "PosY", pos.y()) ||
                            Diverso(q, "DimX", dim.width()) || Diverso(q, "DimY", dim.height());
    if (daScrivere) {
        q.UpdateObject = &aggiornamento;
        GeneraSQLAggiornamento(q, kTabellaPosizioni, QStringLiteral("UPDATE"), aggiornamento);
        GeneraSQLAggiornamento(q, kTabellaPosizioni, QStringLiteral("INSERT"), aggiornamento);
        // Must come after the "UPDATE" call, which replaces ModifySQL as a whole. Without these
        // lines the statement would have no condition and would change every row of the table.
        aggiornamento.ModifySQL << RigheChiave(utente, situazione, progetto);
        if (esiste) {
            q.Edit();
        } else {
            q.Append();
            // Only a new row needs its three key values; an edited one already carries them from
            // the SELECT that found it.
            q.FieldByName(QStringLiteral("CodiceProgetto"))->SetAsInteger(progetto);
            q.FieldByName(QStringLiteral("CodiceSituazione"))->SetAsInteger(situazione);
            q.FieldByName(QStringLiteral("CodiceUtente"))->SetAsInteger(utente);
        }
        q.FieldByName(QStringLiteral("PosX"))->SetAsInteger(pos.x());
        q.FieldByName(QStringLiteral("PosY"))->SetAsInteger(pos.y());
        q.FieldByName(QStringLiteral("DimX"))->SetAsInteger(dim.width());
        q.FieldByName(QStringLiteral("DimY"))->SetAsInteger(dim.height());
        q.Post();
    }
    q.Close();
    // Detaches the local update object once the query is closed and no longer needs its
    // statements.
    q.UpdateObject = nullptr;
    if (l.transazione.InTransaction())
        l.transazione.Commit();
}

void CaricaPosizioneFinestra(QWidget* finestra, int32_t utente, int32_t situazione,
                             TIBDatabase* database, int32_t progetto) {
    Lettura l(database, SqlLettura(utente, situazione, progetto));
    TIBQuery& q = l.query;
    q.Open();
    if (!q.IsEmpty()) {
        q.First();
        TField* x = q.FieldByName(QStringLiteral("PosX"));
        TField* y = q.FieldByName(QStringLiteral("PosY"));
        TField* w = q.FieldByName(QStringLiteral("DimX"));
        TField* h = q.FieldByName(QStringLiteral("DimY"));
        if (!x->IsNull() && !y->IsNull())
            finestra->move(x->AsInteger(), y->AsInteger());
        if (!w->IsNull() && !h->IsNull())
            finestra->resize(w->AsInteger(), h->AsInteger());
    }
    q.Close();
    // Nothing was written, so ending the transaction by rollback loses nothing.
    if (l.transazione.InTransaction())
        l.transazione.Rollback();
}

void GeneraSQLAggiornamento(TIBQuery& query, const QString& tabella, const QString& tipo,
                            TIBUpdateSQL& aggiornamento) {
    const QString genere = tipo.toUpper();
    const bool modifica = genere == QLatin1String("UPDATE");
    // Returns before the update object is touched or a statement is prepared.
    if (!modifica && genere != QLatin1String("INSERT"))
        return;

    // The columns of the statement, learnt from a scratch copy of it prepared in the query's
    // transaction (the query itself may be closed or in the middle of an edit).
    QStringList colonne;
    {
        TIBSQL copia;
        copia.Database = query.Database();
        copia.Transaction = query.Transaction();
        // A query may have only one of the two set. The missing one is derived from the other: the
        // database from the transaction, or the transaction from the database.
        if (!copia.Database && copia.Transaction)
            copia.Database = copia.Transaction->DefaultDatabase();
        if (!copia.Transaction && copia.Database)
            copia.Transaction = copia.Database->DefaultTransaction();
        copia.ParamCheck = query.ParamCheck;
        copia.SQL = query.SQL;
        // Preparing makes the server describe the columns without running the statement; FieldDefs
        // is read only after it.
        copia.Prepare();
        for (const TFieldDef& d : copia.FieldDefs())
            colonne << d.Name;
    }

    const int n = int(colonne.size());
    // A comma after each column but the last: with n = 3, indexes 0 and 1 get one and 2 gets none.
    auto virgola = [n](int i) { return i < n - 1 ? QStringLiteral(",") : QString(); };
    QStringList righe;
    // For table T with columns A and B the lines are: UPDATE "T", SET, A=:A, then a comma, and
    // B=:B. The insert form lists A, B in the first brackets and :A, :B in the second, in the same
    // order, so values and columns match by position.
    if (modifica) {
        righe << QStringLiteral("UPDATE ") + Quotato(tabella) << QStringLiteral("SET");
        for (int i = 0; i < n; ++i)
            righe << colonne[i] + QStringLiteral("=:") + colonne[i] + virgola(i);
        aggiornamento.ModifySQL = righe;
    } else {
        righe << QStringLiteral("INSERT INTO ") + Quotato(tabella) << QStringLiteral("(");
        for (int i = 0; i < n; ++i)
            righe << colonne[i] + virgola(i);
        righe << QStringLiteral(")") << QStringLiteral("VALUES") << QStringLiteral("(");
        for (int i = 0; i < n; ++i)
            righe << QLatin1Char(':') + colonne[i] + virgola(i);
        righe << QStringLiteral(")");
        aggiornamento.InsertSQL = righe;
    }
}

// The month comes first, as the server reads dates written with slashes: 5 March 2024 becomes
// '03/05/2024'.
QString DataSQL(const QDate& data) {
    // The slashes are literal: statements want them whatever the date separator of the settings.
    return QLatin1Char('\'') + formats::FormatDate(QStringLiteral("mm\"/\"dd\"/\"yyyy"), data) +
           QLatin1Char('\'');
}
