#pragma once
// The ordering of a grid: which expression a field orders by, the ordering decided from a
// stored layout, what a title double-click makes of it (one column, or several with Ctrl), and
// the one way to turn it into statement lines: the entries whose expression the query can
// order by (an origin of the base statement's fields, or a custom field's decoding), else the
// table's primary key. No widgets here.

#include "GridLayoutStore.h"
#include "GridSearchState.h"
#include "GridSql.h"

#include <QString>
#include <QStringList>

#include <vector>

class TIBDatabase;

namespace gridordine {

// The custom fields of a grid: names and, at the same places, their decoding expressions.
struct Personalizzati {
    const QStringList& campi;
    const QStringList& decodifiche;
    // The decoding of a custom field; empty when the name is no custom field or has no decoding.
    QString Decodifica(const QString& campo) const;
    // The expression that a field orders and searches by: its decoding, else `origine`, else
    // the field name.
    QString Origine(const QString& campo, const QString& origine) const;
};

// The ordering as the stored rows give it: the kind decided first when not known yet (several
// columns when a row has an ordering beyond 2 in absolute value), then the single entry (the
// first row with an ordering) or the list (the rows with an ordering by its absolute value).
void DaAspetto(TStatoOrdine& s, const std::vector<aspetto::RigaAspetto>& righe,
               const Personalizzati& personalizzati);

// The kind that a double-click makes of the ordering: with Ctrl several columns (the single
// entry becomes the first of the list), without it one column (the list's first entry).
void CambiaModo(TStatoOrdine& s, bool ctrl);
// A title double-click on a field: in one-column ordering the field, ascending, or the other way
// when it is the field ordered already; in several columns the entry turned the other way, or
// the field appended ascending.
void Alterna(TStatoOrdine& s, const QString& campo, const QString& origine, int colonna);

// The entries of the ordering that order something, in order.
std::vector<gridsql::Ordine> Ordini(const TStatoOrdine& s);
// The fields of the ordering, separated by ";" (an index of a table).
QString CampiIndice(const TStatoOrdine& s);

// The origins of the fields of a statement, from a prepared copy of it (metadata only) in a
// transaction of its own, kept per connection and statement text.
QStringList OriginiBase(TIBDatabase* db, const QStringList& sql, bool paramCheck);

// The ordering lines of the grid's ordering on a query whose base statement is `base`: the
// entries whose expression is an origin of the base statement's fields or a custom field's
// decoding. Nothing without entries.
QStringList Righe(const TStatoOrdine& s, TIBDatabase* db, const QStringList& base, bool paramCheck,
                  const Personalizzati& personalizzati);
// "ORDER BY" the primary key of a table; nothing for a table without one.
QStringList RighePerChiave(TIBDatabase* db, const QString& tabella);

} // namespace gridordine
