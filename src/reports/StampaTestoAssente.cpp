// Built only while the text-table report is not part of the library: its kinds say so instead of
// printing.

#include "StampaTesto.h"

#include "IBLquery.h"
#include "MessageBox.h"

void StampaTabellaTesto(TIBLQueryForm& f, int, const QString&, bool, int) {
    ShowMessage(MsgType::Warning,
                QStringLiteral("Attenzione: stampa di tipo testo non disponibile in questa "
                               "installazione"),
                MsgButtons::Ok, &f);
}
