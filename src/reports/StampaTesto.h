#pragma once
// The text-table report (kinds 1 and 2 of the print dialog), as the print command calls it.

#include <QString>

class TIBLQueryForm;

void StampaTabellaTesto(TIBLQueryForm& f, int tipo, const QString& nomeReport, bool memoEstesi,
                        int righePerPagina);
