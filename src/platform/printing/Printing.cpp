/*
 * Lists CUPS destinations as text entries, remembers one entry as the current printer, and sends
 * raw bytes to the destination an entry names. The pass-through check and the raw job both go
 * through Risolvi, which turns the entry back into a destination at each call, so nothing fetched
 * from CUPS is kept between calls. The only state is the pair g_impostata and g_corrente, which
 * has no lock. Small owning types release what CUPS allocates on early returns. Failure texts read
 * the client library's last error, so the order of the CUPS calls matters.
 */
#include "Printing.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace printing {

namespace {

// The current printer of this process: set, or following the user's CUPS default.
bool g_impostata = false;
// Has a meaning only while g_impostata is true, so an empty entry that was set stays distinct from
// no choice at all.
QString g_corrente;

// Make and model of a queue without a driver, as the scheduler reports it.
const char* const kModelloCodaRaw = "Local Raw Printer";

// Frees with a count of 1, for a single destination returned by cupsGetNamedDest. An element of a
// ListaDestinazioni must not be put in it, since that array is freed as a whole.
struct LiberaDestinazione {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Destinazione = std::unique_ptr<cups_dest_t, LiberaDestinazione>;

struct LiberaInfo {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
using InfoDestinazione = std::unique_ptr<cups_dinfo_t, LiberaInfo>;

// Keeps the array with its count because cupsFreeDests needs both; a copy would free the same
// array twice.
struct ListaDestinazioni {
    int count = 0;
    cups_dest_t* dests = nullptr;
    ListaDestinazioni() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
    ~ListaDestinazioni() { cupsFreeDests(count, dests); }
    ListaDestinazioni(const ListaDestinazioni&) = delete;
    ListaDestinazioni& operator=(const ListaDestinazioni&) = delete;
};

// cupsGetOption gives null for an option the destination lacks, and fromUtf8 turns that into an
// empty string, so a missing driver leaves its part of the entry empty.
QString Opzione(const cups_dest_t& d, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, d.num_options, d.options));
}

QString NomeCompleto(const cups_dest_t& d) {
    QString name = QString::fromUtf8(d.name);
    if (d.instance)
        name += QLatin1Char('/') + QString::fromUtf8(d.instance);
    return name;
}

// The entry of a destination; empty when its name cannot be written in one.
QString Voce(const cups_dest_t& d) {
    const QString name = NomeCompleto(d);
    // NomeDellaVoce reads up to the first comma, so a queue called "a,b" would come back as "a"
    // and could reach another printer.
    if (name.isEmpty() || name.contains(QLatin1Char(',')))
        return {};
    QString driver = Opzione(d, "printer-make-and-model");
    // For example, "Label 200 v1.5 raw" becomes "Label 200 v1".
    const qsizetype dot = driver.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        driver.truncate(dot);
    return name + QLatin1Char(',') + driver + QLatin1Char(',') + Opzione(d, "device-uri");
}

QString NomeDellaVoce(const QString& entry) {
    const qsizetype comma = entry.indexOf(QLatin1Char(','));
    // The entry ",,," gives an empty name here, which Risolvi refuses without asking CUPS.
    return comma < 0 ? entry : entry.left(comma);
}

// Must run before any later CUPS call that could replace the last error.
QString Cups() {
    return QStringLiteral(" (CUPS: %1)").arg(QString::fromUtf8(cupsLastErrorString()));
}

bool Fallisce(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Why the print server does not answer; empty when it accepts a connection. The client library
// reports an unreachable server as a missing printer.
QString ServerIrraggiungibile() {
    const char* server = cupsServer();
    // Uses a connection of its own, closed at once, with 3000 milliseconds allowed for connecting.
    http_t* http =
        httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 3000, nullptr);
    if (http) {
        httpClose(http);
        return {};
    }
    QString address = QString::fromUtf8(server);
    if (!address.startsWith(QLatin1Char('/'))) // not a local socket
        address += QStringLiteral(":%1").arg(ippPort());
    return QStringLiteral("il server di stampa %1 non risponde (connessione rifiutata)")
        .arg(address);
}

// The destination that an entry names, or null with *why set. An instance counts only when CUPS
// lists it: the client library would otherwise make up any instance of an existing queue.
Destinazione Risolvi(const QString& entry, QString* why) {
    const QString name = NomeDellaVoce(entry);
    if (name.isEmpty()) {
        *why = QStringLiteral("Nessuna stampante indicata");
        return nullptr;
    }
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    const QByteArray queue = (slash < 0 ? name : name.left(slash)).toUtf8();
    const QByteArray instance = slash < 0 ? QByteArray() : name.mid(slash + 1).toUtf8();
    // For "etichette/piccola" the queue is "etichette" and the instance "piccola"; a plain queue
    // name skips the cost of listing the destinations.
    if (slash >= 0) {
        ListaDestinazioni list;
        if (cupsGetDest(queue.constData(), instance.constData(), list.count, list.dests) ==
            nullptr) {
            *why = QStringLiteral("Stampante \"%1\" non trovata").arg(name);
            return nullptr;
        }
    }
    Destinazione d(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                                    slash < 0 ? nullptr : instance.constData()));
    if (d)
        return d;
    // Taken before the probe below, whose own connection attempt can overwrite the last error.
    const QString cups = Cups();
    const QString server = ServerIrraggiungibile();
    *why = server.isEmpty()
               ? QStringLiteral("Stampante \"%1\" non trovata").arg(name) + cups
               : QStringLiteral("Stampante \"%1\" non disponibile: ").arg(name) + server;
    return nullptr;
}

