// The text export ("Formato Testo") of 1 000 000 launches, all 49 columns, beside a bare writer of
// the same file, in the same run.
//
// "ours": the builder's result (its run, as "&Esegui Query" does), then the export's own path for
// a text file: the count statement around the result's SQL, the one-way cursor on that SQL, the
// columns with their widths and groupings, the file written through the export's line writer.
// "baseline": the same statement fetched through the bare client and the same cells written
// straight from the fetch buffer (texts cut to the width of their column, line breaks made blanks,
// trailing blanks dropped, dates through the text-conversion settings, ";" between cells, CR LF),
// without the count. The sides take turns, the best of each is kept, and the two files must be
// the same bytes.
//
// The memory: the resident peak of an export of 100 000 launches against one of 1 000 000; the
// text is written as it is read, so the two stay level.

#include "BareClient.h"
#include "BenchUtil.h"
#include "CodiciQuery.h"
#include "EsportazioneTesto.h"
#include "Formats.h"
#include "HostCore.h"
#include "IBFquer.h"
#include "IBLquery.h"
#include "IBX.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <firebird/Interface.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSmall = 100000;
constexpr int kLaunches = 1000000;
constexpr int kRuns = 3;

using namespace Firebird;

// The resident peak of this process, in MiB.
double PeakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A builder on a demo archive with its result run.
struct Builder {
    TIBDatabase db;
    TIBTransaction tr;
    std::unique_ptr<TIBLQueryForm> f;

    Builder(const QString& archive, const QString& folder) {
        hostcore::OpenDatabase(db, archive);
        tr.Params = {QStringLiteral("isc_tpb_concurrency"), QStringLiteral("isc_tpb_nowait")};
        tr.SetDefaultDatabase(&db);
        db.SetDefaultTransaction(&tr);
        tr.StartTransaction();
        f = std::make_unique<TIBLQueryForm>(&db, QStringLiteral("DEMO"), folder + "/", folder + "/",
                                            QStringLiteral("VERDIXLANCI"));
        f->show();
        f->findChild<QPushButton*>(QStringLiteral("ButtonEseguiInterrogazione"))->click();
    }

    // The export's text path on the result: count, cursor, columns, file. Returns the rows.
    long long Export(const QString& path) {
        TIBDatabase* wdb = f->TabRispTmp->WorkingDatabase();
        TIBTransaction* wtr = f->TabRispTmp->Transaction();
        const long long total = reports::ContaRighe(wdb, wtr, f->TabRispTmp->SQL);
        std::unique_ptr<reports::TSorgenteRighe> source =
            reports::SorgenteArchivio(wdb, wtr, f->TabRispTmp->SQL);
        TIBFQuerForm* fq = f->FQuer;
        const std::vector<reports::TColonnaTesto> columns =
            reports::ColonneDaCampi(source->Campi(), [fq](int i) {
                return query::TipoRaggruppamento(fq->CodiceRaggruppa(i));
            });
        int last = -1;
        const long long n = reports::ScriviFileTesto(
            path, *source, columns, reports::TOpzioniTesto(), total, [&last](int p) { last = p; });
        if (n != total || (total > 0 && last != 100))
            throw std::runtime_error("the export did not write every counted row");
        return n;
    }
};

// The bare writer: the statement fetched with the client interface, each cell written from the
// fetch buffer as the export writes it.
class BareWriter {
public:
    BareWriter(const QString& archive, std::string sql)
        : client_(archive, {isc_tpb_concurrency, isc_tpb_nowait, isc_tpb_read}),
          sql_(std::move(sql)) {}

