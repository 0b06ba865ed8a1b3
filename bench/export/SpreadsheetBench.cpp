// Spreadsheet files of 100 000 launches: ".xlsx" through the spreadsheet library beside a direct
// writer of the same rows on the spreadsheet writer library, and ".xls" through the library beside
// the bare fetch feeding our ".xls" writer directly. Both sides fetch "SELECT * FROM VERDIXLANCI"
// on the same archive (SYSDBA, WIN1252, dialect 3), write the same cells (numbers, dates, texts,
// text blobs) and take turns; the best run of each is kept, and the files are checked alike.

#include "BareClient.h"
#include "BenchUtil.h"
#include "Biff8Writer.h"
#include "Codifica.h"
#include "MirtaxAbi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <firebird/Interface.h>
#include <xlsxwriter.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Times each library export against a direct writer that streams the same query, so the ratio
// shows what the library costs above a plain fetch and write. Measure loads the library, reads the
// headings once and then runs the two formats in turn. In the direct path FetchRows decodes one
// database message at a time into a reused vector of cells and calls the writer's lambda, which
// writes that row before the next fetch overwrites the buffers. Nothing holds the whole table, so
// a cell's text must be consumed inside the callback.
const char* kSql = "SELECT * FROM VERDIXLANCI";
constexpr int kLaunches = 100000;

using namespace Firebird;

// One cell of a fetched row, as both writers take it.
struct Cell {
    enum Kind { Empty, Number, Date, DateTime, Time, Text } kind = Empty;
    // Dates and times are stored as spreadsheet serials: whole days before the decimal point, the
    // fraction of a day after it. The kind then only selects the display format.
    double number = 0;
    // Not owned and not null-terminated: it points into the message buffer or the column's blob
    // string, and is valid only until the next row is fetched. Use it with length.
    const char* text = nullptr;
    size_t length = 0;
};

// The bare fetch: every row of the statement as cells, handed to `row`.
template <class F> long FetchRows(bench::BareClient& client, F row) {
    bench::BareCursor cur(client);
    IMessageMetadata* meta = cur.Open(kSql);
    ThrowStatusWrapper st(client.Status());
    const unsigned n = meta->getCount(&st);
    struct Col {
        unsigned type, offset, null, length, sub;
        int scale;
        // One buffer per column, so that several text blobs in the same row stay readable together
        // when the row is handed over.
        std::string blob;
    };
    std::vector<Col> cols(n);
    for (unsigned i = 0; i < n; ++i)
        cols[i] = {meta->getType(&st, i) & ~1u,
                   meta->getOffset(&st, i),
                   meta->getNullOffset(&st, i),
                   meta->getLength(&st, i),
                   unsigned(meta->getSubType(&st, i)),
                   meta->getScale(&st, i),
                   {}};
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    std::vector<Cell> cells(n);
    long rows = 0;
    // A Firebird date counts days from 17 November 1858 and a spreadsheet serial from 30 December
    // 1899, which is 15018 days later. Times are in ten-thousandths of a second, 864000000 to the
    // day. For example, 1 January 2000 at noon is 51544 and 432000000, giving 36526.5.
    const auto day = [](ISC_DATE d, ISC_TIME t) { return double(d) - 15018.0 + t / 864000000.0; };
    // The status wrapper turns a database error into an exception, so leaving the loop normally
    // means the cursor has no more rows.
    while (cur.Rows()->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
        for (unsigned i = 0; i < n; ++i) {
            Col& c = cols[i];
            Cell& x = cells[i];
            const unsigned char* p = buf.data() + c.offset;
            // The vector is reused between rows; without this reset a null, a binary blob or an
            // unhandled type would keep the previous row's value.
            x = Cell();
            if (*reinterpret_cast<const short*>(buf.data() + c.null))
                continue;
            switch (c.type) {
            case SQL_TEXT: {
                size_t l = c.length;
                // CHAR columns arrive padded with blanks to their declared length; the padding is
                // cut so that it does not reach the file. An all-blank value becomes an empty
                // text, not an Empty cell.
                while (l && p[l - 1] == ' ')
                    --l;
                x = {Cell::Text, 0, reinterpret_cast<const char*>(p), l};
                break;
            }
            case SQL_VARYING: {
                // A VARCHAR starts with a two-byte length, followed by the characters.
                uint16_t l;
                std::memcpy(&l, p, 2);
                x = {Cell::Text, 0, reinterpret_cast<const char*>(p + 2), l};
                break;
            }
            case SQL_SHORT:
                // The scale is a power of ten, negative for decimals: a raw 12345 with scale -2 is
                // divided by 100 and gives 123.45. The same rule serves the two wider integer
                // types below.
                x = {Cell::Number, *reinterpret_cast<const int16_t*>(p) / std::pow(10.0, -c.scale)};
                break;
            case SQL_LONG:
                x = {Cell::Number, *reinterpret_cast<const int32_t*>(p) / std::pow(10.0, -c.scale)};
                break;
            case SQL_INT64:
                x = {Cell::Number,
                     double(*reinterpret_cast<const int64_t*>(p)) / std::pow(10.0, -c.scale)};
                break;
            case SQL_FLOAT:
                x = {Cell::Number, *reinterpret_cast<const float*>(p)};
                break;
            case SQL_DOUBLE:
                x = {Cell::Number, *reinterpret_cast<const double*>(p)};
                break;
            case SQL_TYPE_DATE:
                x = {Cell::Date, day(*reinterpret_cast<const ISC_DATE*>(p), 0)};
                break;
            case SQL_TYPE_TIME:
                x = {Cell::Time, *reinterpret_cast<const ISC_TIME*>(p) / 864000000.0};
                break;
            case SQL_TIMESTAMP: {
                const auto* ts = reinterpret_cast<const ISC_TIMESTAMP*>(p);
                x = {Cell::DateTime, day(ts->timestamp_date, ts->timestamp_time)};
                break;
            }
            case SQL_BLOB: {
                // Only text blobs, subtype 1, are written; other blobs leave the cell Empty and
                // are not even opened.
                if (c.sub != 1)
                    break;
                c.blob.clear();
                IBlob* b = client.Attachment()->openBlob(
                    &st, nullptr, reinterpret_cast<ISC_QUAD*>(const_cast<unsigned char*>(p)), 0,
                    nullptr);
                char part[32768];
                unsigned got = 0;
                int rc;
                // RESULT_SEGMENT means the segment did not fit in the buffer and its rest follows,
                // so it counts as data too. Stopping there would cut long texts.
                while ((rc = b->getSegment(&st, sizeof part, part, &got)) == IStatus::RESULT_OK ||
                       rc == IStatus::RESULT_SEGMENT)
                    c.blob.append(part, got);
                b->close(&st);
                // The pointer is taken after the last append, because growing the string may move
                // its storage.
                x = {Cell::Text, 0, c.blob.data(), c.blob.size()};
                break;
            }
            default:
                break;
            }
        }
        row(cells);
        ++rows;
    }
    meta->release();
    cur.End();
    return rows;
}

