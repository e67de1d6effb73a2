// Real faults of the run log and the user base, met by the built program: each run ends with its
// code and its message as the last line of the final screen, the log holds whole lines only (or
// is left exactly as it was), and "user.bbs" is never written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "testkit/text_lines.h"
#include "userbase/user_base.h"

namespace twin::testing {
namespace {

constexpr const char* LogName = "twin10ms.log";

// The final screen, printed at the end in plain mode, holds the message as a line of its own.
void ExpectMessage(const RunResult& run, int code, const std::string& message) {
  EXPECT_EQ(code, run.exitCode) << run.output;
  const std::string line = "\nTWIN Error: " + std::to_string(code) + ": " + message + "\n";
  EXPECT_NE(std::string::npos, ("\n" + run.output).find(line)) << run.output;
  EXPECT_EQ("", run.errors);
}

bool HasFoundLine(const std::string& log) {
  return log.find(" TWIN  Scan finished, the number of matches is: ") != std::string::npos;
}

TEST(Faults, ReadOnlyLogIsAccessDeniedAndStaysAsItWas) {
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  TempDir dir(user.tempBase);
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  ::chmod(dir.File("user.bbs").c_str(), 0666);  // the program may open the base for writing
  const std::string base = ReadFile(dir.File("user.bbs"));
  const std::string oldLog = "\r\nan earlier run\r\n";
  WriteFile(dir.File(LogName), oldLog);
  ::chmod(dir.File(LogName).c_str(), 0444);
  RunOptions options;
  options.runAsUid = user.uid;

  RunResult run = RunProgram(dir.path, options);
  ExpectMessage(run, 5, "File access denied.");
  EXPECT_EQ(oldLog, ReadFile(dir.File(LogName)));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));

  // The same user may append to the log once it is writable: the refusal was the log's.
  ::chmod(dir.File(LogName).c_str(), 0666);
  RunResult again = RunProgram(dir.path, options);
  EXPECT_EQ(0, again.exitCode) << again.output;
  EXPECT_TRUE(ReadFile(dir.File(LogName)).starts_with(oldLog + "\r\n"));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

TEST(Faults, LogThatIsADirectoryIsAccessDenied) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  const std::string base = ReadFile(dir.File("user.bbs"));
  std::filesystem::create_directory(dir.File(LogName));

  RunResult run = RunProgram(dir.path);
  ExpectMessage(run, 5, "File access denied.");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File(LogName)));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

TEST(Faults, LogOnAFullDeviceIsDiskWriteErrorAtTheFirstWrite) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  const std::string base = ReadFile(dir.File("user.bbs"));
  std::filesystem::create_symlink("/dev/full", dir.File(LogName));

  RunResult run = RunProgram(dir.path);
  ExpectMessage(run, 101, "Disk write error.");
  // The header's first line already failed: nothing of the count or the scan came after it.
  EXPECT_EQ(std::string::npos, run.output.find("Users found:")) << run.output;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File(LogName)));
  EXPECT_EQ("/dev/full", std::filesystem::read_symlink(dir.File(LogName)).string());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{LogName, "user.bbs"}), names);
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

TEST(Faults, UserBaseShortenedDuringTheScanIsDiskReadError) {
  constexpr std::size_t KeptRecords = 10;
  // The program stops itself right after it wrote its first match line to the log; the base is
  // cut meanwhile, and the program goes on: its next read past the cut comes up short.
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  const std::string base = ReadFile(dir.File("user.bbs"));
  bool stopped = false, cut = false;
  RunOptions options;
  options.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
                 "TWIN_TEST_RAISE=write:! 1 " + std::to_string(SIGSTOP),
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  options.whileRunning = [&](int pid) {
    siginfo_t info = {};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
    stopped = info.si_code == CLD_STOPPED;
    cut = stopped && ::truncate(dir.File("user.bbs").c_str(), KeptRecords * RecordSize) == 0;
    ::kill(pid, SIGCONT);
  };

  RunResult run = RunProgram(dir.path, options);
  ASSERT_TRUE(stopped) << "the program never wrote a match line\n" << run.output;
  ASSERT_TRUE(cut) << "the base could not be cut";
  ExpectMessage(run, 100, "Disk read error.");
  const std::string log = ReadFile(dir.File(LogName));
  EXPECT_EQ(std::string::npos, TornLineAt(log)) << log.substr(log.size() - std::min<std::size_t>(log.size(), 120));
  EXPECT_NE(std::string::npos, log.find("\r\n! "));
  EXPECT_FALSE(HasFoundLine(log));  // the run ended in the scan: no found, end or footer line
  EXPECT_EQ(base.substr(0, KeptRecords * RecordSize), ReadFile(dir.File("user.bbs")));
}

// Mounts a tmpfs of `bytes` at `path` for the scope; `error` says why it could not.
struct ScopedTmpfs {
  ScopedTmpfs(const std::string& where, std::size_t bytes) : path(where) {
    std::filesystem::create_directory(path);
    const std::string size = "size=" + std::to_string(bytes);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
    if (!mounted) error = std::strerror(errno);
  }
  ~ScopedTmpfs() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  std::string path, error;
  bool mounted = false;
};

TEST(Faults, DiskThatFillsDuringTheScanIsDiskWriteErrorWithNoTornLine) {
  TempDir dir;
  const std::vector<UserRow> rows = OneKeyUsers();
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t baseSize = rows.size() * RecordSize;
  // The base's pages, and three more for the log: some hundred match lines of 62,250.
  ScopedTmpfs disk(dir.File("disk"), (baseSize + page - 1) / page * page + 3 * page);
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error;
  WriteUserBase(disk.path + "/user.bbs", rows);
  const std::string base = ReadFile(disk.path + "/user.bbs");

  RunResult run = RunProgram(disk.path);
  ExpectMessage(run, 101, "Disk write error.");
  const std::string log = ReadFile(disk.path + "/" + LogName);
  EXPECT_EQ(std::string::npos, TornLineAt(log)) << log.substr(log.size() - std::min<std::size_t>(log.size(), 120));
  EXPECT_NE(std::string::npos, log.find("\r\n! "));
  EXPECT_FALSE(HasFoundLine(log));
  // The last line that reached the disk is a whole match line.
  const std::size_t last = log.rfind("\r\n", log.size() - 3) + 2;
  EXPECT_TRUE(log.compare(last, 2, "! ") == 0 && log.ends_with("(123-4567)\r\n"))
      << log.substr(last);
  EXPECT_EQ(base, ReadFile(disk.path + "/user.bbs"));
}

TEST(Faults, ReadOnlyFileSystemIsWriteProtectedAtTheFirstOpen) {
  TempDir dir;
  ScopedTmpfs disk(dir.File("disk"), 1 << 20);
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error;
  WriteUserBase(disk.path + "/user.bbs", {{"A", "1234567"}, {"B", "123-4567"}});
  const std::string base = ReadFile(disk.path + "/user.bbs");
  ASSERT_EQ(0, ::mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
      << std::strerror(errno);

  // The base is opened for reading and writing, which a read-only disk refuses at once.
  RunResult run = RunProgram(disk.path);
  ExpectMessage(run, 150, "Disk is write-protected.");
  EXPECT_FALSE(std::filesystem::exists(disk.path + "/" + LogName));
  EXPECT_EQ(base, ReadFile(disk.path + "/user.bbs"));
}

}  // namespace
}  // namespace twin::testing
