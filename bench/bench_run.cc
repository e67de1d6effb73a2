// Whole runs of the built program, with nothing asserted: every figure is printed.
//
// - The worst case (250 records sharing one key: 62,750 record reads and 62,250 reports) in plain
//   mode and on a pseudo-terminal beside the floor (bench/floor.c), a C program that makes only
//   the system calls a run cannot avoid: the same positioned record reads and, per match, one
//   clock reading and one write of a ready-made log line. Floor, plain run and pseudo-terminal
//   run alternate, each child pinned to the least busy core. Each variant is set against the
//   floor twice: the ratio of the two minimum times, and the median of the ratios within a round.
// - Peak memory (max RSS from wait4) on sparse bases of 10 to 100,000,000 records.
// - Start-up: a run in an empty folder (exit 2) beside /bin/true, alternated, with standard
//   output to /dev/null and to a file.
//
// BENCH_ROUNDS sets the number of rounds (40 by default); BENCH_PARTS names the parts to run
// ("worst", "memory", "start-up", separated by commas; all by default).
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/least_busy_cpu.h"
#include "testkit/user_records.h"
#include "userbase/user_base.h"

namespace {

constexpr long long RecordSize = static_cast<long long>(twin::RecordSize);
constexpr int DefaultRounds = 40;
constexpr int StartRuns = 200;

using Clock = std::chrono::steady_clock;

enum class Output { Null, File, Terminal };

struct Child {
  double seconds = 0;     ///< wall time
  double cpuSeconds = 0;  ///< user and system time, less disturbed by a busy machine
  long maxRssKiB = 0;
  int status = 0;
  long long terminalBytes = 0;
};

// Runs argv in dir on the chosen core, stdout on /dev/null or on a pseudo-terminal of 80x25 that
// is drained here; the time runs from before the fork to the reaping.
Child Run(const std::vector<std::string>& argv, const std::string& dir, Output output, int cpu) {
  Child child;
  // Each run writes a new file: truncating the last run's output would charge that run's data,
  // which the file system writes out at the truncation, to this one.
  if (output == Output::File) std::filesystem::remove(dir + "/stdout.txt");
  const auto start = Clock::now();
  int master = -1;
  pid_t pid;
  if (output == Output::Terminal) {
    winsize size = {25, 80, 0, 0};
    pid = ::forkpty(&master, nullptr, nullptr, &size);
  } else {
    pid = ::fork();
  }
  if (pid < 0) {
    std::perror("bench_run: fork");
    std::exit(1);
  }
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (output == Output::Null || output == Output::File) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      if (output == Output::File) {
        const int file = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, 1);
      }
      ::setenv("TERM", "dumb", 1);
    } else {
      ::setenv("TERM", "xterm-256color", 1);
    }
    ::unsetenv("NO_COLOR");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (master >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0)
        child.terminalBytes += n;
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;  // EIO: the child has closed the terminal
    }
  }
  rusage usage = {};
  while (::wait4(pid, &child.status, 0, &usage) < 0 && errno == EINTR) {
  }
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  child.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  child.maxRssKiB = usage.ru_maxrss;
  if (master >= 0) ::close(master);
  return child;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void RemoveLogs(const std::string& dir) {
  std::filesystem::remove(dir + "/twin10ms.log");
  std::filesystem::remove(dir + "/floor.log");
}

// A variant's times against the floor's, round by round.
struct Versus {
  std::vector<double> mine, theirs;
  void Add(double m, double t) {
    mine.push_back(m);
    theirs.push_back(t);
  }
  double OfMinima() const { return Min(mine) / Min(theirs); }
  double MedianOfRounds() const {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < mine.size(); ++k) ratios.push_back(mine[k] / theirs[k]);
    return Median(ratios);
  }
};

void PrintVersus(const char* label, const Versus& v) {
  std::printf("  %-31s  of the minima %.3f  median of rounds %.3f\n", label, v.OfMinima(),
              v.MedianOfRounds());
}

void WorstCase(const std::string& dir, int rounds, const bench::CoreChoice& core) {
  const int cpu = core.cpu;
  const std::string worst = dir + "/worst";
  std::filesystem::create_directory(worst);
  twin::testing::WriteUserBase(worst + "/user.bbs", twin::testing::OneKeyUsers());
  const std::vector<std::string> twin = {TWIN_BINARY};
  const std::vector<std::string> floor = {TWIN_FLOOR};

  std::vector<double> floorSeconds, plainSeconds, terminalSeconds, bytes;
  Versus plainFloor, plainFloorCpu, terminalFloor, terminalPlain;
  int floorStatus = 0, plainStatus = 0, terminalStatus = 0;
  for (int k = -1; k < rounds; ++k) {  // round -1 warms the caches and is not counted
    RemoveLogs(worst);
    const Child f = Run(floor, worst, Output::Null, cpu);
    RemoveLogs(worst);
    const Child p = Run(twin, worst, Output::Null, cpu);
    RemoveLogs(worst);
    const Child t = Run(twin, worst, Output::Terminal, cpu);
    floorStatus = f.status;
    plainStatus = p.status;
    terminalStatus = t.status;
    if (k < 0) continue;
    floorSeconds.push_back(f.seconds);
    plainSeconds.push_back(p.seconds);
    terminalSeconds.push_back(t.seconds);
    plainFloor.Add(p.seconds, f.seconds);
    plainFloorCpu.Add(p.cpuSeconds, f.cpuSeconds);
    terminalFloor.Add(t.seconds, f.seconds);
    terminalPlain.Add(t.seconds, p.seconds);
    bytes.push_back(static_cast<double>(t.terminalBytes));
  }
  RemoveLogs(worst);

  std::printf("worst case: %d records, one key, 62,250 reports; %d rounds on cpu %d",
              twin::testing::ScannedUsers, rounds, cpu);
  if (core.idleShare >= 0)
    std::printf(" (the least busy: %.0f %% idle)\n", core.idleShare * 100);
  else
    std::printf(" (no /proc/stat: the last allowed)\n");
  const auto times = [](const char* label, const std::vector<double>& seconds, int status) {
    const std::string described = Describe(status);
    std::printf("  %-31s  min %.4f s  median %.4f s  (%s)\n", label, Min(seconds),
                Median(seconds), described.c_str());
  };
  times("floor (reads, clock, log lines)", floorSeconds, floorStatus);
  times("plain run", plainSeconds, plainStatus);
  times("pseudo-terminal run", terminalSeconds, terminalStatus);
  PrintVersus("plain / floor", plainFloor);
  PrintVersus("plain / floor, cpu time", plainFloorCpu);
  PrintVersus("pseudo-terminal / floor", terminalFloor);
  PrintVersus("pseudo-terminal / plain", terminalPlain);
  std::printf("  %-31s  median %.0f  min %.0f\n", "bytes to the terminal", Median(bytes),
              Min(bytes));
}