    long Write(const QString& path) {
        std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
        if (!out)
            throw std::runtime_error("cannot create " + path.toStdString());
        out_ = out;
        bench::BareCursor cur(client_);
        IMessageMetadata* meta = cur.Open(sql_);
        ThrowStatusWrapper st(client_.Status());
        const unsigned n = meta->getCount(&st);
        std::vector<Col> cols(n);
        for (unsigned i = 0; i < n; ++i) {
            Col& c = cols[i];
            c.type = meta->getType(&st, i) & ~1u;
            c.offset = meta->getOffset(&st, i);
            c.null = meta->getNullOffset(&st, i);
            c.length = meta->getLength(&st, i);
            if (meta->getScale(&st, i) != 0)
                throw std::runtime_error("a scaled number: not written by the bare writer");
            const std::string name = meta->getAlias(&st, i);
            size_t base = 10;
            switch (c.type) {
            case SQL_VARYING:
            case SQL_TEXT:
                base = std::max<size_t>(1, c.length);
                break;
            case SQL_SHORT:
                base = 6;
                break;
            case SQL_LONG:
                base = 11;
                break;
            case SQL_INT64:
                base = 15;
                break;
            case SQL_TYPE_DATE:
                base = 10;
                break;
            case SQL_TYPE_TIME:
                base = 8;
                break;
            case SQL_TIMESTAMP:
                base = 18;
                break;
            default:
                throw std::runtime_error("a column type the bare writer does not write");
            }
            c.width = std::max(base, name.size());
            if (i)
                line_ += ';';
            Put(name.data(), name.size(), c.width);
        }
        EndLine();
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        meta->release();
        long rows = 0;
        char num[24];
        while (cur.Rows()->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            for (unsigned i = 0; i < n; ++i) {
                const Col& c = cols[i];
                if (i)
                    line_ += ';';
                const unsigned char* p = buf.data() + c.offset;
                if (*reinterpret_cast<const short*>(buf.data() + c.null))
                    continue;
                switch (c.type) {
                case SQL_VARYING: {
                    uint16_t l;
                    std::memcpy(&l, p, 2);
                    Put(reinterpret_cast<const char*>(p + 2), l, c.width);
                    break;
                }
                case SQL_TEXT:
                    Put(reinterpret_cast<const char*>(p), c.length, c.width);
                    break;
                case SQL_SHORT: {
                    int16_t v;
                    std::memcpy(&v, p, 2);
                    Put(num, size_t(std::to_chars(num, num + sizeof num, v).ptr - num), c.width);
                    break;
                }
                case SQL_LONG: {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    Put(num, size_t(std::to_chars(num, num + sizeof num, v).ptr - num), c.width);
                    break;
                }
                case SQL_INT64: {
                    int64_t v;
                    std::memcpy(&v, p, 8);
                    Put(num, size_t(std::to_chars(num, num + sizeof num, v).ptr - num), c.width);
                    break;
                }
                case SQL_TYPE_DATE: {
                    ISC_DATE d;
                    std::memcpy(&d, p, sizeof d);
                    PutText(formats::DateToStr(Day(d)), c.width);
                    break;
                }
                case SQL_TYPE_TIME: {
                    ISC_TIME t;
                    std::memcpy(&t, p, sizeof t);
                    PutText(formats::TimeToStr(Time(t)), c.width);
                    break;
                }
                case SQL_TIMESTAMP: {
                    ISC_TIMESTAMP ts;
                    std::memcpy(&ts, p, sizeof ts);
                    PutText(formats::DateTimeToStr(
                                QDateTime(Day(ts.timestamp_date), Time(ts.timestamp_time))),
                            c.width);
                    break;
                }
                }
            }
            EndLine();
            ++rows;
        }
        cur.End();
        Flush();
        out_ = nullptr;
        if (std::fclose(out) != 0)
            throw std::runtime_error("cannot write " + path.toStdString());
        return rows;
    }

private:
    struct Col {
        unsigned type = 0, offset = 0, null = 0, length = 0;
        size_t width = 0;
    };

