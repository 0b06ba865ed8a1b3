// The text-table report's paging of 100 000 text lines into the page and line tables, beside the
// bare SQLite insert of the same rows in one transaction, in the same run.
//
// "ours": the generator of the builder's text report (headings, page numbering, 50 lines a page)
// given the 100 000 lines one by one, then the last page filled, the tables' local files
// written and committed. "baseline": the rows that ours wrote (every page row and every line row
// with its page, number and text, read back once beforehand) inserted with prepared statements
// into two fresh SQLite files of the same tables and index, in one transaction each. The lines
// are made up in memory beforehand, so neither side touches the archive. The sides take turns;
// the best of each is kept.

#include "BenchUtil.h"
#include "Formats.h"
#include "Gentabst.h"
#include "LocalTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kRuns = 5;

struct LineRow {
    int page;
    int line;
    QByteArray text;
};

QStringList Headings() {
    QString heading = QStringLiteral("|");
    for (const char* c : {"ID", "CODICE_CLIENTE", "DESCRIZIONE", "PESO"})
        reports::AggiungiCella(heading, QString::fromLatin1(c).leftJustified(20));
    return {QStringLiteral("Ditta: DEMO Tabella: VERDIXLANCI"), QStringLiteral("Note"), QString(),
            heading, QString(heading.size(), QLatin1Char('-'))};
}

QStringList MakeLines() {
    QStringList lines;
    lines.reserve(kLines);
    for (int i = 1; i <= kLines; ++i) {
        QString l = QStringLiteral("|");
        reports::AggiungiCella(l, QString::number(i).leftJustified(20));
        reports::AggiungiCella(
            l, QStringLiteral("C%1").arg(i % 97, 5, 10, QLatin1Char('0')).leftJustified(20));
        reports::AggiungiCella(
            l, QStringLiteral("Articolo %1").arg(i * 7919 % 100000).leftJustified(20));
        reports::AggiungiCella(l, QStringLiteral("%1,50").arg(i % 1000).rightJustified(20));
        lines << l;
    }
    return lines;
}

int Ours(const QString& work, const QStringList& lines) {
    reports::TGenTabStForm g(nullptr, Headings(), true, QStringLiteral("DEMO"), work, 50);
    for (const QString& l : lines)
        g.AggiungiRiga(l);
    g.TerminaUltimaPagina();
    g.TabTestatT->Close();
    g.TabRigheT->Close();
    return g.ContatorePagine;
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void Baseline(const QString& folder, int pages, const std::vector<LineRow>& rows) {
    QDir().mkpath(folder);
    for (const char* f : {"TESTATT.DB", "RIGHET.DB"})
        QFile::remove(QDir(folder).filePath(QLatin1String(f)));
    {
        sqlite3* db = nullptr;
        Check(sqlite3_open(QFile::encodeName(QDir(folder).filePath("TESTATT.DB")), &db), db);
        Check(sqlite3_exec(db, "CREATE TABLE t (NumeroPagina SMALLINT PRIMARY KEY)", nullptr,
                           nullptr, nullptr),
              db);
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &st, nullptr), db);
        for (int p = 1; p <= pages; ++p) {
            sqlite3_bind_int(st, 1, p);
            Check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    Check(sqlite3_open(QFile::encodeName(QDir(folder).filePath("RIGHET.DB")), &db), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE t (NumeroPagina SMALLINT, NumeroRiga FLOAT, TipoRiga "
                       "SMALLINT, Descrizione VARCHAR(136), PRIMARY KEY (NumeroPagina, "
                       "NumeroRiga))",
                       nullptr, nullptr, nullptr),
          db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, NULL, ?)", -1, &st, nullptr), db);
    for (const LineRow& r : rows) {
        sqlite3_bind_int(st, 1, r.page);
        sqlite3_bind_double(st, 2, r.line);
        sqlite3_bind_text(st, 3, r.text.constData(), int(r.text.size()), SQLITE_STATIC);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// The rows that ours wrote, for the baseline to insert.
std::vector<LineRow> ReadBack(const QString& work) {
    TLocalTable t;
    t.DatabaseName = QDir(work).filePath(QStringLiteral("STAMPE/TEXT/RIGHET"));
    t.TableName = QStringLiteral("RIGHET.DB");
    t.Open();
    t.FetchAll();
    std::vector<LineRow> rows;
    rows.reserve(size_t(t.RecordCount()));
    for (int i = 0; i < t.RecordCount(); ++i)
        rows.push_back(
            {t.RowValue(i, 0).toInt(), t.RowValue(i, 1).toInt(), t.RowText(i, 3).toUtf8()});
    t.Close();
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    formats::SetModuleDefaults();
    return bench::Main(argc, argv, [] {
        QTemporaryDir dir;
        const QString work = dir.filePath(QStringLiteral("lavoro"));
        const QString bare = dir.filePath(QStringLiteral("bare"));
        const QStringList lines = MakeLines();
        int pages = Ours(work, lines); // warm-up, and the rows of the baseline
        const std::vector<LineRow> rows = ReadBack(work);
        Baseline(bare, pages, rows);
        const bench::Pair t = bench::BestOfBoth(
            kRuns, [&] { pages = Ours(work, lines); }, [&] { Baseline(bare, pages, rows); });
        std::printf("lines=%d pages=%d line_rows=%zu\n", kLines, pages, rows.size());
        std::printf(
            "ours (paging into the local tables): %.3f s; baseline (bare SQLite insert, one "
            "transaction): %.3f s\n",
            t.a, t.b);
        bench::PrintRatio(t.a, t.b, 1.5);
        return 0;
    });
}