// A base of `records` all-zero records as a sparse file; false when the file system cannot hold
// it sparsely (it is then removed).
bool MakeSparseBase(const std::string& path, long long records) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool sparse = ::ftruncate(fd, static_cast<off_t>(records) * RecordSize) == 0;
  struct stat st;
  sparse = sparse && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
  ::close(fd);
  if (!sparse) std::filesystem::remove(path);
  return sparse;
}

// Runs of the program per base for its peak memory.
constexpr int MemoryRuns = 21;

void PeakMemory(const std::string& dir, int cpu) {
  std::printf("peak memory (max RSS), plain run on sparse all-zero bases, %d runs each\n", MemoryRuns);
  // A forked child's copy of this process counts towards its max RSS until the exec: a figure
  // no larger than /bin/true's, measured the same way, is the harness's and not the program's.
  const Child truth = Run({"/bin/true"}, dir, Output::Null, cpu);
  std::printf("  %-19s  %6ld KiB  %.2f MiB  (the harness's bound)\n", "/bin/true",
              truth.maxRssKiB, static_cast<double>(truth.maxRssKiB) / 1024);
  for (long long records : {10LL, 1000LL, 1000000LL, 100000000LL}) {
    const std::string sub = dir + "/n" + std::to_string(records);
    std::filesystem::create_directory(sub);
    if (!MakeSparseBase(sub + "/user.bbs", records)) {
      std::printf("  %11lld records  skipped: no sparse file of %lld bytes here\n", records,
                  records * RecordSize);
      continue;
    }
    // Where the loader places the C library decides how many of its pages a run touches, so
    // single runs spread by some 150 KiB: the median of several is the figure.
    std::vector<double> peaks;
    int status = 0;
    for (int k = 0; k < MemoryRuns; ++k) {
      const Child c = Run({TWIN_BINARY}, sub, Output::Null, cpu);
      status = c.status;
      peaks.push_back(static_cast<double>(c.maxRssKiB));
    }
    const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
    const double median = Median(peaks);
    std::printf("  %11lld records  median %6.0f KiB  %.2f MiB  (min %.0f, max %.0f; %s)\n",
                records, median, median / 1024, *low, *high, Describe(status).c_str());
    std::filesystem::remove_all(sub);
  }
}

void StartUp(const std::string& dir, int cpu) {
  const std::string empty = dir + "/empty";
  std::filesystem::create_directory(empty);
  for (const Output output : {Output::Null, Output::File}) {
    std::vector<double> twin, truth;
    Versus pairs;
    int status = 0;
    for (int k = 0; k < StartRuns; ++k) {
      const Child c = Run({TWIN_BINARY}, empty, output, cpu);
      const Child t = Run({"/bin/true"}, empty, output, cpu);
      status = c.status;
      twin.push_back(c.seconds);
      truth.push_back(t.seconds);
      pairs.Add(c.seconds, t.seconds);
    }
    std::printf("start-up: empty folder, standard output %s, %d alternated runs\n",
                output == Output::Null ? "/dev/null" : "a file", StartRuns);
    const std::string label = "twin, " + Describe(status);
    std::printf("  %-31s  median %.3f ms\n", label.c_str(), Median(twin) * 1e3);
    std::printf("  %-31s  median %.3f ms\n", "/bin/true", Median(truth) * 1e3);
    std::printf("  %-31s  %.3f (median of the pairs' ratios %.3f)\n", "twin / true",
                Median(twin) / Median(truth), pairs.MedianOfRounds());
  }
}

}  // namespace

int main() {
  int rounds = DefaultRounds;
  if (const char* r = std::getenv("BENCH_ROUNDS"); r != nullptr && std::atoi(r) > 0)
    rounds = std::atoi(r);
  std::string dir = std::filesystem::temp_directory_path() / "twin-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("bench_run: mkdtemp");
    return 1;
  }
  const char* parts = std::getenv("BENCH_PARTS");
  const auto wanted = [parts](std::string_view part) {
    if (parts == nullptr || parts[0] == '\0') return true;
    std::string_view list = parts;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      if (list.substr(0, comma) == part) return true;
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
  };
  const bench::CoreChoice core = bench::LeastBusyCpu();
  if (wanted("worst")) WorstCase(dir, rounds, core);
  if (wanted("memory")) PeakMemory(dir, core.cpu);
  if (wanted("start-up")) StartUp(dir, core.cpu);
  std::filesystem::remove_all(dir);
  return 0;
}
