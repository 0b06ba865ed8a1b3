#pragma once
// Running an action of the user and telling its failure: every handler of the grid, its search,
// its layout dialog and its printing dialog runs its work through Segnalato, so that an error
// reaches the user as one message and never the event loop.

#include "DataSet.h"
#include "IBX.h"
#include "MessageBox.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <utility>

// Runs `azione`. An error is shown as an error message over `finestra` (its text after `prefisso`
// and a carriage return, when a prefix is given); the dataset's abort is silent, as it is always
// told by whoever raised it. True when the action ran through.
template <class F>
bool Segnalato(QWidget* finestra, F&& azione, const QString& prefisso = QString()) {
    try {
        std::forward<F>(azione)();
        return true;
    } catch (const TDataSet::EAbort&) {
    } catch (const std::exception& e) {
        const QString testo =
            prefisso.isEmpty() ? ErrorText(e) : prefisso + QLatin1Char('\r') + ErrorText(e);
        ShowMessage(MsgType::Error, testo, MsgButtons::Ok, finestra);
    }
    return false;
}
