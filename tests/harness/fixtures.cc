#include "harness/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "userbase/user_base.h"

namespace twin::testing {

TempDir::TempDir(const std::string& base) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = !base.empty() ? base : tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string pattern = parent + "/twin-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = buffer.data();
  ::chmod(path.c_str(), 0755);  // reachable by an unprivileged test user, when its base is
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made files read-only; make everything writable so it can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

ScopedCwd::ScopedCwd(const std::string& dir) : previous(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

namespace {

void DrainPipes(int outFd, int errFd, RunResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = outFd < 0 ? 1 : 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.output : result.errors).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// A copy of `file` in `stage`, with the same mode bits; its path.
std::string StageFile(const TempDir& stage, const std::string& file) {
  namespace fs = std::filesystem;
  std::string copy = stage.File(fs::path(file).filename().string());
  fs::copy_file(file, copy);  // throws should two files of one name be staged
  fs::permissions(copy, fs::status(file).permissions());
  return copy;
}

// The LD_PRELOAD value `list` with each library in it replaced by a copy in `stage`.
std::string StagePreloads(const TempDir& stage, const std::string& list) {
  std::string staged;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find_first_of(": ", at);
    if (end == std::string::npos) end = list.size();
    if (end > at) {
      if (!staged.empty()) staged += ':';
      staged += StageFile(stage, list.substr(at, end - at));
    }
    at = end + 1;
  }
  return staged;
}

}  // namespace

RunResult RunProgram(const std::string& dir, const RunOptions& options) {
  std::string program = options.program.empty() ? std::string(TWIN_BINARY) : options.program;
  std::vector<std::string> env = options.env;
  std::string lowFdLibrary = TWIN_LOW_FD_LIBRARY;
  // Another user may not reach the build tree (a checkout under a private folder): that run
  // takes the program and its preloaded libraries from copies where every user can.
  std::unique_ptr<TempDir> stage;
  if (options.runAsUid >= 0) {
    const std::string base = SharedTempBase();
    if (base.empty()) throw std::runtime_error("no temporary folder that every user can reach");
    stage = std::make_unique<TempDir>(base);
    program = StageFile(*stage, program);
    for (std::string& entry : env)
      if (entry.starts_with("LD_PRELOAD=")) entry = "LD_PRELOAD=" + StagePreloads(*stage, entry.substr(11));
    if (options.openFileLimit >= 0) lowFdLibrary = StageFile(*stage, lowFdLibrary);
  }
  std::vector<char*> argv = {program.data()};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  if (options.outputReaderGone) {  // before the fork, so that no process holds a reader
    ::close(out[0]);
    out[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!options.stdoutPath.empty()) {
      const int file = ::open(options.stdoutPath.c_str(), O_WRONLY);
      if (file < 0 || ::dup2(file, 1) < 0) ::_exit(122);
      ::close(file);
    }
    if (!options.stderrPath.empty()) {
      const int file = ::open(options.stderrPath.c_str(), O_WRONLY);
      if (file < 0 || ::dup2(file, 2) < 0) ::_exit(122);
      ::close(file);
    }
    for (int fd : {devnull, out[0], out[1], err[0], err[1]}) ::close(fd);
    ::close_range(3, ~0u, 0);  // nothing the test runner inherited: the program starts with 0-2
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    DefaultSignals();
    ::unsetenv("TERM");
    ::unsetenv("NO_COLOR");
    for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    // Under the faketime wrapper (reprotest's time variation) this names the wrapper's semaphore,
    // which only its own user may open: libfaketime in a run as another user would end that run
    // before the program starts. Without it, that run's libfaketime keeps a clock of its own.
    if (options.runAsUid >= 0) ::unsetenv("FAKETIME_SHARED");
    if (options.runAsGid >= 0 ? !BecomeUser(options.runAsUid, options.runAsGid, options.runInGroups)
                              : !BecomeUser(options.runAsUid))
      ::_exit(121);
    if (options.fileSizeLimit >= 0) {
      const rlim_t bytes = static_cast<rlim_t>(options.fileSizeLimit);
      const struct rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (options.addressSpaceLimit >= 0) {
      const rlim_t bytes = static_cast<rlim_t>(options.addressSpaceLimit);
      const struct rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(122);
    }
    if (options.openFileLimit >= 0) {
      // Lowered inside the program, after the dynamic loader has opened its libraries.
      static std::string limit;
      limit = std::to_string(options.openFileLimit);
      ::setenv("TWIN_TEST_NOFILE", limit.c_str(), 1);
      ::setenv("LD_PRELOAD", lowFdLibrary.c_str(), 1);
      // The leak checker needs handles of its own at exit, which the limit leaves none of.
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    }
    for (int fd : options.closed) ::close(fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread actor;
  if (options.whileRunning) actor = std::thread(options.whileRunning, static_cast<int>(pid));
  RunResult result;
  DrainPipes(out[0], err[0], result);
  if (actor.joinable()) actor.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

char ProcessState(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');  // the command name may hold blanks
  return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '\0';
}

bool ProcessSleeps(int pid) { return ProcessState(pid) == 'S'; }

FullPipe MakeFullPipe(const std::string& path) {
  FullPipe pipe;
  if (::mkfifo(path.c_str(), 0600) != 0) return pipe;
  pipe.reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  pipe.filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipe.reader < 0 || pipe.filler < 0) return FullPipe{};
  const std::string page(4096, 'x');
  for (ssize_t n; (n = ::write(pipe.filler, page.data(), page.size())) > 0;)
    pipe.filled += static_cast<std::size_t>(n);
  if (errno != EAGAIN) return FullPipe{};
  return pipe;
}

}  // namespace twin::testing
