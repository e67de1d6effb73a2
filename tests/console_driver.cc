// A program that runs scripted console calls through the run's console, for the terminal tests.
// Each argument is one step:
//   color=N  window=L,T,R,B  move=C,R  clear  text=BYTES  line=BYTES  shape=S,E (hex)  sync
//   sleep=MS  end=CODE  reports=N (N report lines in the scan area, each followed by sync)
//   note=TEXT (TEXT to stderr at once, past the console: a test sees how far the steps got)
//   await=break|resize (until the console has noted an operator break or a terminal resize)
// BYTES takes \r \n \a \b \e \\ and \xHH. With TWIN_DRIVER_DUMP set, the final screen model is
// written to that file when the program ends (after the console has stopped).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/tty.h"
#include "fatal/fatal.h"
#include "runlog/run_log.h"
#include "scan/report.h"
#include "testkit/scratch_log.h"
#include "testkit/single_report.h"

namespace {

std::string Unescape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s != '\\' || s[1] == '\0') {
      out += *s;
      continue;
    }
    switch (*++s) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'e': out += '\x1b'; break;
      case 'x': {
        char hex[3] = {s[1], s[1] ? s[2] : '\0', '\0'};
        out += static_cast<char>(std::strtol(hex, nullptr, 16));
        s += 2;
        break;
      }
      default: out += *s;
    }
  }
  return out;
}

void Dump() {
  const char* path = std::getenv("TWIN_DRIVER_DUMP");
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const twin::Screen& s = twin::ConsoleScreen();
  (void)!::write(fd, &s, sizeof s);
  ::close(fd);
}

// Report lines as the scan draws them, each with its log line in a scratch log.
void Reports(int count) {
  static twin::RunLog log;
  if (log.fd < 0 && !twin::testing::OpenScratchRunLog(log)) {
    std::perror("console_driver: scratch folder for the run log");
    std::exit(70);
  }
  twin::SetWindow(1, 10, 80, 20);
  for (int i = 0; i < count; ++i) {
    twin::testing::ReportMatch(log, "Ann Example", "123-4567", "Bob Sample " + std::to_string(i),
                      "123-4567");
    twin::SyncConsole();
  }
}

}  // namespace

int main(int argc, char** argv) {
  twin::StartConsole();
  twin::InstallFatalErrorHandler();
  if (std::getenv("TWIN_DRIVER_DUMP")) std::atexit(Dump);
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    const char* eq = std::strchr(step, '=');
    const std::string verb = eq ? std::string(step, eq) : std::string(step);
    const char* arg = eq ? eq + 1 : "";
    int a = 0, b = 0, c = 0, d = 0;
    unsigned start = 0, end = 0;
    if (verb == "color") {
      twin::SetTextColor(std::atoi(arg));
    } else if (verb == "note") {
      (void)!::write(STDERR_FILENO, arg, std::strlen(arg));
    } else if (verb == "await") {
      const bool resize = std::strcmp(arg, "resize") == 0;
      while (!(resize ? twin::ResizePending() : twin::BreakPending())) ::usleep(1000);
    } else if (verb == "window" && std::sscanf(arg, "%d,%d,%d,%d", &a, &b, &c, &d) == 4) {
      twin::SetWindow(a, b, c, d);
    } else if (verb == "move" && std::sscanf(arg, "%d,%d", &a, &b) == 2) {
      twin::MoveCursor(a, b);
    } else if (verb == "clear") {
      twin::ClearWindow();
    } else if (verb == "text") {
      twin::WriteText(Unescape(arg));
    } else if (verb == "line") {
      twin::WriteLine(Unescape(arg));
    } else if (verb == "shape" && std::sscanf(arg, "%x,%x", &start, &end) == 2) {
      twin::SetCursorShape(static_cast<unsigned char>(start), static_cast<unsigned char>(end));
    } else if (verb == "sync") {
      twin::SyncConsole();
    } else if (verb == "sleep") {
      ::usleep(static_cast<useconds_t>(std::atoi(arg)) * 1000);
    } else if (verb == "end") {
      twin::FatalExit(static_cast<twin::ExitCode>(std::atoi(arg)));
    } else if (verb == "reports") {
      Reports(std::atoi(arg));
    } else {
      std::fprintf(stderr, "console_driver: bad step %s\n", step);
      return 64;
    }
  }
  twin::FatalExit(twin::ExitCode::Success);
}
