// The program as an interactive shell's job on a pseudo-terminal: started in the background it
// waits for the terminal without changing it, and any ending signal ends it there (`kill %1`, a
// `timeout` that runs it outside the foreground); stopped in the middle of a blocked screen write
// and continued in the background, it writes nothing to the terminal until it is brought back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// bash on a fresh pseudo-terminal of 80x25, as a user's interactive shell with job control.
// The shell itself runs with TERM=dumb, so that its line editor sends no escape sequence: every
// escape sequence on the terminal is the program's.
struct Shell {
  explicit Shell(const std::string& dir) {
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      DefaultSignals();
      if (chdir(dir.c_str()) != 0) _exit(126);
      const std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
      char* const argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"),
                            const_cast<char*>("--noprofile"), const_cast<char*>("-i"), nullptr};
      char* const envp[] = {const_cast<char*>(path.c_str()), const_cast<char*>("TERM=dumb"),
                            const_cast<char*>("PS1=$ "), const_cast<char*>("LANG=C.UTF-8"), nullptr};
      execve("/bin/bash", argv, envp);
      _exit(127);
    }
    if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Shell() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      close(master);  // hangs up whatever still holds the terminal
      waitpid(pid, nullptr, 0);
    }
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void Type(const std::string& text) { (void)!write(master, text.data(), text.size()); }

  // Reads until `done` says so of everything read; false when it has not after a generous
  // while (then the test fails rather than hangs).
  bool ReadUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      struct pollfd p = {master, POLLIN, 0};
      poll(&p, 1, 20);
    }
    return true;
  }
  bool ReadUntil(const std::string& text) {
    return ReadUntil([&] { return output.find(text) != std::string::npos; });
  }
  // Types `command` and reads until `marker` comes back after the echo of the line.
  bool Run(const std::string& command, const std::string& marker, int seconds = 60) {
    const std::size_t from = output.size();
    Type(command + "\n");
    return ReadUntil([&] {
      const std::size_t echoed = output.find('\n', from);
      return echoed != std::string::npos && output.find(marker, echoed) != std::string::npos;
    }, seconds);
  }

  int master = -1;
  pid_t pid = -1;
  std::string output;
};

std::string Twin() { return std::string("env TERM=xterm-256color ") + TWIN_BINARY; }

constexpr const char* SameModes =
    "stty -g >modes.after; cmp -s modes.before modes.after && echo ==\"\"cmp:same || echo ==\"\"cmp:changed";

TEST(ShellJobs, StartedInTheBackgroundItEndsByAnyEndingSignalWithTheTerminalUntouched) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  ASSERT_TRUE(shell.Run("stty -g >modes.before; echo ==\"\"ready", "==ready"));

  // It waits asleep, not stopped, so that a break can end it too (the next test).
  const std::size_t from = shell.output.size();
  ASSERT_TRUE(shell.Run(Twin() + " & p=$!; sleep 0.3; jobs; echo ==\"\"started", "==started"));
  EXPECT_NE(std::string::npos, shell.output.find("Running", from)) << shell.output;
  ASSERT_TRUE(shell.Run("kill %1; while kill -0 $p 2>/dev/null; do sleep 0.05; done; echo ==\"\"gone",
                        "==gone")) << shell.output;
  ASSERT_TRUE(shell.Run("jobs; echo ==\"\"listed", "==listed"));
  EXPECT_NE(std::string::npos, shell.output.find("Terminated", from)) << shell.output;
  ASSERT_TRUE(shell.Run(SameModes, "==cmp:")) << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("==cmp:same", from)) << shell.output;
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from)) << "the terminal was drawn on";

  // timeout runs the program in a process group of its own, outside the terminal's foreground.
  ASSERT_TRUE(shell.Run("sh -c 'timeout 2 " + Twin() + "; echo ==\"\"timeout $?'", "==timeout "))
      << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("==timeout 124", from)) << shell.output;
  ASSERT_TRUE(shell.Run(SameModes, "==cmp:")) << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("==cmp:same", from)) << shell.output;
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from)) << "the terminal was drawn on";

  // Brought to the foreground, the run goes on as a foreground run does.
  ASSERT_TRUE(shell.Run(Twin() + " & sleep 0.3; fg; echo \"==\"\"fg $?\"", "==fg ")) << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("==fg 0", from)) << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("Users found:", from));
}