    static QDate Day(ISC_DATE d) { return QDate::fromJulianDay(qint64(d) + 2400001); }
    static QTime Time(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

    // A cell's bytes cut to the width, line breaks made blanks, trailing blanks dropped.
    void Put(const char* s, size_t l, size_t width) {
        if (l > width)
            l = width;
        while (l && s[l - 1] == ' ')
            --l;
        const size_t at = line_.size();
        line_.append(s, l);
        for (size_t i = at; i < line_.size(); ++i)
            if (line_[i] == '\r' || line_[i] == '\n')
                line_[i] = ' ';
        while (line_.size() > at && line_.back() == ' ')
            line_.pop_back();
    }
    void PutText(const QString& s, size_t width) {
        const QByteArray b = s.toLatin1();
        Put(b.constData(), size_t(b.size()), width);
    }
    void EndLine() {
        line_ += "\r\n";
        if (line_.size() >= (1 << 16))
            Flush();
    }
    void Flush() {
        if (!line_.empty() && std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size())
            throw std::runtime_error("a write failed");
        line_.clear();
    }

    bench::BareClient client_;
    std::string sql_;
    std::string line_;
    std::FILE* out_ = nullptr;
};

bool SameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv, [] {
        const QString small = bench::ArchivePath(kSmall);
        const QString large = bench::ArchivePath(kLaunches);
        QTemporaryDir dir;
        const QString oursFile = dir.filePath(QStringLiteral("ours.csv"));
        const QString baseFile = dir.filePath(QStringLiteral("base.csv"));

        // The memory first, before the timed runs: an export of 1e5 launches, then one of 1e6.
        double peakSmall = 0, rssSmall = 0;
        {
            Builder b(small, dir.path());
            const double before = PeakMiB();
            if (b.Export(oursFile) != kSmall)
                throw std::runtime_error("wrong row count at 1e5");
            peakSmall = PeakMiB();
            rssSmall = bench::ResidentMiB();
            std::printf("1e5: peak before the export %.1f MiB\n", before);
        }
        Builder b(large, dir.path());
        const double beforeLarge = bench::ResidentMiB();
        long long rowsOurs = b.Export(oursFile);
        const double peakLarge = PeakMiB();
        const double rssLarge = bench::ResidentMiB();
        std::printf("memory: resident peak %.1f MiB after 1e5 rows, %.1f MiB after 1e6 rows "
                    "(resident after the export %.1f / %.1f MiB; before the 1e6 export %.1f MiB)\n",
                    peakSmall, peakLarge, rssSmall, rssLarge, beforeLarge);

        // Where ours spends its time: the count alone, the cursor read to its end alone.
        {
            TIBDatabase* wdb = b.f->TabRispTmp->WorkingDatabase();
            TIBTransaction* wtr = b.f->TabRispTmp->Transaction();
            long long counted = 0, read = 0;
            const double count = bench::BestOf(
                1, [&] { counted = reports::ContaRighe(wdb, wtr, b.f->TabRispTmp->SQL); });
            const double cursor = bench::BestOf(1, [&] {
                auto source = reports::SorgenteArchivio(wdb, wtr, b.f->TabRispTmp->SQL);
                std::vector<QVariant> row;
                while (source->Prossima(row))
                    ++read;
            });
            std::printf("ours in parts: count %.3f s (%lld rows), cursor read alone %.3f s (%lld "
                        "rows)\n",
                        count, counted, cursor, read);
        }
        BareWriter bare(large, b.f->TabRispTmp->SQL.join(QLatin1Char('\n')).toStdString());
        long rowsBase = 0;
        const bench::Pair t = bench::BestOfBoth(
            kRuns, [&] { rowsOurs = b.Export(oursFile); },
            [&] { rowsBase = bare.Write(baseFile); });
        if (rowsOurs != kLaunches || rowsBase != kLaunches)
            throw std::runtime_error("wrong row count at 1e6");
        if (!SameBytes(oursFile, baseFile))
            throw std::runtime_error("the two files differ");
        std::printf("rows=%lld columns=%d file=%lld bytes (same bytes on both sides)\n", rowsOurs,
                    int(b.f->TabRispTmp->FieldCount()), QFile(oursFile).size());
        std::printf("ours (count + one-way cursor + text writer): %.3f s; baseline (bare fetch + "
                    "the same cells, no count): %.3f s\n",
                    t.a, t.b);
        bench::PrintRatio(t.a, t.b, 1.2);
        return 0;
    });
}
