#include "Reports.h"

#include "IBLquery.h"

namespace reports {

void InstallaReport() {
#ifdef VERDIX_REPORTS_STAMPA
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("stampa"), &AllestisciStampa);
#endif
#ifdef VERDIX_REPORTS_ESPORTAZIONE
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("esportazione"), &AllestisciEsportazione);
#endif
#ifdef VERDIX_REPORTS_GRAFICO
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("grafico"), &AllestisciGrafico);
#endif
}

} // namespace reports