// Opens the statement only for its metadata and fetches no row. The aliases are copied into
// strings because the metadata is released before returning.
std::vector<std::string> Headings(bench::BareClient& client) {
    bench::BareCursor cur(client);
    IMessageMetadata* meta = cur.Open(kSql);
    ThrowStatusWrapper st(client.Status());
    std::vector<std::string> h;
    for (unsigned i = 0; i < meta->getCount(&st); ++i)
        h.emplace_back(meta->getAlias(&st, i));
    meta->release();
    cur.End();
    return h;
}

// The direct writers, fed by the bare fetch.
long DirectXlsx(bench::BareClient& client, const std::vector<std::string>& headings,
                const std::string& path) {
    lxw_workbook_options o = {};
    // In this mode the library flushes each row to disk when a later one begins, which keeps
    // memory flat but requires rows to be written in increasing order, headings first.
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &o);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");
    lxw_format* time = workbook_add_format(wb);
    format_set_num_format(time, "hh:mm:ss");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Foglio1");
    std::string utf8;
    for (size_t c = 0; c < headings.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headings[c].c_str(), nullptr);
    uint32_t r = 1;
    const long rows = FetchRows(client, [&](const std::vector<Cell>& cells) {
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& x = cells[c];
            switch (x.kind) {
            case Cell::Empty:
                break;
            case Cell::Text:
                utf8.clear();
                // A worksheet cell holds at most 32767 characters. The cut is made on the WIN1252
                // bytes, where one byte is one character, so it cannot split a UTF-8 sequence.
                xls::Win1252ToUtf8(x.text, std::min<size_t>(x.length, 32767), utf8);
                worksheet_write_string(ws, r, lxw_col_t(c), utf8.c_str(), nullptr);
                break;
            default:
                worksheet_write_number(ws, r, lxw_col_t(c), x.number,
                                       x.kind == Cell::Date       ? date
                                       : x.kind == Cell::DateTime ? dateTime
                                       : x.kind == Cell::Time     ? time
                                                                  : nullptr);
            }
        }
        ++r;
    });
    // The file is assembled only here, so write failures surface now; the call also frees the
    // workbook and its formats.
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("direct xlsx writer failed");
    return rows;
}

