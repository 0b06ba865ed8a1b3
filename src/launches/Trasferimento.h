#pragma once
// The transfer of a launch to production: the current launch of the browser's list is copied
// into VERDIXLANCI of the production database named by the TABX value "DBProduzLanci", and its
// archive row is marked as transferred (time, operator, status "PRONTO").
//
// The production database is opened for the length of one call. The archive update and the
// production insert run in one transaction over both databases, committed in two phases: the
// launch is in production and marked in the archive, or neither; a launch is transferred at most
// once.

#include <QString>

#include <functional>

class QWidget;
class TDataModuleVerdixLanci;
class TDataSet;

namespace trasferimento {

// The TABX value (common, not per user) holding the full path of the production database.
inline const QString kParametroDB = QStringLiteral("DBProduzLanci");

} // namespace trasferimento

// The "Metti in &prod." button of the browser. `lanci` is the browser's launch list, positioned
// on the launch to transfer (its values are read from that row); `idCorrente` receives the
// launch's key once the launch passed the checks on its row; `aggiorna` is the browser's refresh
// (the list is reread and the same launch made current again), called after a successful
// transfer and before "Trasferimento effettuato" is shown.
//
// Every refusal and failure is told to the user in a message owned by `browser`; true only when
// the launch was transferred. Database errors of the reads (a production database without the
// table) are not caught: they reach the caller, with nothing written.
bool MettiInProduzione(QWidget* browser, TDataModuleVerdixLanci* modulo, TDataSet* lanci,
                       QString& idCorrente, const std::function<void()>& aggiorna);
