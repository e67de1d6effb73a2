// stamp_checksum: the build's tool for the checksum that the program checks at start-up.
//   stamp_checksum --link LINK-COMMAND...  runs the link command with its output "-o PROGRAM"
//       sent to PROGRAM.unstamped, stamps that file and renames it to PROGRAM. PROGRAM is
//       removed first, so a link or stamp that fails (or is interrupted) leaves no program,
//       never an unstamped one.
//   stamp_checksum PROGRAM                 stamps PROGRAM in place.
//   stamp_checksum --check PROGRAM         exits 0 when PROGRAM's stamp holds, else 1.
// It reads ELF32 and ELF64 of either byte order and PE images, so it runs on the build machine
// for any target.
// Stripping the stamped file later keeps the check passing, as the checksum covers only what runs.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "selfcheck/elf_layout.h"
#include "selfcheck/stamp.h"

extern char** environ;

namespace {

int Fail(const std::string& path, const char* what) {
  std::fprintf(stderr, "stamp_checksum: %s: %s\n", path.c_str(), what);
  return 1;
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& file) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Where the stamp of `file` lies, or NoStamp with the reason in `why`.
std::size_t LocateStamp(const std::vector<unsigned char>& file, twin::ProgramLayout& layout,
                        const char*& why) {
  if (!twin::ReadProgramLayout(file, layout)) {
    why = "not an ELF or PE program file";
    return twin::NoStamp;
  }
  const unsigned char marker[twin::StampMarkerSize + 1] = TWIN_STAMP_MARKER;
  const std::size_t stamp = twin::FindStamp(
      file, layout, std::span<const unsigned char, twin::StampMarkerSize>(marker, twin::StampMarkerSize));
  if (stamp == twin::NoStamp) why = "no single stamp marker in the loaded segments";
  return stamp;
}

// Writes the checksum into the program file at `path`; 0 on success.
int Stamp(const std::string& path) {
  std::vector<unsigned char> file;
  if (!ReadAll(path, file)) return Fail(path, errno != 0 ? std::strerror(errno) : "read failed");
  twin::ProgramLayout layout;
  const char* why = "";
  const std::size_t stamp = LocateStamp(file, layout, why);
  if (stamp == twin::NoStamp) return Fail(path, why);
  twin::WriteStamp(file, layout, stamp);

  // Only the stamp's value bytes change; write them in place and keep the file's mode and
  // everything else as it is.
  const std::size_t value = stamp + twin::StampMarkerSize;
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(value));
  out.write(reinterpret_cast<const char*>(file.data() + value),
            static_cast<std::streamsize>(twin::StampSize - twin::StampMarkerSize));
  out.close();
  if (!out) return Fail(path, "write failed");
  return 0;
}

int Check(const std::string& path) {
  std::vector<unsigned char> file;
  if (!ReadAll(path, file)) return Fail(path, std::strerror(errno));
  twin::ProgramLayout layout;
  const char* why = "";
  const std::size_t stamp = LocateStamp(file, layout, why);
  if (stamp == twin::NoStamp) return Fail(path, why);
  if (!twin::StampMatches(file, layout, stamp)) return Fail(path, "the stamp does not hold");
  return 0;
}

// Runs the link command `command` (its "-o PROGRAM" sent to a temporary name), stamps the result
// and renames it to PROGRAM.
int Link(std::vector<std::string> command) {
  std::size_t output = 0;
  for (std::size_t i = 0; i + 1 < command.size(); ++i)
    if (command[i] == "-o") {
      if (output != 0) return Fail(command[i + 1], "a second -o in the link command");
      output = i + 1;
    }
  if (output == 0) return Fail(command[0], "no -o PROGRAM in the link command");
  const std::string program = command[output];
  const std::string temporary = program + ".unstamped";
  command[output] = temporary;
  if (::unlink(program.c_str()) != 0 && errno != ENOENT) return Fail(program, std::strerror(errno));
  ::unlink(temporary.c_str());

  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return Fail(command[0], std::strerror(spawned));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return Fail(command[0], std::strerror(errno));
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (result == 0) result = Stamp(temporary);
  if (result == 0 && ::rename(temporary.c_str(), program.c_str()) != 0)
    result = Fail(program, std::strerror(errno));
  if (result != 0) ::unlink(temporary.c_str());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--link") return Link({args.begin() + 1, args.end()});
  if (args.size() == 2 && args[0] == "--check") return Check(args[1]);
  if (args.size() == 1 && !args[0].starts_with("-")) return Stamp(args[0]);
  std::fprintf(stderr,
               "usage: stamp_checksum PROGRAM\n"
               "       stamp_checksum --check PROGRAM\n"
               "       stamp_checksum --link LINK-COMMAND...\n");
  return 2;
}
