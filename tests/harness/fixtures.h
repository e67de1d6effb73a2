#pragma once
// Helpers shared by the tests: a scratch folder, a run of the built program with stdout on a pipe,
// and (from the shared test kit) user bases built from rows and whole files.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "harness/unprivileged.h"
#include "testkit/user_records.h"
#include "texts/version.h"

namespace twin::testing {

/// Whether the tests and the program are built with AddressSanitizer: its runtime needs /proc
/// and address space, and its allocator cannot be replaced by a preload.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
inline constexpr bool AddressSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool AddressSanitized = false;
#endif

/// The banner's title row and the log header's first line, with the build's version.
inline const std::string TitleRow = "TWIN Checker " + VersionText() + " by the TWIN team";
inline const std::string HeaderTitle = "TWIN Checker " + VersionText() + " - duplicate phones.";

/// A fresh folder under $TMPDIR (or /tmp), or under `base` when it is not empty, removed with
/// everything in it at scope end.
struct TempDir {
  TempDir() : TempDir(std::string()) {}
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

/// Makes `dir` the current folder until scope end (the rooms work on the current folder).
struct ScopedCwd {
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

  std::string previous;
};

struct RunResult {
  int exitCode = -1;    ///< the process's exit code, or -1 when a signal ended it
  int signal = 0;       ///< the ending signal, or 0
  std::string output;   ///< everything written to stdout
  std::string errors;   ///< everything written to stderr
};

struct RunOptions {
  std::vector<std::string> env;  ///< extra NAME=value entries; TERM and NO_COLOR are cleared
  long openFileLimit = -1;       ///< the program's RLIMIT_NOFILE, when >= 0
  /// Setuid to this uid (and its gid) before exec, when >= 0. The program and the libraries that
  /// LD_PRELOAD names are run from copies under SharedTempBase(), where that user reaches them.
  int runAsUid = -1;
  /// With runAsUid, when >= 0: this primary group and the supplementary runInGroups instead of
  /// the user's own, so that the uid needs no account on this machine.
  int runAsGid = -1;
  std::vector<unsigned> runInGroups;
  long fileSizeLimit = -1;       ///< the program's RLIMIT_FSIZE in bytes, when >= 0
  long addressSpaceLimit = -1;   ///< the program's RLIMIT_AS in bytes, when >= 0
  bool outputReaderGone = false; ///< stdout's reader closes its end before the program starts
  std::string program;           ///< defaults to the built program
  std::vector<std::string> args; ///< the arguments after the program's name
  std::string stdoutPath;        ///< a file opened for writing as stdout instead of the pipe
  std::string stderrPath;        ///< the same for stderr (RunResult::errors stays empty)
  std::vector<int> closed;       ///< standard descriptors (0-2) the program starts without
  /// Called on a thread of its own with the program's pid while it runs (to act on the running
  /// program); RunProgram waits for it to return before it reaps the program.
  std::function<void(int pid)> whileRunning;
};

/// Runs the program in `dir` with stdin from /dev/null and stdout and stderr on pipes.
/// RunResult::output stays empty when the reader of stdout is gone.
RunResult RunProgram(const std::string& dir, const RunOptions& options = {});

/// In a child about to start a program: every signal at its default action and none blocked, as
/// a shell starts a foreground job, whatever the test runner inherited (nohup, a script's `&`).
/// Async-signal-safe, for use between fork and exec.
void DefaultSignals();

/// Whether process `pid` sleeps in a system call (state S in /proc/<pid>/stat).
bool ProcessSleeps(int pid);

/// The state letter of process `pid` in /proc/<pid>/stat ('Z' once it has ended and is not yet
/// reaped), or '\0' when it is gone.
char ProcessState(int pid);

/// A FIFO made at `path` whose pipe is already full: `reader` is its read end (non-blocking,
/// taking nothing until read), `filler` the write end that filled it, `filled` the bytes that
/// wait in it. Both ends are -1 when it could not be made.
struct FullPipe {
  int reader = -1;
  int filler = -1;
  std::size_t filled = 0;
};
FullPipe MakeFullPipe(const std::string& path);

}  // namespace twin::testing