bool AccettaLavori(const cups_dest_t& d) {
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", d.num_options, d.options);
    if (accepting)
        return std::strcmp(accepting, "true") == 0;
    // Without the explicit attribute, the rejecting bit of the decimal "printer-type" mask
    // decides; with neither option the queue counts as accepting.
    const char* type = cupsGetOption("printer-type", d.num_options, d.options);
    return !(type && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_REJECTING));
}

// "Stampa non riuscita" with the reason that the destination itself shows, before CUPS's text.
QString Fallita(const QString& name, const cups_dest_t& d) {
    QString s = QStringLiteral("Stampa su \"%1\" non riuscita").arg(name);
    if (!AccettaLavori(d))
        s += QStringLiteral(": la stampante non accetta lavori");
    return s;
}

// The successful-ok statuses, "ignored or substituted" attributes included.
bool Riuscito(ipp_status_t status) {
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

QStringList Stampanti() {
    ListaDestinazioni list;
    QStringList entries;
    for (int i = 0; i < list.count; ++i) {
        const QString entry = Voce(list.dests[i]);
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

QString StampanteCorrente() {
    if (g_impostata)
        return g_corrente;
    // Null name and instance ask for the user's default, which is looked up again at each call so
    // that a change made elsewhere is noticed.
    Destinazione d(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    const QString entry = d ? Voce(*d) : QString();
    return entry.isEmpty() ? kNessunaStampante : entry;
}

void ImpostaStampanteCorrente(const QString& entry) {
    g_corrente = entry;
    g_impostata = true;
}

void RipristinaStampanteCorrente() {
    g_corrente.clear();
    g_impostata = false;
}

// Both values are copied before the body overwrites them. Nested objects must end in reverse order
// of creation, or an older state would replace a newer one.
TStampanteCorrenteTemporanea::TStampanteCorrenteTemporanea(const QString& entry)
    : eraImpostata_(g_impostata), precedente_(g_corrente) {
    ImpostaStampanteCorrente(entry);
}

TStampanteCorrenteTemporanea::~TStampanteCorrenteTemporanea() {
    // Written directly, because ImpostaStampanteCorrente would turn the flag on and lose the state
    // of following the default.
    g_corrente = precedente_;
    g_impostata = eraImpostata_;
}

bool SupportaPassThrough(const QString& entry) {
    QString why;
    Destinazione d = Risolvi(entry, &why);
    if (!d || !AccettaLavori(*d))
        return false;
    InfoDestinazione info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.get()));
    if (info)
        return cupsCheckDestSupported(CUPS_HTTP_DEFAULT, d.get(), info.get(), "document-format",
                                      CUPS_FORMAT_RAW) != 0;
    // No capabilities to ask: only a queue without a driver is known to take raw data.
    return Opzione(*d, "printer-make-and-model") == QLatin1String(kModelloCodaRaw);
}

bool InviaRaw(const QString& entry, const QByteArray& data, const QString& jobTitle,
              QString* error) {
    QString why;
    Destinazione d = Risolvi(entry, &why);
    if (!d)
        return Fallisce(error, why);
    const QString name = NomeCompleto(*d);
    // Refused before a job is created, so there is nothing to cancel.
    if (data.isEmpty())
        return Fallisce(error, QStringLiteral("Niente da stampare su \"%1\"").arg(name));
    InfoDestinazione info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.get()));
    if (!info)
        return Fallisce(error,
                        QStringLiteral("Stampante \"%1\" non raggiungibile").arg(name) + Cups());

    const QByteArray title = jobTitle.toUtf8();
    const char* titleOrDefault = title.isEmpty() ? nullptr : title.constData();
    int job = 0;
    // A positive number is required as well as a good status, since the following calls address
    // the job by it.
    if (!Riuscito(cupsCreateDestJob(CUPS_HTTP_DEFAULT, d.get(), info.get(), &job, titleOrDefault, 0,
                                    nullptr)) ||
        job <= 0)
        return Fallisce(error, Fallita(name, *d) + Cups());

    // The final argument, 1, marks this as the job's last document. HTTP_STATUS_CONTINUE means
    // that the server is ready to receive the data.
    bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, d.get(), info.get(), job, titleOrDefault,
                                      CUPS_FORMAT_RAW, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
    QString failure;
    if (sent) {
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) ==
               HTTP_STATUS_CONTINUE;
        // Saved now because finishing the request can replace the last error, and the first
        // failure is the one to report.
        if (!sent)
            failure = Cups();
        // Ends the request in every case, reading the scheduler's answer.
        const bool finished =
            Riuscito(cupsFinishDestDocument(CUPS_HTTP_DEFAULT, d.get(), info.get()));
        if (sent && !finished)
            failure = Cups();
        sent = sent && finished;
    } else {
        failure = Cups();
    }
    if (sent)
        return true;
    // The failure text is already saved, so this request cannot change what the caller reads.
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, d.get(), job);
    return Fallisce(error, Fallita(name, *d) + failure);
}

} // namespace printing
