#pragma once
// Printers for raw output (label printers): the printer entries, the module's current printer,
// whether a printer takes raw data, and raw jobs. Everything goes to the CUPS server that the
// user's client configuration names (CUPS_SERVER, client.conf, else the local scheduler), through
// the client library's default connection. User-interface thread only; every call is synchronous
// and returns when CUPS has answered.
//
// How the printer model of the system maps onto CUPS:
//
// - Printer entry: "name,driver,port", one per CUPS destination, in the order CUPS lists them
//   (sorted by name). The name is the destination's name, "queue/instance" for an instance
//   defined in lpoptions; the driver is the destination's "printer-make-and-model" without the
//   part from its first "." on; the port is its "device-uri". Entries are built only from what
//   CUPS reports, and are neither shortened nor checked for length here.
// - Naming a printer: an entry names the destination written before its first ","; the driver
//   and port parts are ignored, so an entry stored earlier still reaches its printer after the
//   queue's device or driver changed. A text without "," is a name alone. CUPS allows "," in
//   queue names; such a destination cannot be written as an entry and is left out of the list
//   (a user default with such a name gives ",,," as the current printer).
// - The current printer: what the system read and wrote as the user's default printer. It is the
//   module's own, process-wide: until ImpostaStampanteCorrente is called it is the user's CUPS
//   default destination as CUPS reports it at each call (PRINTER or LPDEST, the lpoptions files,
//   the server's default), ",,," when there is none. Setting it never writes lpoptions or any CUPS
//   default: other programs of the user keep their default printer.
// - Pass-through support: the destination exists, is accepting jobs, and takes
//   application/vnd.cups-raw documents (as every queue of a CUPS scheduler does, raw queues and
//   queues with a driver alike).
// - A pass-through print job: one CUPS job of one raw document holding exactly the bytes given.
//   There is no byte count in front and no size limit (a text of 65,536 bytes or more is sent
//   whole); the printer receives the bytes unchanged, with no page added after them.
//
// The label sequence on this layer:
//   TStampanteCorrenteTemporanea corrente(scelta);   // the chosen entry becomes current
//   if (!SupportaPassThrough(StampanteCorrente())) ... // refuse, naming the entry
//   InviaRaw(StampanteCorrente(), testo, titolo, &errore);
//   // the previous current printer comes back when `corrente` ends, on every path.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace printing {

// The entry that stands for "no printer": the current printer when the user has no CUPS default.
inline const QString kNessunaStampante = QStringLiteral(",,,");

// The entries of the CUPS destinations, in CUPS's order; the caller adds its own leading empty
// entry. Empty when CUPS lists none or cannot be reached.
QStringList Stampanti();

// The module's current printer (see above).
QString StampanteCorrente();
// Makes `entry` the current printer of this process, as given; CUPS is neither asked nor changed.
void ImpostaStampanteCorrente(const QString& entry);
// Goes back to following the user's CUPS default.
void RipristinaStampanteCorrente();

// Makes an entry the current printer for the lifetime of the object; the previous state (an entry
// that was set, or following the user's default) comes back in the destructor.
class TStampanteCorrenteTemporanea {
public:
    explicit TStampanteCorrenteTemporanea(const QString& entry);
    ~TStampanteCorrenteTemporanea();
    TStampanteCorrenteTemporanea(const TStampanteCorrenteTemporanea&) = delete;
    TStampanteCorrenteTemporanea& operator=(const TStampanteCorrenteTemporanea&) = delete;

private:
    bool eraImpostata_;
    QString precedente_;
};

// Whether the printer that `entry` names exists and takes raw jobs now (see above). False for an
// empty name, a missing destination or instance, a queue rejecting jobs, and when CUPS cannot be
// reached.
bool SupportaPassThrough(const QString& entry);

// Sends `data` as one raw job (CUPS_FORMAT_RAW) to the printer that `entry` names, titled
// `jobTitle` (CUPS's default title when empty). True once CUPS has accepted the whole document
// (a successful status for the document's end); the job is then queued, and the printer's own
// progress is CUPS's business. False with *error (when given) set otherwise: no printer named,
// the printer does not exist (also when it was removed after the entry was chosen), nothing to
// send, or CUPS refused or failed (its message included). A job that was created but not
// completed is cancelled, so no part of the data prints.
bool InviaRaw(const QString& entry, const QByteArray& data, const QString& jobTitle,
              QString* error);

} // namespace printing
