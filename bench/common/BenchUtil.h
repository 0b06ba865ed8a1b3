#pragma once
// Small helpers of the benchmark programs: timing, resident memory, the benchmark archives.

#include <QString>

#include <chrono>
#include <functional>

namespace bench {

// Seconds taken by f, the best of `runs` runs.
double BestOf(int runs, const std::function<void()>& f);

// Seconds taken by a and by b, each the best of `runs` runs, the two taking turns so that both
// see the same state of the caches.
struct Pair {
    double a = 0, b = 0;
};
Pair BestOfBoth(int runs, const std::function<void()>& a, const std::function<void()>& b);

// Resident set size of this process, in MiB.
double ResidentMiB();

// A demo home with `launches` launches, made once with the host's set-up and kept under the
// benchmark data folder (VERDIX_BENCH_DATA, default: the build folder's "bench-data"). A missing
// home is made by a child process (this program again, see PreparesHome), so that the measuring
// process does not carry the memory that filling it took.
QString DemoHome(int launches);
QString ArchivePath(int launches);

// Call first in main: when this run is the child that DemoHome starts, makes the home and
// returns true with the exit code in exitCode.
bool PreparesHome(int argc, char** argv, int& exitCode);

// The rest of a benchmark's main once its application object exists: the child run that makes a
// home (PreparesHome), or the measurement, whose exit code it returns; a failure is printed and
// gives 1.
int Main(int argc, char** argv, const std::function<int()>& measure);

// The closing line every benchmark prints: "ratio=<ours/baseline> target<=<target>".
void PrintRatio(double ours, double baseline, double target);

} // namespace bench
