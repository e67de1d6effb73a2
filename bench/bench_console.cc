// The console under the scan's worst case on a pseudo-terminal drained by a reader: 250 passes,
// each a spinner step and 249 match reports (ReportMatch: the report line of eleven coloured
// items and a line break scrolling the rows 10-20 area, then its log line in a scratch log),
// with an update before every record read and every log line, as the run makes them. Prints the
// bytes sent per report line and the time from start to the last byte read.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "runlog/run_log.h"
#include "scan/report.h"
#include "testkit/scratch_log.h"
#include "testkit/single_report.h"
#include "texts/version.h"

namespace {

constexpr int Passes = 250;
constexpr int ReportsPerPass = 249;

}  // namespace

// Runs the drive with the terminal brought up to date before every record read and match line
// ("line": one update per report line, the strictest the console allows), or as the run does it
// ("frame": those updates once a frame). With no argument, runs both, each in its own process,
// since a console starts once per process.
int main(int argc, char** argv) {
  if (argc < 2) {
    for (const char* mode : {"line", "frame"}) {
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        execl(argv[0], argv[0], mode, static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      waitpid(pid, &status, 0);
    }
    return 0;
  }
  const bool perLine = std::string_view(argv[1]) == "line";
  auto sync = perLine ? twin::SyncConsole : twin::SyncConsoleAfterFrame;
  int master = -1, slave = -1;
  struct winsize size = {};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("bench_console: openpty");
    return 1;
  }
  const int terminalOut = dup(STDOUT_FILENO);
  setenv("TERM", "xterm-256color", 1);
  unsetenv("NO_COLOR");

  long long bytes = 0;
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) bytes += n;
      else if (n < 0 && errno == EINTR) continue;
      else break;  // EIO: every writer has closed the terminal
    }
  });

  twin::RunLog log;
  if (!twin::testing::OpenScratchRunLog(log)) {
    std::perror("bench_console: scratch folder for the run log");
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  dup2(slave, STDOUT_FILENO);
  close(slave);
  twin::StartConsole();
  twin::ClearWindow();
  twin::SetTextColor(15);
  twin::WriteLine("TWIN " + twin::VersionText() + " banner");
  twin::SetCursorShape(0x26, 0x07);
  twin::MoveCursor(2, 1);
  twin::SetWindow(1, 10, 80, 20);
  static const char Spinner[] = "|/-\\";
  int n = 0;
  for (int i = 0; i < Passes; ++i) {
    sync();  // the outer record read
    const int column = twin::CursorColumn(), row = twin::CursorRow();
    twin::SetWindow(1, 1, 80, 25);
    twin::MoveCursor(78, 1);
    twin::SetTextColor(7);
    twin::WriteText(std::string_view(&Spinner[i % 4], 1));
    twin::SetWindow(1, 10, 80, 20);
    twin::MoveCursor(column, row);
    for (int j = 0; j < ReportsPerPass; ++j) {
      sync();  // the inner record read
      twin::testing::ReportMatch(log, "Ann Example Firstperson", "123-4567",
                        n++ % 2 ? "Bob Q. Sample" : "Carol Example-Longname", "123-4567");
      // ReportMatch brings the terminal up to date once a frame before its log line; the
      // per-line drive does it for every line, which sends the same bytes just after it.
      sync();
    }
  }
  twin::SetCursorShape(0x05, 0x06);
  twin::StopConsole();
  dup2(terminalOut, STDOUT_FILENO);  // the last writer to the terminal lets go
  reader.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("updates %s:\n", perLine ? "before every record read and match line"
                                         : "once a frame, as the scan does");
  std::printf("report lines:          %d\n", n);
  std::printf("bytes to the terminal: %lld\n", bytes);
  std::printf("bytes per report line: %.1f (target <= 200)\n", static_cast<double>(bytes) / n);
  std::printf("total time:            %.3f s (target well under 1 s)\n", seconds);
  close(master);
  return 0;
}
