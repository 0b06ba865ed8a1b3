/*
 * Times callables, reads resident memory and supplies demo archives that persist between runs.
 * DemoHome returns an existing home or starts this same executable with a private option; in that
 * child, Main hands over to PreparesHome, which fills the folder and exits without measuring.
 * Parent and child derive the folder from the launch count and the same environment variable, so
 * they agree on the path without passing it.
 */
#include "BenchUtil.h"

#include "HostCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

namespace bench {

namespace {

const char* const kPrepareOption = "--prepare-home";

// The steady clock never jumps with changes to the system time, so a difference is a true
// duration.
double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

QString DataFolder() {
    const QByteArray env = qgetenv("VERDIX_BENCH_DATA");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(VERDIX_BINARY_DIR "/bench-data");
}

QString HomeFolder(int launches) {
    return DataFolder() + QStringLiteral("/home-%1").arg(launches);
}

} // namespace

// With runs at 0 nothing is called and the largest double comes back.
double BestOf(int runs, const std::function<void()>& f) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(f));
    return best;
}

Pair BestOfBoth(int runs, const std::function<void()>& a, const std::function<void()>& b) {
    Pair best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < runs; ++i) {
        best.a = std::min(best.a, Seconds(a));
        best.b = std::min(best.b, Seconds(b));
    }
    return best;
}

double ResidentMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    // The second field counts resident pages, taken here as 4096 bytes each: 25600 pages give 100
    // MiB.
    return parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0);
}

QString DemoHome(int launches) {
    const QString home = HomeFolder(launches);
    // The database file's presence is the only sign that a home is ready, so a failed preparation
    // must not leave one behind.
    if (QFileInfo::exists(hostcore::UserDatabasePath(home)))
        return home;
    std::printf("preparing a demo archive with %d launches in %s\n", launches, qPrintable(home));
    // Flushed so that this line comes out before the child's output, which goes to the same
    // stream.
    std::fflush(stdout);
    // Clears leftovers of an interrupted preparation, so the child starts from an empty place.
    QDir(home).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kPrepareOption), QString::number(launches)});
    // The wait has no time limit, since filling a large archive can take long. A crash, a non-zero
    // exit code or an absent database file each count as failure.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0 || !QFileInfo::exists(hostcore::UserDatabasePath(home)))
        throw std::runtime_error("the demo home could not be made: " + home.toStdString());
    std::printf("prepared in %.1f s\n", double(timer.elapsed()) / 1000.0);
    std::fflush(stdout);
    return home;
}

QString ArchivePath(int launches) {
    return hostcore::DemoArchivePath(DemoHome(launches));
}

int Main(int argc, char** argv, const std::function<int()>& measure) {
    try {
        int exitCode = 0;
        // Must precede the measurement, or the child would run the benchmark instead of making the
        // home.
        if (PreparesHome(argc, argv, exitCode))
            return exitCode;
        return measure();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}

bool PreparesHome(int argc, char** argv, int& exitCode) {
    if (argc != 3 || std::strcmp(argv[1], kPrepareOption) != 0)
        return false;
    const int launches = std::atoi(argv[2]);
    try {
        hostcore::InitHome(HomeFolder(launches), true, launches);
        exitCode = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        // Removes the half-made home, which DemoHome would otherwise accept as complete on the
        // next run.
        QDir(HomeFolder(launches)).removeRecursively();
        exitCode = 1;
    }
    return true;
}

void PrintRatio(double ours, double baseline, double target) {
    // A baseline of zero prints a ratio of 0.000 instead of dividing; 3 s against 2 s prints
    // 1.500.
    std::printf("ratio=%.3f target<=%.2f\n", baseline > 0 ? ours / baseline : 0.0, target);
}

} // namespace bench