pid_t ProgramPid(const std::string& dir) {
  const std::string text = ReadFile(dir + "/twin.pid");
  return text.empty() ? -1 : std::stoi(text);
}

/// The end of what the terminal showed from `from` on, for a failure's message.
std::string Tail(const std::string& output, std::size_t from) {
  return output.substr(std::max(from, output.size() > 2000 ? output.size() - 2000 : 0));
}

/// Whether `pid` runs the program and sleeps in a system call.
bool WaitsAsTwin(pid_t pid) {
  return pid > 0 && ReadFile("/proc/" + std::to_string(pid) + "/comm") == "twin\n" &&
         ProcessSleeps(pid);
}

TEST(ShellJobs, StoppedInABlockedScreenWriteAndContinuedInTheBackgroundItWritesNothing) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog log(dir.File("twin10ms.log"));
  ASSERT_TRUE(log.Ready());
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  // The program starts once output is stopped (Ctrl-S): its first screen write waits in the
  // kernel.
  shell.Type("sh -c 'echo $$ >twin.pid; read go; exec " + Twin() + "'\n");
  ASSERT_TRUE(shell.ReadUntil([&] { return ProgramPid(dir.path) > 0; }));
  shell.Type("\x13go\n");
  ASSERT_TRUE(shell.ReadUntil([&] { return WaitsAsTwin(ProgramPid(dir.path)); }));
  shell.Type("\x1a");  // Ctrl-Z while that write waits
  ASSERT_TRUE(shell.ReadUntil([&] { return ProcessState(ProgramPid(dir.path)) == 'T'; }));
  shell.Type("\x11");  // output on again: the shell reports the stop
  ASSERT_TRUE(shell.ReadUntil("Stopped")) << shell.output;
  ASSERT_TRUE(shell.Run("echo ==\"\"mark", "==mark"));
  const std::size_t from = shell.output.size();
  // Continued in the background, the program runs until its log is full.
  shell.Type("bg\n");
  ASSERT_TRUE(shell.ReadUntil([&] { return log.Full() && ProcessSleeps(ProgramPid(dir.path)); }));
  ASSERT_TRUE(shell.Run("echo ==\"\"mark", "==mark"));
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from))
      << "written in the background:\n" << shell.output.substr(from);
  // In the foreground again it draws its whole screen and ends as usual.
  const std::size_t before = shell.output.size();
  shell.Type("fg; echo \"==\"\"ended $?\"\n");
  ASSERT_TRUE(shell.ReadUntil([&] { return tcgetpgrp(shell.master) == ProgramPid(dir.path); }));
  log.Release();
  ASSERT_TRUE(shell.ReadUntil([&] {
    const std::size_t echoed = shell.output.find('\n', before);
    return echoed != std::string::npos && shell.output.find("==ended ", echoed) != std::string::npos;
  })) << shell.output.substr(before);
  EXPECT_NE(std::string::npos, shell.output.find("==ended 0", before)) << shell.output.substr(before);
  EXPECT_NE(std::string::npos, shell.output.find("Users found:", before));
}

TEST(ShellJobs, ABreakSentToARunOutsideTheForegroundEndsItWithTheTerminalUntouched) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  ASSERT_TRUE(shell.Run("stty -g >modes.before; echo ==\"\"ready", "==ready"));
  const std::size_t from = shell.output.size();

  // timeout runs it in a group of its own, where it waits for the terminal; the break it sends
  // then ends it.
  ASSERT_TRUE(shell.Run("sh -c 'timeout -s INT 2 " + Twin() + "; echo ==\"\"timeout $?'",
                        "==timeout ", 20))
      << Tail(shell.output, from);
  EXPECT_NE(std::string::npos, shell.output.find("==timeout 124", from)) << Tail(shell.output, from);

  // Started in the background, it waits for the terminal there: a break ends the job.
  ASSERT_TRUE(shell.Run(Twin() + " & p=$!; echo $p >twin.pid; echo ==\"\"started", "==started"));
  ASSERT_TRUE(shell.ReadUntil([&] { return WaitsAsTwin(ProgramPid(dir.path)); }));
  ASSERT_TRUE(shell.Run("kill -INT %1; wait $p; echo ==\"\"status $?", "==status", 20));
  EXPECT_NE(std::string::npos, shell.output.find("==status 255", from)) << Tail(shell.output, from);

  ASSERT_TRUE(shell.Run(SameModes, "==cmp:")) << Tail(shell.output, from);
  EXPECT_NE(std::string::npos, shell.output.find("==cmp:same", from)) << Tail(shell.output, from);
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from)) << "the terminal was drawn on";
}

