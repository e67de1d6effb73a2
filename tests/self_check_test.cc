// The program's check of its own file: the stamped build passes wherever it is copied and
// however it is stripped, a copy with any byte changed of what runs is damaged (217), and a file
// it cannot read gives the system's code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness/fixtures.h"
#include "harness/shell.h"
#include "harness/small_elf.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

constexpr char Marker[] = "\x7FTWIN-CRC32\x01";

// A copy of the built program in `dir`, with its mode bits.
std::string CopyProgram(const TempDir& dir, const std::string& bytes, mode_t mode = 0755) {
  std::string path = dir.File("twin-copy");
  WriteFile(path, bytes);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(SelfCheck, StampedProgramPassesWhereverItIs) {
  TempDir dir;
  std::string copy = CopyProgram(dir, ReadFile(TWIN_BINARY));
  for (const std::string& program : {std::string(TWIN_BINARY), copy}) {
    RunOptions options;
    options.program = program;
    RunResult run = RunProgram(dir.path, options);  // no user base: the run itself fails
    EXPECT_EQ(2, run.exitCode) << program << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 2: File not found.")) << run.output;
  }
}

// The toolchain's binutils, which know the target's format.
const std::string Strip = Quote(TWIN_STRIP), Objcopy = Quote(TWIN_OBJCOPY), Nm = Quote(TWIN_NM);

// What a packager does to an installed program, or what is appended to it: none of it touches
// what runs, so the program passes its check without being stamped again.
TEST(SelfCheck, StrippedSplitOrAppendedProgramPasses) {
  const std::string original = ReadFile(TWIN_BINARY);
  const struct {
    const char* what;
    std::string command;  // run in the folder on its copy "twin"
  } cases[] = {
      {"a packager's strip", Strip + " --remove-section=.comment --remove-section=.note "
                             "--strip-unneeded twin"},
      {"debug data split off", Objcopy + " --only-keep-debug twin twin.debug && " + Objcopy +
                               " --strip-debug twin && " + Objcopy +
                               " --add-gnu-debuglink=twin.debug twin"},
      {"everything stripped", Strip + " --strip-all twin"},
      {"bytes appended", "printf 'appended bytes' >> twin"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CopyProgram(dir, original);
    std::filesystem::rename(dir.File("twin-copy"), dir.File("twin"));
    const std::string command = "cd " + Quote(dir.path) + " && " + c.command;
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    const std::string changed = ReadFile(dir.File("twin"));
    ASSERT_NE(original, changed) << c.what << ": the command changed nothing";
    RunOptions options;
    options.program = dir.File("twin");
    RunResult run = RunProgram(dir.path, options);  // no user base: the run itself fails
    EXPECT_EQ(2, run.exitCode) << c.what << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 2: File not found.")) << c.what << run.output;
  }
}

// The built program's own places, read from its ELF headers (either class, either byte order,
// so that the damage test runs for every target the program is built for).
struct ProgramPlaces {
  bool elf64 = true, big = false;
  std::size_t word = 8;  // the size of an address or an offset
  std::uint64_t entry = 0;
  std::size_t note = std::string::npos;  // a PT_NOTE program header, which the loader ignores
  std::size_t interp = std::string::npos;  // the PT_INTERP program header, naming the loader
  struct Load {
    std::uint64_t offset, vaddr, filesz;
  };
  std::vector<Load> loads;

  std::uint64_t Read(const std::string& file, std::size_t at, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char byte = static_cast<unsigned char>(file[at + (big ? size - 1 - i : i)]);
      value |= std::uint64_t{byte} << (8 * i);
    }
    return value;
  }
  void Write(std::string& file, std::size_t at, std::size_t size, std::uint64_t value) const {
    for (std::size_t i = 0; i < size; ++i)
      file[at + (big ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i));
  }

  explicit ProgramPlaces(const std::string& file) {
    if (file.size() < 64 || file.compare(0, 4, "\x7F" "ELF") != 0) return;
    if ((file[4] != 1 && file[4] != 2) || (file[5] != 1 && file[5] != 2)) return;
    elf64 = file[4] == 2;
    big = file[5] == 2;
    word = elf64 ? 8 : 4;
    entry = Read(file, 0x18, word);
    const std::size_t table = Read(file, elf64 ? 0x20 : 0x1C, word);
    const std::size_t size = Read(file, elf64 ? 0x36 : 0x2A, 2);
    for (std::size_t i = 0, n = Read(file, elf64 ? 0x38 : 0x2C, 2); i < n; ++i) {
      const std::size_t header = table + i * size;
      if (header + size > file.size()) return;
      const std::uint64_t type = Read(file, header, 4);
      if (type == 4 && note == std::string::npos) note = header;
      if (type == 3 && interp == std::string::npos) interp = header;
      if (type == 1)
        loads.push_back({Read(file, header + word, word), Read(file, header + 2 * word, word),
                         Read(file, header + (elf64 ? 32 : 16), word)});
    }
  }

  /// The place of a note's p_align, which the loader ignores.
  std::size_t NoteAlignment() const {
    return note == std::string::npos ? note : note + (elf64 ? 48 : 28);
  }

  /// The file offset of the loaded address `vaddr`, or npos.
  std::size_t OffsetOf(std::uint64_t vaddr) const {
    for (const Load& l : loads)
      if (vaddr >= l.vaddr && vaddr < l.vaddr + l.filesz) return l.offset + (vaddr - l.vaddr);
    return std::string::npos;
  }
};

// The damage test below reads the places it damages as above, on whichever class and byte order
// the program was built for; here on the four kinds of image, made by the test.
TEST(SelfCheck, ThePlacesToDamageAreReadInEveryClassAndByteOrder) {
  for (bool elf64 : {true, false})
    for (bool big : {false, true}) {
      const SmallElf e = MakeElf(elf64, big);
      const ProgramPlaces places(e.file);
      const std::string label = std::string(elf64 ? "ELF64" : "ELF32") + (big ? " BE" : " LE");
      EXPECT_EQ(elf64, places.elf64) << label;
      EXPECT_EQ(big, places.big) << label;
      EXPECT_EQ(0x401000u, places.entry) << label;
      ASSERT_EQ(1u, places.loads.size()) << label;
      EXPECT_EQ(e.segment, places.OffsetOf(places.entry)) << label;
      EXPECT_EQ(e.stamp, places.OffsetOf(places.entry + (e.stamp - e.segment))) << label;
      EXPECT_EQ(std::string::npos, places.OffsetOf(places.entry + e.segmentSize)) << label;
      EXPECT_EQ(e.table + (elf64 ? 56 : 32), places.note) << label;
      std::string moved = e.file;
      places.Write(moved, 0x18, places.word, places.entry + 4);
      EXPECT_EQ(0x401004u, ProgramPlaces(moved).entry) << label;
    }
}

// The address of the program's symbol `name`, from its symbol table; 0 when not found.
std::uint64_t SymbolAddress(const std::string& name) {
  const std::string command = Nm + " --defined-only " + Quote(TWIN_BINARY) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::uint64_t address = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (text.find(" " + name) != std::string::npos) address = std::strtoull(line, nullptr, 16);
  }
  ::pclose(pipe);
  return address;
}

