#pragma once
// The reports of the query builder's results: this installs their handlers on every builder
// window (the buttons "&Stampa", "&Esporta" and "&Grafico" of the result view).

class TIBLQueryForm;

namespace reports {

// Installs the handlers on every builder window made from now on.
void InstallaReport();

// The installers of each part; InstallaReport calls those that are built.
void AllestisciStampa(TIBLQueryForm& f);
void AllestisciEsportazione(TIBLQueryForm& f);
void AllestisciGrafico(TIBLQueryForm& f);

} // namespace reports
