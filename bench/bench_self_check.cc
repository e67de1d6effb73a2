// The start-up check of the program file: the check's own work (map the file, read its
// headers, find the stamp, CRC-32 over the headers and loaded segments) done in-process on the
// built program, beside whole program starts that end at once (no user base, code 2), the check
// included.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/program_stamp.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Print(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  std::printf("%-44s min %9.1f us  median %9.1f us  avg %9.1f us  (%zu runs)\n", what,
              samples.front(), samples[samples.size() / 2], sum / double(samples.size()),
              samples.size());
}

// The check as the program does it, on `path`.
bool CheckFile(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  ::fstat(fd, &status);
  std::size_t size = static_cast<std::size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  const unsigned char marker[twin::StampMarkerSize + 1] = TWIN_STAMP_MARKER;
  std::span<const unsigned char> file(static_cast<const unsigned char*>(mapped), size);
  twin::ProgramLayout layout;
  std::size_t stamp =
      twin::ReadProgramLayout(file, layout)
          ? twin::FindStamp(file, layout,
                            std::span<const unsigned char, twin::StampMarkerSize>(
                                marker, twin::StampMarkerSize))
          : twin::NoStamp;
  bool sound = stamp != twin::NoStamp && twin::StampMatches(file, layout, stamp);
  ::munmap(mapped, size);
  return sound;
}

int RunOnce(const std::string& program, const std::string& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    ::unsetenv("TERM");
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  const char* program = TWIN_BINARY;
  std::printf("program file: %s, %ju bytes\n", program,
              static_cast<std::uintmax_t>(std::filesystem::file_size(program)));

  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    bool sound = CheckFile(program);
    samples.push_back(Micros(Clock::now() - start));
    if (!sound) {
      std::printf("the built program does not pass its check\n");
      return 1;
    }
  }
  Print("check in-process (map, headers, find, CRC)", samples);

  char pattern[] = "/tmp/twin-bench-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  samples.clear();
  for (int i = 0; i < 100; ++i) {
    auto start = Clock::now();
    int code = RunOnce(program, dir);
    samples.push_back(Micros(Clock::now() - start));
    if (code != 2) {
      std::printf("unexpected exit code %d\n", code);
      return 1;
    }
  }
  Print("program start to exit 2 (check included)", samples);
  std::filesystem::remove_all(dir);
  return 0;
}