// The type letter that nm gives the program's symbol whose demangled name ends in `name` ('b'
// for zeroed memory, 'd' for data held in the program file), or '\0' when there is none.
char SymbolType(const std::string& name) {
  const std::string command = Nm + " -C --defined-only " + Quote(TWIN_BINARY) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return '\0';
  char type = '\0';
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t space = text.find(' ');
    if (space != std::string::npos && space + 2 < text.size() && text.ends_with(name))
      type = text[space + 1];
  }
  ::pclose(pipe);
  return type;
}

// The run's state starts all zero, so that it lies in zeroed memory: it takes no room in the
// program file, and none of it is read from there at start-up or kept resident unused.
TEST(ProgramFile, TheRunsStateLiesInZeroedMemory) {
  for (const char* name : {"::scanState", "::userBase", "::runLog", "::console"})
    EXPECT_EQ('b', std::tolower(static_cast<unsigned char>(SymbolType(name)))) << name;
}

TEST(SelfCheck, AChangedByteOfWhatRunsIsDamage) {
  const std::string original = ReadFile(TWIN_BINARY);
  const std::size_t stamp = original.find(Marker);
  ASSERT_NE(std::string::npos, stamp);
  ASSERT_EQ(std::string::npos, original.find(Marker, stamp + 1));
  const ProgramPlaces places(original);
  ASSERT_FALSE(places.loads.empty()) << "no loadable segment read from the program's headers";
  // Places the program does not use before the check, so that only the check can notice: code
  // that runs only after it (the scan), a message text, the alignment of a note that the loader
  // ignores, and an entry point moved past a first instruction that does nothing needed.
  const std::size_t message = original.find("Disk is write-protected.");
  ASSERT_NE(std::string::npos, message);
  const std::uint64_t scan = SymbolAddress("_ZN4twin9ScanPairs");
  const std::size_t laterCode = scan != 0 ? places.OffsetOf(scan) : std::string::npos;
  const std::size_t entry = places.OffsetOf(places.entry);
  ASSERT_NE(std::string::npos, entry);
  // x86: xor %ebp,%ebp, endbr64 or endbr32; AArch64: mov x29,#0 or bti c.
  std::size_t skippable = 0;
  for (std::string first : {std::string("\x31\xED"), std::string("\xF3\x0F\x1E\xFA"),
                            std::string("\xF3\x0F\x1E\xFB"),
                            std::string("\x1D\x00\x80\xD2", 4), std::string("\x5F\x24\x03\xD5")})
    if (original.compare(entry, first.size(), first) == 0) skippable = first.size();

  struct Case {
    std::string where;
    std::size_t offset;
    std::size_t length;  // bytes set to zero; 0 means one byte flipped
    std::uint64_t add = 0;  // else this added to the address there
  };
  std::vector<Case> cases = {
      {"identification padding", 9, 0},
      {"a message text", message + 5, 0},
      {"a note's program header", places.NoteAlignment(), 0},
      {"stamp marker", stamp + 4, 0},
      {"stamp value", stamp + 13, 0},
      {"stamp cleared, as if never stamped", stamp + 12, 8},
  };
  if (laterCode != std::string::npos) cases.push_back({"code run after the check", laterCode, 0});
  else std::printf("no symbol table: the case of changed code is left out\n");
  if (skippable > 0) cases.push_back({"entry point", 0x18, 0, skippable});
  else std::printf("no known first instruction at the entry: that case is left out\n");
  for (const Case& c : cases) {
    ASSERT_NE(std::string::npos, c.offset) << c.where;
    std::string bytes = original;
    if (c.add > 0) {
      places.Write(bytes, c.offset, places.word, places.Read(bytes, c.offset, places.word) + c.add);
    } else if (c.length == 0) {
      bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x01);
    } else {
      bytes.replace(c.offset, c.length, c.length, '\0');
    }
    ASSERT_NE(original, bytes) << c.where;
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    RunOptions options;
    options.program = CopyProgram(dir, bytes);
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(217, run.exitCode) << c.where << "\n" << run.output << run.errors;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 217: Program file is damaged.")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log"))) << c.where;
  }
}

