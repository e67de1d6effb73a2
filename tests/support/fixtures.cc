/*
 * Gives the tests scratch directories, user base files and a way to run the program with its
 * output on pipes instead of a terminal. A test makes a TempDir, writes records into it and passes
 * its path to RunProgram, which forks, prepares the child as RunOptions asks, and collects both
 * streams and how the child ended. A pipe or fork that fails throws, while a failed step in the
 * child shows as an exit code.
 */
#include "support/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace twin::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/twin-test-XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so it needs a writable copy that ends in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = buffer.data();
  ::chmod(path.c_str(), 0755);  // reachable by an unprivileged test user
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made files read-only; make everything writable so it can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a link to its target, which may lie outside this directory, so
    // links are left alone.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

// The old directory is saved before the change; if the change throws, the destructor does not run
// and the process is still where it was.
ScopedCwd::ScopedCwd(const std::string& dir) : previous(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

// Builds a 460-byte record: the name in bytes 0 to 35, the phone in 93 to 107, 0xEE elsewhere.
// Each field is cut or padded with NULs to its width, so "A" gives one letter and 35 NULs, while a
// name of 36 bytes or more has no NUL after it.
std::string MakeRecord(const UserRow& row) {
  std::string record(460, '\xEE');
  std::string name = row.name.substr(0, 36);
  std::string phone = row.phone.substr(0, 15);
  name.resize(36, '\0');
  phone.resize(15, '\0');
  record.replace(0, 36, name);
  record.replace(93, 15, phone);
  return record;
}

void WriteUserBase(const std::string& path, const std::vector<UserRow>& rows, std::size_t tail) {
  std::string bytes;
  for (const UserRow& row : rows) bytes += MakeRecord(row);
  // A tail of 0 adds nothing; a tail of 100 ends the file in the first 100 bytes of a record.
  bytes += MakeRecord({"PARTIAL", "1234567"}).substr(0, tail);
  WriteFile(path, bytes);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// Waits on both pipes at once, because a child blocked on one full pipe would never get to close
// the other. It closes each descriptor at its end of file; an outFd of -1 counts as closed from
// the start.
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
        // poll passes over negative descriptors, so the loop goes on with the other pipe alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

RunResult RunProgram(const std::string& dir, const RunOptions& options) {
  std::string program = options.program.empty() ? std::string(TWIN_BINARY) : options.program;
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
    for (int fd : {devnull, out[0], out[1], err[0], err[1]}) ::close(fd);
    ::close_range(3, ~0u, 0);  // nothing the test runner inherited: the program starts with 0-2
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (options.outputReaderGone) ::signal(SIGPIPE, SIG_DFL);  // as a shell's pipeline starts it
    ::unsetenv("TERM");
    ::unsetenv("NO_COLOR");
    for (const std::string& entry : options.env) ::putenv(const_cast<char*>(entry.c_str()));
    if (options.runAsUid >= 0) {
      passwd* pw = ::getpwuid(static_cast<uid_t>(options.runAsUid));
      // The group is changed first, since after setuid the process may no longer have the right to
      // do it.
      if (pw == nullptr || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(121);
    }
    if (options.fileSizeLimit >= 0) {
      const rlim_t bytes = static_cast<rlim_t>(options.fileSizeLimit);
      const struct rlimit limit = {bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (options.openFileLimit >= 0) {
      // Lowered inside the program, after the dynamic loader has opened its libraries.
      static std::string limit;
      limit = std::to_string(options.openFileLimit);
      ::setenv("TWIN_TEST_NOFILE", limit.c_str(), 1);
      ::setenv("LD_PRELOAD", TWIN_LOW_FD_LIBRARY, 1);
      // The leak checker needs handles of its own at exit, which the limit leaves none of.
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread actor;
  // The callback runs beside the drain, so the child's output keeps flowing while it acts. It is
  // joined before waitpid reaps the child, so the pid it holds cannot pass to another process
  // meanwhile.
  if (options.whileRunning) actor = std::thread(options.whileRunning, static_cast<int>(pid));
  RunResult result;
  DrainPipes(out[0], err[0], result);
  if (actor.joinable()) actor.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only one of the two is set; the other keeps the value RunResult starts with.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Gives -1 when the system has no such user, which RunProgram would take as no change of user.
int UnprivilegedUid() {
  passwd* pw = ::getpwnam("nobody");
  return pw ? static_cast<int>(pw->pw_uid) : -1;
}

}  // namespace twin::testing