TEST(ShellJobs, ABreakSentToARunContinuedInTheBackgroundEndsItWith255) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog log(dir.File("twin10ms.log"));
  ASSERT_TRUE(log.Ready());
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  shell.Type("sh -c 'echo $$ >twin.pid; exec " + Twin() + "'\n");
  ASSERT_TRUE(shell.ReadUntil([&] { return log.Full() && WaitsAsTwin(ProgramPid(dir.path)); }));
  shell.Type("\x1a");  // Ctrl-Z while its log write waits
  ASSERT_TRUE(shell.ReadUntil("Stopped")) << shell.output;
  ASSERT_TRUE(shell.Run("p=$(cat twin.pid); bg; echo ==\"\"continued", "==continued"));
  const std::size_t from = shell.output.size();
  ASSERT_TRUE(shell.Run("kill -INT %1; wait $p; echo ==\"\"ended $?", "==ended ", 20))
      << Tail(shell.output, from);
  EXPECT_NE(std::string::npos, shell.output.find("==ended 255", from)) << Tail(shell.output, from);
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from))
      << "written in the background:\n" << Tail(shell.output, from);
  EXPECT_EQ(std::string::npos, shell.output.find("^C", from)) << Tail(shell.output, from);
}

// setsid runs the program in a session of its own: the shell's terminal is not the run's. The
// shell's line editor puts its own modes in force at each prompt and the ones it found back
// when a command starts; a run that took the terminal at a prompt and gave it back during a
// command would leave the editor's modes (echo off) to that command.
TEST(ShellJobs, ATerminalOfAnotherSessionKeepsItsModesAndGetsThePlainFinalScreen) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog log(dir.File("twin10ms.log"));
  ASSERT_TRUE(log.Ready());
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  ASSERT_TRUE(shell.Run("stty -g >modes.before; echo ==\"\"ready", "==ready"));
  const std::size_t from = shell.output.size();
  ASSERT_TRUE(shell.Run("setsid sh -c 'echo $$ >twin.pid; while [ ! -e go ]; do sleep 0.02; done; "
                        "exec " + Twin() + "'", "$ "));
  WriteFile(dir.File("go"), "");  // the run starts while the shell waits at its prompt
  ASSERT_TRUE(shell.ReadUntil([&] { return log.Full() && WaitsAsTwin(ProgramPid(dir.path)); }));
  ASSERT_TRUE(shell.Run("p=$(cat twin.pid); echo ==\"\"waiting; "
                        "while kill -0 $p 2>/dev/null; do sleep 0.02; done; " + std::string(SameModes),
                        "==waiting"));
  log.Release();  // the run ends while that command runs
  ASSERT_TRUE(shell.ReadUntil("==cmp:")) << Tail(shell.output, from);
  EXPECT_NE(std::string::npos, shell.output.find("==cmp:same", from)) << Tail(shell.output, from);
  EXPECT_EQ(std::string::npos, shell.output.find('\x1b', from)) << Tail(shell.output, from);
  EXPECT_NE(std::string::npos, shell.output.find("Users found: 250", from))
      << Tail(shell.output, from);
}

// Started in the background, the run waits to be in the foreground before it takes the
// terminal; a terminal narrowed meanwhile (no resize signal reaches a background job) is drawn at
// the width it has once the run goes on, every row cut at its edge.
TEST(ShellJobs, ATerminalNarrowedWhileTheRunWaitsInTheBackgroundIsDrawnAtItsNewWidth) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  Shell shell(dir.path);
  ASSERT_GT(shell.pid, 0);
  ASSERT_TRUE(shell.ReadUntil("$ "));
  const std::size_t from = shell.output.size();
  ASSERT_TRUE(shell.Run(Twin() + " & sleep 0.3; stty cols 60; fg; echo \"==\"\"fg $?\"", "==fg "))
      << shell.output;
  EXPECT_NE(std::string::npos, shell.output.find("==fg 0", from)) << Tail(shell.output, from);
  Emulator term(60, 25);
  term.Feed(shell.output.substr(from));
  const TermSnapshot t = term.Snapshot();
  EXPECT_EQ("Each user sharing a phone with another is shown and logged:", t.Row(22));
  EXPECT_EQ(std::string(42, ' ') + "One phone, one use", t.Row(23));
}

}  // namespace
}  // namespace twin::testing