// The program's interpreter (PT_INTERP), the loader that starts it; "" when it has none.
std::string InterpreterOf(const std::string& file) {
  const ProgramPlaces places(file);
  if (places.interp == std::string::npos) return "";
  const std::string path =
      file.substr(places.Read(file, places.interp + places.word, places.word),
                  places.Read(file, places.interp + (places.elf64 ? 32 : 16), places.word));
  return path.substr(0, path.find('\0'));
}

// A script in `dir` that starts `program` the way `how` says ($0 is the program's path).
std::string Starter(const TempDir& dir, const std::string& how, const std::string& program) {
  const std::string path = dir.File("start.sh");
  WriteFile(path, "#!/bin/sh\nexec " + how + " " + Quote(program) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Started by the loader, /proc/self/exe names the loader; in a mount namespace where /proc is
// hidden, it names nothing. Either way the program finds its own file and checks it: a sound
// copy runs as it does when started directly, a damaged one is damaged.
TEST(SelfCheck, FindsItsFileThroughTheLoaderAndWithoutProc) {
  const std::string original = ReadFile(TWIN_BINARY);
  std::string damaged = original;
  const std::size_t message = damaged.find("Disk is write-protected.");
  ASSERT_NE(std::string::npos, message);
  damaged[message + 5] = static_cast<char>(damaged[message + 5] ^ 0x01);
  const std::string loader = InterpreterOf(original);
  const bool namespaces = ::geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0;
  // A sanitizer's runtime reads its own options from /proc, and its leak check fails without.
  const bool sanitized = AddressSanitized;
  struct Way {
    std::string what, how;
    bool possible;
  } ways[] = {
      {"through the loader", Quote(loader), !loader.empty() && std::filesystem::exists(loader)},
      {"without /proc", "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\"'",
       namespaces && !sanitized},
  };
  int tried = 0;
  for (const Way& w : ways) {
    if (!w.possible) {
      std::printf("%s: cannot be tried here (no loader; or no mount namespace for this user, or a "
                  "sanitizer build, whose runtime needs /proc)\n", w.what.c_str());
      continue;
    }
    ++tried;
    TempDir direct;
    WriteUserBase(direct.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    const RunResult expected = RunProgram(direct.path);
    ASSERT_EQ(0, expected.exitCode);
    for (const bool sound : {true, false}) {
      TempDir dir;
      WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
      RunOptions options;
      options.program = Starter(dir, w.how, CopyProgram(dir, sound ? original : damaged));
      const RunResult run = RunProgram(dir.path, options);
      const std::string label = w.what + (sound ? ", sound" : ", damaged");
      if (!sound) {
        EXPECT_EQ(217, run.exitCode) << label << "\n" << run.output << run.errors;
        EXPECT_TRUE(HasLine(run.output, "TWIN Error: 217: Program file is damaged.")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log"))) << label;
        continue;
      }
      EXPECT_EQ(0, run.exitCode) << label << "\n" << run.output << run.errors;
      EXPECT_EQ(expected.output, run.output) << label;
      EXPECT_EQ(ReadFile(direct.File("twin10ms.log")).size(), ReadFile(dir.File("twin10ms.log")).size())
          << label;
    }
  }
  if (tried < 2) GTEST_SKIP() << "only " << tried << " of the two ways could be tried here";
}

// Under an address-space limit the program runs, or ends with 203 when its memory runs out, or
// cannot be loaded at all (127, the loader's): it holds no mapping of its file, and a limit is
// never a disk error. The least limit under which it runs is searched, then every limit up to
// 1 MiB below it is tried.
TEST(SelfCheck, AddressSpaceLimitIsNeverADiskError) {
  // A library preloaded into every program (libfaketime, under reprotest's time variation) needs
  // memory of its own, and ends a run itself when the limit leaves it none.
  if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && *preload != '\0')
    GTEST_SKIP() << "the environment preloads " << preload << " into every program";
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  auto runUnder = [&](long limit) {
    RunOptions options;
    options.addressSpaceLimit = limit;
    return RunProgram(dir.path, options);
  };
  constexpr long Step = 32 << 10;
  long low = 0, high = 256l << 20;  // the run fails at `low` and runs at `high`
  if (runUnder(high).exitCode != 0)
    GTEST_SKIP() << "the program does not run under a limit of 256 MiB (a sanitizer build)";
  while (high - low > Step) {
    const long middle = (low + high) / 2 / Step * Step;
    (runUnder(middle).exitCode == 0 ? high : low) = middle;
  }
  for (long limit = high; limit >= high - (1l << 20) && limit > 0; limit -= Step) {
    const RunResult run = runUnder(limit);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 203 || run.exitCode == 127)
        << "limit " << limit << ": " << run.exitCode << " signal " << run.signal << "\n"
        << run.output << run.errors;
  }
}

TEST(SelfCheck, ReleasesItsHandleBeforeTheRun) {
  TempDir dir;
  RunOptions options;
  options.openFileLimit = 4;  // one handle beside the standard three: the check's, then the run's
  RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(2, run.exitCode) << run.output;  // 4 would mean the check still held its handle
}

// The path the program was started by may lead elsewhere by the time it checks itself: the
// program moved away and a FIFO put in its place, which nobody writes. The check passes it over
// without waiting on it and checks the program's own file.
TEST(SelfCheck, AFifoPutWhereItWasStartedFromIsPassedOver) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  RunOptions options;
  options.program = CopyProgram(dir, ReadFile(TWIN_BINARY));
  // Stopped right after it guards its process, the step before the check.
  options.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY, "TWIN_TEST_RAISE=prctl 1 19",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  bool ended = false;
  options.whileRunning = [&](int pid) {
    auto waitFor = [&](char state) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (ProcessState(pid) != state && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return ProcessState(pid) == state;
    };
    if (!waitFor('T')) return;
    std::filesystem::rename(options.program, options.program + "-moved");
    ::mkfifo(options.program.c_str(), 0644);
    ::kill(pid, SIGCONT);
    ended = waitFor('Z');
    if (!ended) ::kill(pid, SIGKILL);
  };
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_TRUE(ended) << "the check waited on the FIFO";
  EXPECT_EQ(0, run.exitCode) << run.output << run.errors;
}

TEST(SelfCheck, UnprivilegedUserRunsItAndAnUnreadableFileIsAccessDenied) {
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  struct Case {
    mode_t mode;
    int code;
    const char* line;
  } cases[] = {
      {0755, 2, "TWIN Error: 2: File not found."},     // the guard leaves the file readable
      {0111, 5, "TWIN Error: 5: File access denied."},  // may be run, not read
  };
  for (const Case& c : cases) {
    TempDir dir(user.tempBase);
    RunOptions options;
    options.program = CopyProgram(dir, ReadFile(TWIN_BINARY), c.mode);
    options.runAsUid = user.uid;
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(c.code, run.exitCode) << std::oct << c.mode << "\n" << run.output << run.errors;
    EXPECT_TRUE(HasLine(run.output, c.line)) << run.output;
  }
}

}  // namespace
}  // namespace twin::testing
