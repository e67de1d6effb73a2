// The start-up check of the program file: the check's own work (read the file in pieces into a
// fixed buffer, its headers, CRC-32 over the headers and loaded segments) done in-process on the
// built program, beside whole program starts that end at once (no user base, code 2), the check
// included.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "selfcheck/elf_layout.h"
#include "selfcheck/stamp.h"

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

// Where the stamp of the program file `path` lies, found once by a look through the whole file
// (the program itself knows it from where the loader put it).
std::size_t StampOffset(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const unsigned char marker[twin::StampMarkerSize + 1] = TWIN_STAMP_MARKER;
  twin::ProgramLayout layout;
  if (!twin::ReadProgramLayout(file, layout)) return twin::NoStamp;
  return twin::FindStamp(file, layout,
                         std::span<const unsigned char, twin::StampMarkerSize>(
                             marker, twin::StampMarkerSize));
}

// The check as the program makes it, on `path`: its headers from the first piece, then the
// covered bytes read piece by piece into one fixed buffer and their CRC.
bool CheckFile(const char* path, std::size_t stamp) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  ::fstat(fd, &status);
  const std::size_t size = static_cast<std::size_t>(status.st_size);
  alignas(64) unsigned char piece[16 * 1024];
  const ssize_t got = ::pread(fd, piece, std::min(size, sizeof piece), 0);
  twin::ProgramLayout layout;
  bool sound = got > 0 &&
               twin::ReadProgramLayout(std::span(piece, static_cast<std::size_t>(got)), size,
                                       layout);
  unsigned char value[twin::StampSize];
  sound = sound && ::pread(fd, value, sizeof value, static_cast<off_t>(stamp)) ==
                       static_cast<ssize_t>(sizeof value);
  if (sound) {
    const std::uint32_t checksum = twin::ProgramChecksum(
        layout, stamp, std::span(piece),
        [fd](std::size_t offset, std::size_t wanted, std::span<unsigned char> into) {
          const std::span<unsigned char> read = into.first(std::min(wanted, into.size()));
          [[maybe_unused]] const ssize_t n =
              ::pread(fd, read.data(), read.size(), static_cast<off_t>(offset));
          return std::span<const unsigned char>(read);
        });
    sound = twin::StampValueHolds(std::span(value).subspan<twin::StampMarkerSize>(), checksum);
  }
  ::close(fd);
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

  const std::size_t stamp = StampOffset(program);
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    bool sound = stamp != twin::NoStamp && CheckFile(program, stamp);
    samples.push_back(Micros(Clock::now() - start));
    if (!sound) {
      std::printf("the built program does not pass its check\n");
      return 1;
    }
  }
  Print("check in-process (pieces, headers, CRC)", samples);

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
