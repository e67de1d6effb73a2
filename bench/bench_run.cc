// Whole runs of the built program, with nothing asserted: every figure is printed.
//
// - The worst case (250 records sharing one key: 62,750 record reads and 62,250 reports) in plain
//   mode beside the floor, a program that makes only the system calls a run cannot avoid: the same
//   positioned record reads and, per match, one clock reading and one write of a ready-made log
//   line. Floor, plain run and a run on a pseudo-terminal alternate, each child pinned to the same
//   core; the ratios are taken within each round, then their median and minimum printed.
// - Peak memory (max RSS from wait4) on sparse bases of 10 to 100,000,000 records.
// - Start-up: a run in an empty folder (exit 2) beside /bin/true.
//
// BENCH_ROUNDS sets the number of rounds (40 by default). `bench_run floor DIR` is the floor
// itself, run as a program of its own so that it pays a process start as the program does.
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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "userbase/user_base.h"

namespace {

constexpr int Records = 250;
constexpr int RecordSize = static_cast<int>(twin::RecordSize);
constexpr int DefaultRounds = 40;
constexpr int StartRuns = 200;

using Clock = std::chrono::steady_clock;

// 250 records named "USER <n>" whose phone fields all give the key 123-4567.
void WriteWorstCase(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (int i = 0; i < Records; ++i) {
    char record[RecordSize] = {};
    std::snprintf(record + twin::NameOffset, 37, "USER %d", i);
    std::memcpy(record + twin::PhoneOffset, "7 095 123-4567", 14);
    std::fwrite(record, 1, sizeof record, f);
  }
  std::fclose(f);
}

// The floor: the reads of a worst-case run and, per match, a clock reading and one write of a log
// line as long as the program's, to a log opened as the program opens it.
int RunFloor(const char* dir) {
  if (::chdir(dir) != 0) return 120;
  const int base = ::open("user.bbs", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int log = ::open("floor.log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (base < 0 || log < 0) return 121;
  char line[160];
  const int size = std::snprintf(line, sizeof line, "! 5 Mar 14:07:09 TWIN  Found: %-24s (123-4567)"
                                 "  -> %-24s (123-4567)\r\n", "USER 1", "USER 2");
  unsigned char record[RecordSize];
  long sink = 0;
  for (int i = 0; i < Records; ++i) {
    sink += ::pread(base, record, RecordSize, off_t{i} * RecordSize);
    for (int j = 0; j < Records; ++j) {
      sink += ::pread(base, record, RecordSize, off_t{j} * RecordSize);
      if (j == i) continue;
      timespec now;
      ::clock_gettime(CLOCK_REALTIME, &now);
      sink += now.tv_nsec & 1;
      sink += ::write(log, line, static_cast<std::size_t>(size));
    }
  }
  return sink > 0 ? 0 : 122;
}

// The core every child runs on: the last one this process may use.
int ChosenCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

enum class Output { Null, Terminal };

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
    if (output == Output::Null) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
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

void WorstCase(const std::string& dir, const std::string& self, int rounds, int cpu) {
  const std::string worst = dir + "/worst";
  std::filesystem::create_directory(worst);
  WriteWorstCase(worst + "/user.bbs");
  const std::vector<std::string> twin = {TWIN_BINARY};
  const std::vector<std::string> floor = {self, "floor", worst};

  std::vector<double> floorSeconds, plainSeconds, terminalSeconds;
  std::vector<double> plainOverFloor, terminalOverPlain, bytes, plainOverFloorCpu;
  int plainStatus = 0, terminalStatus = 0;
  for (int k = -1; k < rounds; ++k) {  // round -1 warms the caches and is not counted
    RemoveLogs(worst);
    const Child f = Run(floor, worst, Output::Null, cpu);
    RemoveLogs(worst);
    const Child p = Run(twin, worst, Output::Null, cpu);
    RemoveLogs(worst);
    const Child t = Run(twin, worst, Output::Terminal, cpu);
    plainStatus = p.status;
    terminalStatus = t.status;
    if (k < 0) continue;
    floorSeconds.push_back(f.seconds);
    plainSeconds.push_back(p.seconds);
    terminalSeconds.push_back(t.seconds);
    plainOverFloor.push_back(p.seconds / f.seconds);
    plainOverFloorCpu.push_back(p.cpuSeconds / f.cpuSeconds);
    terminalOverPlain.push_back(t.seconds / p.seconds);
    bytes.push_back(static_cast<double>(t.terminalBytes));
  }
  RemoveLogs(worst);

  std::printf("worst case: %d records, one key, 62,250 reports; %d rounds on cpu %d\n", Records,
              rounds, cpu);
  std::printf("  floor (reads, clock, log lines)  median %.4f s\n", Median(floorSeconds));
  std::printf("  plain run                        median %.4f s  (%s)\n", Median(plainSeconds),
              Describe(plainStatus).c_str());
  std::printf("  plain / floor                    median %.3f  min %.3f\n", Median(plainOverFloor),
              Min(plainOverFloor));
  std::printf("  plain / floor, cpu time          median %.3f  min %.3f\n",
              Median(plainOverFloorCpu), Min(plainOverFloorCpu));
  std::printf("  pseudo-terminal run              median %.4f s  (%s)\n", Median(terminalSeconds),
              Describe(terminalStatus).c_str());
  std::printf("  terminal / plain                 median %.3f  min %.3f\n",
              Median(terminalOverPlain), Min(terminalOverPlain));
  std::printf("  bytes to the terminal            median %.0f  min %.0f\n", Median(bytes),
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
  std::vector<double> twin, truth;
  int status = 0;
  for (int k = 0; k < StartRuns; ++k) {
    const Child c = Run({TWIN_BINARY}, empty, Output::Null, cpu);
    status = c.status;
    twin.push_back(c.seconds);
    truth.push_back(Run({"/bin/true"}, empty, Output::Null, cpu).seconds);
  }
  std::printf("start-up: empty folder, %d alternated runs\n", StartRuns);
  const std::string label = "twin, " + Describe(status);
  std::printf("  %-31s  median %.3f ms\n", label.c_str(), Median(twin) * 1e3);
  std::printf("  %-31s  median %.3f ms\n", "/bin/true", Median(truth) * 1e3);
  std::printf("  %-31s  %.2f\n", "twin / true", Median(twin) / Median(truth));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "floor") == 0) return RunFloor(argv[2]);

  int rounds = DefaultRounds;
  if (const char* r = std::getenv("BENCH_ROUNDS"); r != nullptr && std::atoi(r) > 0)
    rounds = std::atoi(r);
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  std::string dir = std::filesystem::temp_directory_path() / "twin-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("bench_run: mkdtemp");
    return 1;
  }
  const int cpu = ChosenCpu();
  WorstCase(dir, self, rounds, cpu);
  PeakMemory(dir, cpu);
  StartUp(dir, cpu);
  std::filesystem::remove_all(dir);
  return 0;
}
