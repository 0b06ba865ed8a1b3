#pragma once
// Window positions and the update-statement builder.
//
// Windows remember, per user, situation and project, where they were and how big they were, in
// the archive table "STOPOS1". Rows are written through an update object whose statements are
// generated from the columns of the table as read, so the same routine serves any table read
// with "SELECT *" and further columns of the table keep their values.
//
// A window's left and top are the position of its frame (QWidget::pos(), which for a top-level
// window is frameGeometry().topLeft()), its width and height those of its client area
// (QWidget::size(), geometry().size()). Restoring uses move() and resize(), which set exactly
// these, so a stored position comes back unchanged whether or not the window is shown yet and
// whatever frame the window manager draws around it.

#include <QDate>
#include <QString>

#include <cstdint>

class QWidget;
class TIBDatabase;
class TIBQuery;
class TIBUpdateSQL;

// Stores the window's left, top, width and height in the row of (project, situation, user),
// inserting the row the first time and updating it only when one of the four values changed.
// Works in a transaction of its own, committed at the end. Database errors reach the caller.
void SalvaPosizioneFinestra(QWidget* finestra, int32_t utente, int32_t situazione,
                            TIBDatabase* database, int32_t progetto);

// Restores the window's left, top, width and height from its row; without a row the window keeps
// its position and size, and so does each pair of values the row leaves empty. Works in a
// transaction of its own, rolled back at the end. Database errors reach the caller.
void CaricaPosizioneFinestra(QWidget* finestra, int32_t utente, int32_t situazione,
                             TIBDatabase* database, int32_t progetto);

// Fills the update object's modify statement (tipo "UPDATE") or insert statement (tipo "INSERT",
// any letter case) from the columns of the query's statement, one line per column, with the
// table name quoted and the columns bare, bound to parameters of the same names. The condition
// of the modify statement is left to the caller, which appends its own lines. Other kinds change
// nothing.
void GeneraSQLAggiornamento(TIBQuery& query, const QString& tabella, const QString& tipo,
                            TIBUpdateSQL& aggiornamento);

// The date as a statement literal: 'mm/dd/yyyy' between apostrophes.
QString DataSQL(const QDate& data);
