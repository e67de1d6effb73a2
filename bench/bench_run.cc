// The whole run on the worst case (250 records sharing one key: 62,750 record reads and 62,250
// reports), set beside a floor that does only the input and output a run cannot avoid: the same
// positioned record reads and the same log lines, one write per line. Also the peak memory of a
// run on a 10-record and a 1,000,000-record base.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "userbase/user_base.h"

namespace {

constexpr int Records = 250;
constexpr int Runs = 9;

using Clock = std::chrono::steady_clock;

std::string MakeBase(const std::string& dir) {
  const std::string record(twin::RecordSize, '\0');
  const std::string phone = "7 095 123-4567";
  std::string path = dir + "/user.bbs";
  FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < Records; ++i) {
    std::string r = record;
    std::string name = "USER " + std::to_string(i);
    r.replace(twin::NameOffset, name.size(), name);
    r.replace(twin::PhoneOffset, phone.size(), phone);
    std::fwrite(r.data(), 1, r.size(), f);
  }
  std::fclose(f);
  return path;
}

struct Child {
  double seconds;
  long maxRssKiB;
  int status;
};

// Runs the program in dir with stdout on /dev/null, or on a pseudo-terminal drained here.
Child RunTwin(const std::string& dir, bool onTerminal) {
  auto start = Clock::now();
  int master = -1;
  pid_t pid;
  if (onTerminal) {
    winsize size = {25, 80, 0, 0};
    pid = ::forkpty(&master, nullptr, nullptr, &size);
  } else {
    pid = ::fork();
  }
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (!onTerminal) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::setenv("TERM", "dumb", 1);
    } else {
      ::setenv("TERM", "xterm-256color", 1);
    }
    ::execl(TWIN_BINARY, TWIN_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (master >= 0) {
    char buffer[65536];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
  }
  int status = 0;
  rusage usage = {};
  ::wait4(pid, &status, 0, &usage);
  if (master >= 0) ::close(master);
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss, status};
}

// The same reads and the same log lines, written the same way, with nothing else.
double Floor(const std::string& dir) {
  auto start = Clock::now();
  int base = ::open((dir + "/user.bbs").c_str(), O_RDWR);
  int log = ::open((dir + "/floor.log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_TRUNC, 0666);
  unsigned char record[twin::RecordSize];
  std::string line =
      "! 5 Mar 14:07:09 TWIN  Found: USER 1                   (123-4567)  -> USER 2           "
      "        (123-4567)\r\n";
  long sink = 0;
  for (int i = 0; i < Records; ++i) {
    sink += ::pread(base, record, sizeof record, static_cast<off_t>(i * sizeof record));
    for (int j = 0; j < Records; ++j) {
      sink += ::pread(base, record, sizeof record, static_cast<off_t>(j * sizeof record));
      if (j != i) sink += ::write(log, line.data(), line.size());
    }
  }
  ::close(base);
  ::close(log);
  if (sink < 0) std::puts("");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main() {
  std::string dir = std::filesystem::temp_directory_path() / "twin-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  MakeBase(dir);

  std::vector<double> floor, plain, terminal;
  long plainRss = 0;
  for (int k = 0; k < Runs; ++k) {
    floor.push_back(Floor(dir));
    std::filesystem::remove(dir + "/twin10ms.log");
    Child p = RunTwin(dir, false);
    plain.push_back(p.seconds);
    plainRss = p.maxRssKiB;
    std::filesystem::remove(dir + "/twin10ms.log");
    terminal.push_back(RunTwin(dir, true).seconds);
  }
  std::printf("worst case, %d records, one key, best of %d runs\n", Records, Runs);
  std::printf("  floor (reads + log lines only)  %.3f s\n", Best(floor));
  std::printf("  twin, plain output              %.3f s  (%.2f x floor)\n", Best(plain),
              Best(plain) / Best(floor));
  std::printf("  twin, on a pseudo-terminal      %.3f s  (%.2f x floor)\n", Best(terminal),
              Best(terminal) / Best(floor));
  std::printf("  peak memory, worst case         %ld KiB\n", plainRss);

  for (long records : {10L, 1000000L}) {
    std::string sub = dir + "/n" + std::to_string(records);
    std::filesystem::create_directory(sub);
    // A sparse file: all-zero records have empty keys, so the scan is the worst case again.
    if (::truncate((sub + "/user.bbs").c_str(), 0) != 0) {
      int fd = ::open((sub + "/user.bbs").c_str(), O_WRONLY | O_CREAT, 0644);
      if (::ftruncate(fd, static_cast<off_t>(records * twin::RecordSize)) != 0) return 1;
      ::close(fd);
    }
    Child c = RunTwin(sub, false);
    std::printf("  peak memory, %7ld records    %ld KiB (exit %d)\n", records, c.maxRssKiB,
                WEXITSTATUS(c.status));
  }
  std::filesystem::remove_all(dir);
}
