// The built program in surroundings that someone else set up: standard descriptors closed, a
// run log that is a FIFO nobody reads, symbolic links planted by another account, a socket or a
// link loop in place of the user base, output that cannot be written, and a base of more
// records than 32 bits count.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/files.h"
#include "harness/fixtures.h"
#include "harness/terminal_restored.h"
#include "testkit/text_lines.h"
#include "harness/vterm_harness.h"
#include "userbase/user_base.h"

namespace twin::testing {
namespace {

/// Opens `path` (a FIFO) for reading and writing without blocking, and fills its buffer, so that
/// the program's first write to it blocks until someone reads.
int FillFifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  return fd;
}

/// Waits until `pid` has ended (it stays a zombie until reaped), for at most `seconds`.
bool EndsWithin(int pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const char state = ProcessState(pid);
    if (state == '\0' || state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// With stdin and stdout closed the log would take descriptor 0 and the record handle of
// user.bbs descriptor 1, so an end during the scan printed the final screen into the base; with
// only stdout closed, the log took descriptor 1 and the final screen landed in the log.
TEST(HostileSurroundings, ClosedStandardDescriptorsNeverReceiveTheScreen) {
  struct Case {
    std::vector<int> closed;
  } cases[] = {{{1}}, {{0, 1}}, {{0, 1, 2}}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
    const std::string base = ReadFile(dir.File("user.bbs"));
    ASSERT_EQ(0, ::mkfifo(dir.File("twin10ms.log").c_str(), 0644));
    // The test reads the log as it comes; once the first match line is there it stops reading,
    // so the program blocks in the middle of the scan; then a break ends the run there.
    std::string log;
    RunOptions options;
    options.closed = c.closed;
    options.whileRunning = [&](int pid) {
      const int fd = ::open(dir.File("twin10ms.log").c_str(), O_RDONLY);
      char buffer[4096];
      while (log.find("\r\n! ") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        log.append(buffer, static_cast<std::size_t>(n));
      }
      while (!ProcessSleeps(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(pid, SIGINT);
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        log.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    };
    const RunResult run = RunProgram(dir.path, options);
    const std::string label = "closed " + std::to_string(c.closed.size());
    EXPECT_EQ(255, run.exitCode) << label;
    EXPECT_EQ(base, ReadFile(dir.File("user.bbs"))) << label;
    EXPECT_TRUE(log.ends_with("\r\n")) << label;
    EXPECT_EQ(std::string::npos, log.find("TWIN Error")) << label;
    EXPECT_EQ(std::string::npos, log.find("Users found: 250\n")) << label;  // no LF-only line
    EXPECT_EQ(std::string::npos, TornLineAt(log)) << label;
  }
}

// A log that is a FIFO nobody reads blocks the run in a write; a break still ends it at once.
TEST(HostileSurroundings, BreakEndsARunBlockedInAWriteInPlainMode) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  ASSERT_EQ(0, ::mkfifo(dir.File("twin10ms.log").c_str(), 0644));
  const int fifo = FillFifo(dir.File("twin10ms.log"));
  bool ended = false;
  RunOptions options;
  options.whileRunning = [&](int pid) {
    while (!ProcessSleeps(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGINT);
    ended = EndsWithin(pid, 20);
    if (!ended) ::kill(pid, SIGKILL);
  };
  const RunResult run = RunProgram(dir.path, options);
  ::close(fifo);
  EXPECT_TRUE(ended) << "the break was not heard inside the blocked write";
  EXPECT_EQ(255, run.exitCode);
  EXPECT_NE(std::string::npos, run.output.find("^C")) << run.output;
}

TEST(HostileSurroundings, BreakEndsARunBlockedInAWriteOnATerminal) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  ASSERT_EQ(0, ::mkfifo(dir.File("twin10ms.log").c_str(), 0644));
  const int fifo = FillFifo(dir.File("twin10ms.log"));
  TermAction ctrlC;
  ctrlC.afterText = "TWIN Checker";
  ctrlC.afterBlocked = true;
  ctrlC.input = "\x03";
  TermRun term = ProgramRun(dir.path);
  term.actions = {ctrlC};
  term.timeoutMs = 20000;
  const TermResult r = RunInTerminal(term);
  ::close(fifo);
  EXPECT_FALSE(r.timedOut) << "the break was not heard inside the blocked write";
  EXPECT_EQ(255, r.exitCode);
  EXPECT_TRUE(ShowsCaretC(r.screen)) << r.screen.Text();
  ExpectTerminalRestored(r);
}

// A base of 2^31 records and one of a tebibyte (sparse files of NUL records: every name and
// key empty, so every pair matches): the true count, the notice, and a scan of 250 records.
TEST(HostileSurroundings, BasesBeyondThirtyTwoBitCountsShowTheirTrueCount) {
  static_assert(sizeof(off_t) >= 8, "the build gives 64-bit file offsets on every machine");
  for (const std::int64_t size : {(std::int64_t{1} << 31) * static_cast<std::int64_t>(RecordSize), std::int64_t{1} << 40}) {
    TempDir dir;
    const std::string path = dir.File("user.bbs");
    WriteFile(path, "");
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
      GTEST_SKIP() << "the file system here cannot hold a sparse file of " << size << " bytes";
    const RunResult run = RunProgram(dir.path);
    const std::string count = std::to_string(size / static_cast<std::int64_t>(RecordSize));
    EXPECT_EQ(0, run.exitCode) << count;
    EXPECT_TRUE(HasLine(run.output, "Users found: " + count)) << run.output;
    const std::string log = ReadFile(dir.File("twin10ms.log"));
    EXPECT_NE(std::string::npos, log.find(" TWIN  Users found: " + count + "\r\n")) << count;
    EXPECT_NE(std::string::npos, log.find("\r\n# ")) << count;  // the large-base notice
    EXPECT_EQ(250 * 249, CountLines(log, "! ")) << count;
    EXPECT_NE(std::string::npos, log.find("the number of matches is: 62250\r\n")) << count;
    std::filesystem::remove(path);
  }
}

// The log or the base as a symbolic link: followed when this user (or root) made the link,
// refused with 5 when another account planted it, and nothing created or written then.
TEST(HostileSurroundings, LinksAreFollowedOnlyWhenThisUserOrRootOwnsThem) {
  TempDir dir;
  WriteUserBase(dir.File("real.bbs"), TwoUsersOfOneKey());
  const std::string base = ReadFile(dir.File("real.bbs"));
  std::filesystem::create_symlink("real.bbs", dir.File("user.bbs"));
  std::filesystem::create_directory(dir.File("logs"));
  std::filesystem::create_symlink("logs/real.log", dir.File("twin10ms.log"));  // dangling
  RunResult run = RunProgram(dir.path);
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(2, CountLines(ReadFile(dir.File("logs/real.log")), "! "));
  EXPECT_EQ(base, ReadFile(dir.File("real.bbs")));

  const int other = UnprivilegedUid();
  if (::geteuid() != 0 || other < 0)
    GTEST_SKIP() << "links owned by another account need root to make them here";
  struct Case {
    std::string planted;  // the name that becomes another account's link
    std::string target;
  } cases[] = {
      {"twin10ms.log", "victim"},          // a file someone else wants appended to
      {"twin10ms.log", "not-there-yet"},   // dangling: must not be created
      {"user.bbs", "real.bbs"},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteUserBase(d.File("real.bbs"), TwoUsersOfOneKey());
    WriteUserBase(d.File("user.bbs"), TwoUsersOfOneKey());
    WriteFile(d.File("victim"), "precious\n");
    std::filesystem::remove(d.File(c.planted));
    std::filesystem::create_symlink(c.target, d.File(c.planted));
    ASSERT_EQ(0, ::lchown(d.File(c.planted).c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)));
    run = RunProgram(d.path);
    EXPECT_EQ(5, run.exitCode) << c.planted << " -> " << c.target;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
    EXPECT_EQ("precious\n", ReadFile(d.File("victim")));
    EXPECT_FALSE(std::filesystem::exists(d.File("not-there-yet")));
    if (c.planted == "user.bbs") {
      EXPECT_FALSE(std::filesystem::exists(d.File("twin10ms.log")));
    }
  }
}

// The sysop's own links, which lead through a folder: a link met inside the path is followed
// like the last one, when this user (or root) made it; one that another account planted in a
// folder it can write is refused with 5, and nothing is created or written where it points.
TEST(HostileSurroundings, LinksInsideThePathAreFollowedOnlyWhenThisUserOrRootOwnsThem) {
  {
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    std::filesystem::create_directory(dir.File("real"));
    WriteUserBase(dir.File("data/real.bbs"), TwoUsersOfOneKey());
    std::filesystem::create_directory_symlink("data", dir.File("base"));
    std::filesystem::create_symlink("base/./real.bbs", dir.File("user.bbs"));
    std::filesystem::create_directory_symlink(dir.File("real"), dir.File("logs"));  // absolute
    std::filesystem::create_symlink("logs/../logs/twin.log", dir.File("twin10ms.log"));
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(2, CountLines(ReadFile(dir.File("real/twin.log")), "! "));
  }
  const int other = UnprivilegedUid();
  if (::geteuid() != 0 || other < 0)
    GTEST_SKIP() << "links owned by another account need root to make them here";
  struct Case {
    std::string link;    // the sysop's own link, through the folder "logs" or "data"
    std::string target;
    std::string folder;  // the folder that another account replaced by its link to "elsewhere"
  } cases[] = {
      {"twin10ms.log", "logs/twin.log", "logs"},
      {"twin10ms.log", "logs/deeper/twin.log", "logs"},
      {"user.bbs", "data/user.bbs", "data"},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteUserBase(d.File("user.bbs"), TwoUsersOfOneKey());
    std::filesystem::create_directories(d.File("elsewhere/deeper"));
    WriteUserBase(d.File("elsewhere/user.bbs"), TwoUsersOfOneKey());
    std::filesystem::remove(d.File(c.link));
    std::filesystem::create_symlink(c.target, d.File(c.link));
    std::filesystem::create_directory_symlink("elsewhere", d.File(c.folder));
    ASSERT_EQ(0, ::lchown(d.File(c.folder).c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)));
    const RunResult run = RunProgram(d.path);
    EXPECT_EQ(5, run.exitCode) << c.link << " -> " << c.target;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(d.File("elsewhere/twin.log"))) << c.target;
    EXPECT_FALSE(std::filesystem::exists(d.File("elsewhere/deeper/twin.log"))) << c.target;
  }
}

// Names that cannot be opened as a file: each gets the code that says why, not "Hardware failure".
TEST(HostileSurroundings, LinkLoopAndSocketAsUserBaseGetTheirCodes) {
  {
    TempDir dir;
    std::filesystem::create_symlink("user.bbs", dir.File("user.bbs"));
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(3, run.exitCode);
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 3: Path not found.")) << run.output;
  }
  {
    TempDir dir;
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = dir.File("user.bbs");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
    const RunResult run = RunProgram(dir.path);
    ::close(s);
    EXPECT_EQ(5, run.exitCode);
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
  }
}

// A link whose target has a component longer than a folder entry can be (255 bytes) names no
// file: 3, as the system says; one of 255 bytes is followed.
TEST(HostileSurroundings, LinkTargetsWithAComponentTooLongForAFolderArePathNotFound) {
  const std::string longest(255, 'n'), tooLong(256, 'n');
  const struct {
    const char* link;
    std::string target;
    int exitCode;
  } cases[] = {
      {"user.bbs", tooLong + "/real.bbs", 3},
      {"user.bbs", longest + "/real.bbs", 0},
      {"twin10ms.log", tooLong + "/twin.log", 3},
      {"twin10ms.log", longest + "/twin.log", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
    std::filesystem::create_directory(dir.File(longest));
    std::filesystem::rename(dir.File("user.bbs"), dir.File(longest + "/real.bbs"));
    if (std::string(c.link) != "user.bbs")
      std::filesystem::create_symlink(longest + "/real.bbs", dir.File("user.bbs"));
    std::filesystem::create_symlink(c.target, dir.File(c.link));
    const RunResult run = RunProgram(dir.path);
    const std::string label = std::string(c.link) + " -> " + std::to_string(c.target.find('/')) +
                              " bytes, then a name";
    EXPECT_EQ(c.exitCode, run.exitCode) << label << "\n" << run.output;
    if (c.exitCode == 3) {
      EXPECT_TRUE(HasLine(run.output, "TWIN Error: 3: Path not found.")) << label << run.output;
    }
  }
}

// In a folder that root owns and everyone may write to, a user's own links are followed for
// that user (as the kernel's protected links have it), the base's and the log's.
TEST(HostileSurroundings, AUsersOwnLinksInAFolderOfRootAreFollowedForThatUser) {
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  if (user.uid < 0) GTEST_SKIP() << "the tests do not run as root here";
  TempDir dir(user.tempBase);
  ASSERT_EQ(0, ::chmod(dir.path.c_str(), 0777));
  WriteUserBase(dir.File("real.bbs"), TwoUsersOfOneKey());
  // The base is opened for reading and writing, as its own system opens it: the user's own.
  ASSERT_EQ(0, ::chown(dir.File("real.bbs").c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(-1)));
  std::filesystem::create_symlink("real.bbs", dir.File("user.bbs"));
  std::filesystem::create_symlink("run.log", dir.File("twin10ms.log"));
  for (const char* link : {"user.bbs", "twin10ms.log"})
    ASSERT_EQ(0, ::lchown(dir.File(link).c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(-1)));
  RunOptions options;
  options.runAsUid = user.uid;
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(0, run.exitCode) << run.output << run.errors;
  EXPECT_TRUE(std::filesystem::exists(dir.File("run.log")));
}

// Links that root made, in a folder of the user's own, are followed for that user: the base's
// and the log's.
TEST(HostileSurroundings, RootsLinksAreFollowedForAUser) {
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  if (user.uid < 0) GTEST_SKIP() << "the tests do not run as root here";
  TempDir dir(user.tempBase);
  WriteUserBase(dir.File("real.bbs"), TwoUsersOfOneKey());
  std::filesystem::create_symlink("real.bbs", dir.File("user.bbs"));
  std::filesystem::create_symlink("run.log", dir.File("twin10ms.log"));
  for (const char* file : {".", "real.bbs"})
    ASSERT_EQ(0, ::chown(dir.File(file).c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(-1)));
  RunOptions options;
  options.runAsUid = user.uid;
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(0, run.exitCode) << run.output << run.errors;
  EXPECT_EQ(2, CountLines(ReadFile(dir.File("run.log")), "! "));
}

// A chain of links is followed as far as the system itself follows one, 40 links; a longer one
// is a loop of links.
TEST(HostileSurroundings, LinkChainsAreFollowedAsFarAsTheSystemFollowsThem) {
  for (const int links : {17, 40, 41}) {
    TempDir dir;
    WriteUserBase(dir.File("real.bbs"), TwoUsersOfOneKey());
    // user.bbs -> link2 -> ... -> link<links> -> real.bbs
    for (int k = 1; k <= links; ++k)
      std::filesystem::create_symlink(k == links ? "real.bbs" : "link" + std::to_string(k + 1),
                                      dir.File(k == 1 ? "user.bbs" : "link" + std::to_string(k)));
    const int fd = ::open(dir.File("user.bbs").c_str(), O_RDONLY);
    const bool systemFollows = fd >= 0;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(links <= 40, systemFollows) << links;
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(systemFollows ? 0 : 3, run.exitCode) << links << " links\n" << run.output;
    if (!systemFollows) {
      EXPECT_TRUE(HasLine(run.output, "TWIN Error: 3: Path not found.")) << run.output;
    }
  }
}

// Link targets that lead to no file: each run ends with the code of why, and nothing is
// created or written where they point.
TEST(HostileSurroundings, LinkTargetsThatLeadToNoFileGetTheirCodes) {
  // A target longer than a name may be (4096 bytes) once a link inside it is put in: "long" leads
  // to 4095 bytes, and "/twin.log" after it does not fit.
  const std::string longTarget = std::string(4094, 'n') + "/";
  const struct {
    const char* link;
    std::string target;
    int exitCode;
    const char* message;
  } cases[] = {
      {"user.bbs", "real.bbs/user.bbs", 3, "Path not found."},  // through a file, not a folder
      {"twin10ms.log", "real.bbs/twin.log", 3, "Path not found."},
      {"user.bbs", "missing/user.bbs", 2, "File not found."},  // a folder on the way missing
      {"twin10ms.log", "missing/twin.log", 2, "File not found."},
      {"user.bbs", "data/", 5, "File access denied."},  // a trailing slash names the folder
      {"twin10ms.log", "logs//", 5, "File access denied."},
      {"twin10ms.log", "long/twin.log", 3, "Path not found."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("real.bbs"), TwoUsersOfOneKey());
    const std::string base = ReadFile(dir.File("real.bbs"));
    std::filesystem::create_directory(dir.File("data"));
    std::filesystem::create_directory(dir.File("logs"));
    std::filesystem::create_symlink(longTarget, dir.File("long"));
    if (std::string(c.link) != "user.bbs")
      std::filesystem::create_symlink("real.bbs", dir.File("user.bbs"));
    std::filesystem::create_symlink(c.target, dir.File(c.link));
    const RunResult run = RunProgram(dir.path);
    const std::string label = std::string(c.link) + " -> " + c.target.substr(0, 40);
    EXPECT_EQ(c.exitCode, run.exitCode) << label << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: " + std::to_string(c.exitCode) + ": " + c.message))
        << label << "\n" << run.output;
    EXPECT_EQ(base, ReadFile(dir.File("real.bbs"))) << label;
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing"))) << label;
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("logs"))) << label;
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("data"))) << label;
  }
}

