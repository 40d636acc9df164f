#pragma once
// What both benchmark programs share: the scans they measure, a child process timed with its peak
// memory, and the table of medians against references they print.

#include <QSize>
#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quivel {
struct Picture;
}

namespace quivel::bench {

constexpr QSize LargeSize(16000, 12000);
constexpr QSize SheetSize(24000, 17000);

double secondsSince(std::chrono::steady_clock::time_point start);

struct ChildRun {
    bool succeeded;
    double seconds;
    long peakKib;
};
ChildRun runChild(std::vector<std::string> arguments);

std::shared_ptr<const Picture> load(const QString& path);

struct Scan {
    std::string name;
    QString path;
    QSize size;
    bool grey;
    double openTarget; // against djpeg of the same file
};
// The JPEG scans, drawn (once, kept between runs) in the pictures folder and read into the page
// cache, so that every decoder reads them from memory.
std::vector<Scan> benchScans();
QString picturesDir();
void readWholeFile(const QString& path);

// Keeps the median of each benchmark's repetitions, Quivel's time and its reference's, in
// milliseconds, and prints nothing itself.
class Collector : public benchmark::BenchmarkReporter {
  public:
    struct Pair {
        double quivel = NAN;
        double reference = NAN;
        double firstView = NAN; // opens in the window only
    };

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;
    Pair pair(const std::string& name) const;

  private:
    std::map<std::string, Pair> pairs;
};

// A row of the table from a registered benchmark whose time and reference it shows.
struct RatioRow {
    std::string measure;
    std::string benchmark;
    double target;
};

// The time djpeg takes to decode the file, in seconds; marks the benchmark failed when it fails.
double djpegSeconds(const QString& path, benchmark::State& state);

void printHeader();
void printRow(const std::string& measure, double quivel, double reference, const char* unit,
              double target, const std::string& note = std::string());
void printRows(const Collector& runs, const std::vector<RatioRow>& rows);

} // namespace quivel::bench
