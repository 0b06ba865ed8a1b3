#pragma once
// The reports of the query builder's results: this installs their handlers on every builder
// window (the buttons "&Stampa", "&Esporta" and "&Grafico" of the result view).

#include <QString>

class TIBLQueryForm;

namespace reports {

// A path under a directory of the installation (the bin directory, the working directory) as the
// system spells it ("Report\QXTTemp.lst", "report\TEXT.rpt"): each part that exists is found
// whatever the case of its name, the parts that do not exist are kept as written; "\" and "/"
// both separate. The result is native.
QString PercorsoSotto(const QString& base, const QString& relativo);

// Installs the handlers on every builder window made from now on.
void InstallaReport();

// The installers of each part; InstallaReport calls those that are built.
void AllestisciStampa(TIBLQueryForm& f);
void AllestisciEsportazione(TIBLQueryForm& f);
void AllestisciGrafico(TIBLQueryForm& f);

} // namespace reports