// A link in a folder below the current one, planted by another account: refused with 5 when
// that account does not own the folder, followed when it does (it could put anything there).
TEST(HostileSurroundings, ALinkInAFolderIsFollowedWhenTheFoldersOwnerMadeIt) {
  const int other = UnprivilegedUid();
  if (::geteuid() != 0 || other < 0)
    GTEST_SKIP() << "links owned by another account need root to make them here";
  for (const bool folderIsTheirs : {false, true}) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    WriteUserBase(dir.File("data/real.bbs"), TwoUsersOfOneKey());
    std::filesystem::create_symlink("real.bbs", dir.File("data/user.bbs"));
    std::filesystem::create_symlink("data/user.bbs", dir.File("user.bbs"));
    ASSERT_EQ(0, ::lchown(dir.File("data/user.bbs").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)));
    if (folderIsTheirs) {
      ASSERT_EQ(0, ::chown(dir.File("data").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)));
    }
    const RunResult run = RunProgram(dir.path);
    const std::string label = folderIsTheirs ? "their folder" : "root's folder";
    if (folderIsTheirs) {
      EXPECT_EQ(0, run.exitCode) << label << "\n" << run.output;
      EXPECT_EQ(2, CountLines(ReadFile(dir.File("twin10ms.log")), "! ")) << label;
    } else {
      EXPECT_EQ(5, run.exitCode) << label << "\n" << run.output;
      EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
      EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log"))) << label;
    }
  }
}

// The final screen written to a device that refuses it: the run ends with 101 (said on stderr,
// the output being what failed), and the log is complete.
TEST(HostileSurroundings, LostFinalScreenIsDiskWriteError) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  RunOptions options;
  options.stdoutPath = "/dev/full";
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(101, run.exitCode);
  EXPECT_EQ("TWIN Error: 101: Disk write error.\n", run.errors);
  const std::string log = ReadFile(dir.File("twin10ms.log"));
  EXPECT_EQ(2, CountLines(log, "! "));
  EXPECT_TRUE(log.ends_with("-------\r\n\r\n")) << log;
}

}  // namespace
}  // namespace twin::testing