long DirectXls(bench::BareClient& client, const std::vector<std::string>& headings,
               const std::string& path) {
    xls::Biff8Writer w(path);
    std::u16string text;
    uint32_t r = xls::Biff8Writer::kMaxRows;
    int sheet = 0;
    // Starts the next sheet, repeats the headings in row 0 and sets the data row back to 1. The
    // sheet number is a single character, so the names run from Foglio1 to Foglio9.
    const auto newSheet = [&] {
        w.NuovoFoglio(u"Foglio" + std::u16string(1, char16_t(u'1' + sheet++)));
        for (size_t c = 0; c < headings.size(); ++c) {
            text.clear();
            xls::Win1252ToUtf16(headings[c].data(), headings[c].size(), text);
            w.Testo(0, uint32_t(c), text.data(), text.size());
        }
        r = 1;
    };
    // Called before the fetch, so the file has a sheet with headings even if no row arrives.
    newSheet();
    const long rows = FetchRows(client, [&](const std::vector<Cell>& cells) {
        // Tested before writing rather than after, so a new sheet is opened only when there is a
        // row to put on it.
        if (r >= xls::Biff8Writer::kMaxRows)
            newSheet();
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& x = cells[c];
            using F = xls::Biff8Writer::Formato;
            switch (x.kind) {
            case Cell::Empty:
                break;
            case Cell::Text:
                text.clear();
                xls::Win1252ToUtf16(x.text, x.length, text);
                w.Testo(r, uint32_t(c), text.data(), text.size());
                break;
            default:
                w.Numero(r, uint32_t(c), x.number,
                         x.kind == Cell::Date       ? F::Data
                         : x.kind == Cell::DateTime ? F::DataOra
                         : x.kind == Cell::Time     ? F::Ora
                                                    : F::Generale);
            }
        }
        ++r;
    });
    w.Close();
    return rows;
}

// Returns 1 when either format exceeds its target ratio and 0 otherwise; failures that make the
// figures meaningless are thrown instead.
int Measure() {
    const QString archive = bench::ArchivePath(kLaunches);
    void* lib = dlopen(MIRTAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        throw std::runtime_error(dlerror());
    const auto xlsx = reinterpret_cast<ExportXlsAnsi_t>(dlsym(lib, "ExportXlsXAnsi"));
    const auto xlsOurs = reinterpret_cast<ExportXlsAnsi_t>(dlsym(lib, "ExportXlsAnsi"));
    if (!xlsx || !xlsOurs)
        throw std::runtime_error("entry points missing");
    // Holds the output of both sides and deletes it on leaving, so the file sizes must be read
    // before then.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string db = archive.toStdString();
    bench::BareClient client(archive, {isc_tpb_concurrency, isc_tpb_read, isc_tpb_wait});
    // Read once outside the timed runs, so the direct side's time excludes this extra opening of
    // the statement.
    const auto headings = Headings(client);

    struct Kind {
        const char* name;
        ExportXlsAnsi_t ours;
        long (*direct)(bench::BareClient&, const std::vector<std::string>&, const std::string&);
        double target;
    };
    int status = 0;
    for (const Kind& k :
         {Kind{"xlsx", xlsx, DirectXlsx, 1.5}, Kind{"xls", xlsOurs, DirectXls, 1.5}}) {
        const std::string oursName = std::string("ours.") + k.name;
        const std::string directPath = folder + "direct." + k.name;
        long rows = 0;
        int32_t result = 0;
        const bench::Pair t = bench::BestOfBoth(
            3,
            [&] { result = k.ours(kSql, db.c_str(), folder.c_str(), oursName.c_str(), nullptr); },
            [&] { rows = k.direct(client, headings, directPath); });
        // Both variables are overwritten by every run, so this checks the last run of each side.
        // The row count guards against comparing a full export with a partial one.
        if (result != 1 || rows != kLaunches)
            throw std::runtime_error(std::string(k.name) + ": an export failed");
        const qint64 oursSize = QFileInfo(QString::fromStdString(folder + oursName)).size();
        const qint64 directSize = QFileInfo(QString::fromStdString(directPath)).size();
        std::printf("%s launches=%ld columns=%zu library=%.0f ms direct=%.0f ms size=%lld/%lld "
                    "bytes rss=%.1f MiB\n",
                    k.name, rows, headings.size(), t.a * 1e3, t.b * 1e3,
                    static_cast<long long>(oursSize), static_cast<long long>(directSize),
                    bench::ResidentMiB());
        bench::PrintRatio(t.a, t.b, k.target);
        // With a direct time of 2000 ms and a target of 1.5, a library time up to 3000 ms passes.
        // The loop goes on after a miss, so both formats are still reported.
        if (t.a > t.b * k.target)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::Main(argc, argv, Measure);
}
