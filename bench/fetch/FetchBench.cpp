// Fetching the launch list: the query dataset against the bare client interface, on the same
// archive in the same run. "first" opens the list and reaches its first 1000 rows (on 100 000 and
// 1 000 000 launches, to show the cost does not grow with the table); "all" fetches every row.
// Both sides attach the same way (SYSDBA, WIN1252, dialect 3), start their transactions with the
// same parameters (concurrency, write, wait), prepare the same statement for every run and read
// the first column of every row; their runs take turns and the best of each is kept.

#include "BareClient.h"
#include "BenchUtil.h"
#include "IBX.h"

#include <QCoreApplication>
#include <QStringList>

#include <firebird/Interface.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* kSql = "SELECT\n  *\nFROM\n  VERDIXLANCI\nWHERE\n  ID IS NOT NULL";
constexpr int kFirstRows = 1000;

// The bare client interface: attach, start, prepare, open a cursor and fetch every row into the
// message buffer.
class Bare {
public:
    explicit Bare(const QString& path)
        : client_(path, {isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait}) {}
    // Reads up to `rows` rows (all when negative); returns the number read.
    long Read(long rows) {
        long n = 0;
        checksum_ += client_.Read(kSql, rows, &n);
        return n;
    }
    long Checksum() const { return checksum_; }

private:
    bench::BareClient client_;
    long checksum_ = 0;
};

// The same work through the database components and the query dataset.
class Ours {
public:
    explicit Ours(const QString& path) {
        db_.DatabaseName = path;
        db_.Params = QStringList{QStringLiteral("user_name=SYSDBA")};
        db_.CharacterSet = QStringLiteral("WIN1252");
        tr_.SetDefaultDatabase(&db_);
        db_.Open();
    }
    // Reads up to `rows` rows (all when negative) and returns the number read; residentMiB,
    // when given, receives the resident memory while the rows are still held.
    long Read(long rows, double* residentMiB = nullptr) {
        TIBQuery q;
        q.SetDatabase(&db_);
        q.SetTransaction(&tr_);
        q.ParamCheck = false;
        q.SQL = QString::fromLatin1(kSql).split(QLatin1Char('\n'));
        q.Open();
        long n = 0;
        long checksum = 0;
        while (!q.Eof()) {
            checksum += q.Field(0)->AsInteger();
            if (++n == rows)
                break; // no step past the last row wanted, which would fetch the next chunk
            q.Next();
        }
        if (residentMiB)
            *residentMiB = bench::ResidentMiB();
        q.Close();
        tr_.Commit();
        checksum_ += checksum;
        return n;
    }
    long Checksum() const { return checksum_; }

private:
    TIBDatabase db_;
    TIBTransaction tr_;
    long checksum_ = 0;
};

int First() {
    const int sizes[] = {100000, 1000000};
    QString paths[2];
    for (int i = 0; i < 2; ++i)
        paths[i] = bench::ArchivePath(sizes[i]);
    double oursBig = 0, bareBig = 0;
    for (int i = 0; i < 2; ++i) {
        Ours ours(paths[i]);
        Bare bare(paths[i]);
        double rss = 0;
        const long got = ours.Read(kFirstRows, &rss); // also warms the page cache for both
        const long gotBare = bare.Read(kFirstRows);
        if (got != kFirstRows || gotBare != kFirstRows || ours.Checksum() != bare.Checksum())
            throw std::runtime_error("the two sides read different rows");
        const bench::Pair t = bench::BestOfBoth(
            9, [&] { ours.Read(kFirstRows); }, [&] { bare.Read(kFirstRows); });
        std::printf("launches=%d first-%d ours=%.2f ms bare=%.2f ms ratio=%.2f "
                    "rss-first-screen=%.1f MiB\n",
                    sizes[i], kFirstRows, t.a * 1e3, t.b * 1e3, t.a / t.b, rss);
        if (sizes[i] == 1000000) {
            oursBig = t.a;
            bareBig = t.b;
        }
    }
    bench::PrintRatio(oursBig, bareBig, 1.5);
    return 0;
}

int All() {
    const QString path = bench::ArchivePath(1000000);
    Ours ours(path);
    Bare bare(path);
    long got = 0, gotBare = 0;
    double rss = 0;
    const bench::Pair t = bench::BestOfBoth(
        5, [&] { got = ours.Read(-1, &rss); }, [&] { gotBare = bare.Read(-1); });
    if (got != gotBare || ours.Checksum() != bare.Checksum())
        throw std::runtime_error("the two sides read different rows");
    std::printf("rows=%ld fetch-all ours=%.1f ms bare=%.1f ms rss-all-rows=%.1f MiB\n", got,
                t.a * 1e3, t.b * 1e3, rss);
    bench::PrintRatio(t.a, t.b, 1.3);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::Main(argc, argv, [] { return BENCH_MODE_ALL ? All() : First(); });
}
