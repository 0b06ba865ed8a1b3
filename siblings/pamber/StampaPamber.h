#pragma once
// The prints of the library: a statement of the user's company archive through a layout file, or
// a dataset of the caller through a layout of its visible columns. Each column of the data is
// offered to the layout under its field name; the call returns when the user has closed the
// preview or the designer.
//
// For tests and unattended runs the environment variable VERDIX_PAMBER_PDF, when set and not
// empty, names a PDF file: a print request then writes its pages into that file instead of
// showing the preview (a file that cannot be written is reported as an error). The designer is
// not affected.

#include <QString>

#include <cstdint>

class QByteArray;
class TDataSet;
class TTabXForm;

namespace pamber {

inline const char* const kVariabilePdf = "VERDIX_PAMBER_PDF";

// The whole print of a Windows-1252 command for the user. Problems are shown to the user;
// nothing is thrown.
void EseguiComando(int32_t utente, const QByteArray& comando);

// Prints a dataset: the context's "TitoloStampa" is the title and its "NomeReport", when it names
// an existing file, the layout; otherwise a layout with one column per visible field. The
// dataset's current record is kept. Problems are shown to the user; nothing is thrown.
void StampaDataSet(TDataSet* dataset, TTabXForm* contesto);

} // namespace pamber
