// The worst case (250 records of one key, 62,250 reports) on links of three paces, with nothing
// asserted: every figure is printed.
//
// - A fast terminal: a pseudo-terminal at its default speed whose reader takes every byte at
//   once. Its run time is the scan's own time, and its final screen the one every link must show.
// - 9600 and 115200 baud: the pseudo-terminal's output speed set so, and a reader that takes 960
//   or 11,520 bytes a second, as the line would. The lower bound of the last byte's time is one
//   paint of the final screen at that rate (the bytes the program's renderer sends to draw that
//   screen on a blank terminal); the figure is the last byte's time against 1.25 times the bound
//   plus the scan's own time.
// - The same three with every record read 55 us slower (bench/slow_reads.c, preloaded), as from a
//   slow network share: the run's end against the fast terminal's, and the last byte against
//   that end plus 1.25 times the bound.
//
// Every terminal's final screen (libvterm) is compared with the fast terminal's. Each child runs
// on the least busy core; BENCH_LINK_ROUNDS sets the rounds (3 by default), of which the median
// is printed, and BENCH_LINK_TIMEOUT the seconds after which a run is killed (300).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/least_busy_cpu.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "testkit/user_records.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Cell {
  std::string glyph;
  int fg = -1, bg = -1;  ///< palette index, -1 the terminal's own
  /// Cells look the same: a blank's foreground cannot be seen.
  bool operator==(const Cell& o) const {
    return glyph == o.glyph && bg == o.bg && (fg == o.fg || glyph == " ");
  }
};

struct FinalScreen {
  std::vector<Cell> cells;  ///< 80x25, row-major
  int cursorColumn = 0, cursorRow = 0;
  bool operator==(const FinalScreen&) const = default;
};

struct Link {
  const char* name;
  speed_t speed;      ///< the terminal's output speed; B38400 is every pseudo-terminal's default
  double rate;        ///< bytes a second the reader takes, 0 for all at once
};

struct Result {
  double endSeconds = 0;       ///< from the start to the reaping
  double lastByteSeconds = 0;  ///< from the start to the last byte read
  long long bytes = 0;
  int reads = 0;               ///< reads that returned bytes: on a fast terminal, its updates
  int status = 0;
  bool timedOut = false;
  FinalScreen screen;
};

int PaletteIndex(const VTermColor& color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

FinalScreen Snapshot(VTerm* vt) {
  VTermScreen* screen = vterm_obtain_screen(vt);
  FinalScreen s;
  for (int r = 0; r < twin::ScreenRows; ++r)
    for (int c = 0; c < twin::ScreenColumns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      Cell out;
      if (cell.chars[0] == 0) out.glyph = " ";
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
        AppendUtf8(out.glyph, cell.chars[k]);
      out.fg = PaletteIndex(cell.fg);
      out.bg = PaletteIndex(cell.bg);
      s.cells.push_back(out);
    }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  s.cursorColumn = cursor.col + 1;
  s.cursorRow = cursor.row + 1;
  return s;
}

/// The bytes the program's renderer sends to draw `shown` on a blank terminal: one paint.
long long OnePaint(const FinalScreen& shown, bool eraseInPen = true) {
  constexpr int PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  twin::Screen screen;
  for (int r = 1; r <= twin::ScreenRows; ++r)
    for (int c = 1; c <= twin::ScreenColumns; ++c) {
      const Cell& cell = shown.cells[static_cast<std::size_t>((r - 1) * twin::ScreenColumns + c - 1)];
      unsigned char byte = ' ';
      for (int b = 1; b < 256; ++b)
        if (twin::Glyph(static_cast<unsigned char>(b)) == cell.glyph && cell.glyph != " ") {
          byte = static_cast<unsigned char>(b);
          break;
        }
      const int fg = cell.fg >= 0 && cell.fg < 16 ? PcOfAnsi[cell.fg % 8] + (cell.fg >= 8 ? 8 : 0)
                                                  : twin::LightGray;
      twin::Row(screen, r).ch[c - 1] = byte;
      twin::Row(screen, r).attr[c - 1] = static_cast<unsigned char>(fg);
    }
  screen.column = shown.cursorColumn;
  screen.row = shown.cursorRow;
  twin::Screen blank;
  twin::TerminalView view;
  twin::StartView(view, blank, twin::ScreenColumns, twin::ScreenRows, true);
  view.eraseInPen = eraseInPen;
  screen.changes.any = true;
  screen.changes.fullClear = true;
  screen.changes.rows = ~0u;
  std::string out;
  twin::RenderUpdate(screen, view, out);
  return static_cast<long long>(out.size());
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

Result Run(const std::string& dir, const Link& link, bool slowReads, int cpu, double timeout,
           bool insideScreen = false) {
  Result result;
  const auto start = Clock::now();
  winsize size = {twin::ScreenRows, twin::ScreenColumns, 0, 0};
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("bench_link: forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    struct termios modes;
    if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
      ::cfsetospeed(&modes, link.speed);
      ::cfsetispeed(&modes, link.speed);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("NO_COLOR");
    if (insideScreen)
      ::setenv("STY", "1.bench", 1);
    else
      ::unsetenv("STY");
    ::unsetenv("TMUX");
    if (slowReads) ::setenv("LD_PRELOAD", BENCH_SLOW_READS, 1);
    ::execl(TWIN_BINARY, TWIN_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::atomic<bool> ended{false};
  std::thread reaper([&] {
    rusage usage = {};
    while (::wait4(pid, &result.status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.endSeconds = Seconds(start);
    ended = true;
  });

  VTerm* vt = vterm_new(twin::ScreenRows, twin::ScreenColumns);
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  char buffer[65536];
  double allowance = 0;
  const double depth = link.rate > 0 ? std::max(1.0, link.rate / 100) : 0;  // 10 ms of the line
  auto last = Clock::now();
  for (;;) {
    if (Seconds(start) > timeout && !ended) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
    }
    std::size_t want = sizeof buffer;
    if (link.rate > 0) {
      const auto now = Clock::now();
      allowance = std::min(depth, allowance + link.rate * std::chrono::duration<double>(now - last).count());
      last = now;
      if (allowance < 1) {
        const timespec pause = {0, static_cast<long>((1 - allowance) / link.rate * 1e9)};
        ::nanosleep(&pause, nullptr);
        continue;
      }
      want = std::min(want, static_cast<std::size_t>(allowance));
    }
    pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) continue;
    const ssize_t n = ::read(master, buffer, want);
    if (n > 0) {
      result.lastByteSeconds = Seconds(start);
      result.bytes += n;
      ++result.reads;
      allowance -= static_cast<double>(n);
      vterm_input_write(vt, buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has let go of the terminal and all it wrote is read
    }
  }
  reaper.join();
  result.screen = Snapshot(vt);
  vterm_free(vt);
  ::close(master);
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// The first cells where `shown` is not `reference`, for the reader of the figures.
void PrintDifference(const FinalScreen& shown, const FinalScreen& reference) {
  int printed = 0;
  for (std::size_t k = 0; k < shown.cells.size() && printed < 4; ++k) {
    const Cell& a = shown.cells[k];
    const Cell& b = reference.cells[k];
    if (a == b) continue;
    std::printf("    row %zu column %zu: '%s' fg %d bg %d, on the fast terminal '%s' fg %d bg %d\n",
                k / twin::ScreenColumns + 1, k % twin::ScreenColumns + 1, a.glyph.c_str(), a.fg,
                a.bg, b.glyph.c_str(), b.fg, b.bg);
    ++printed;
  }
  if (shown.cursorColumn != reference.cursorColumn || shown.cursorRow != reference.cursorRow)
    std::printf("    cursor at %d,%d, on the fast terminal at %d,%d\n", shown.cursorColumn,
                shown.cursorRow, reference.cursorColumn, reference.cursorRow);
}

struct Figures {
  double end = 0, lastByte = 0, bytes = 0, reads = 0;
  bool sameScreen = true, timedOut = false;
  int status = 0;
  FinalScreen screen;
};

Figures Measure(const std::string& dir, const Link& link, bool slowReads, int cpu, int rounds,
                double timeout, const FinalScreen* reference) {
  std::vector<double> ends, lasts, bytes, reads;
  Figures f;
  for (int k = 0; k < rounds; ++k) {
    std::filesystem::remove(dir + "/twin10ms.log");
    const Result r = Run(dir, link, slowReads, cpu, timeout);
    ends.push_back(r.endSeconds);
    lasts.push_back(r.lastByteSeconds);
    bytes.push_back(static_cast<double>(r.bytes));
    reads.push_back(r.reads);
    f.status = r.status;
    f.timedOut = f.timedOut || r.timedOut;
    if (reference != nullptr && !(r.screen == *reference)) {
      if (f.sameScreen) PrintDifference(r.screen, *reference);
      f.sameScreen = false;
    }
    f.screen = r.screen;
  }
  f.end = Median(ends);
  f.lastByte = Median(lasts);
  f.bytes = Median(bytes);
  f.reads = Median(reads);
  return f;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

int main() {
  int rounds = 3;
  if (const char* r = std::getenv("BENCH_LINK_ROUNDS"); r != nullptr && std::atoi(r) > 0)
    rounds = std::atoi(r);
  double timeout = 300;
  if (const char* t = std::getenv("BENCH_LINK_TIMEOUT"); t != nullptr && std::atof(t) > 0)
    timeout = std::atof(t);
  std::string dir = std::filesystem::temp_directory_path() / "twin-bench-link-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("bench_link: mkdtemp");
    return 1;
  }
  twin::testing::WriteUserBase(dir + "/user.bbs", twin::testing::OneKeyUsers());
  const bench::CoreChoice core = bench::LeastBusyCpu();
  std::printf("worst case on links of three paces: %d rounds each (median), on cpu %d", rounds,
              core.cpu);
  if (core.idleShare >= 0) std::printf(" (%.0f %% idle)", core.idleShare * 100);
  std::printf("\n");

  const Link fast = {"fast terminal", B38400, 0};
  const Link links[] = {{"9600 baud, 960 B/s", B9600, 960},
                        {"115200 baud, 11520 B/s", B115200, 11520}};
  for (const bool slowReads : {false, true}) {
    std::printf("%s\n", slowReads ? "every record read 55 us slower:" : "records read at full speed:");
    const Figures base = Measure(dir, fast, slowReads, core.cpu, rounds, timeout, nullptr);
    const long long paint = OnePaint(base.screen);
    std::printf("  %-24s  end %.3f s  last byte %.3f s  %6.0f bytes  %5.0f updates (%.0f a second)  %s\n",
                fast.name, base.end, base.lastByte, base.bytes, base.reads,
                base.reads / base.end, Describe(base.status).c_str());
    std::printf("  %-24s  %lld bytes\n", "one paint of the final screen", paint);
    for (const Link& link : links) {
      const Figures f = Measure(dir, link, slowReads, core.cpu, rounds, timeout, &base.screen);
      const double bound = static_cast<double>(paint) / link.rate;
      const double allowed = (slowReads ? 1.15 * base.end : base.end) + 1.25 * bound;
      std::printf("  %-24s  end %.3f s  last byte %.3f s  %6.0f bytes  %s%s\n", link.name, f.end,
                  f.lastByte, f.bytes, Describe(f.status).c_str(), f.timedOut ? ", timed out" : "");
      std::printf("  %-24s  lower bound %.3f s; last byte / (%s + 1.25 x bound) %.3f\n", "",
                  bound, slowReads ? "1.15 x fast end" : "fast end", f.lastByte / allowed);
      if (slowReads)
        std::printf("  %-24s  end / fast terminal's end %.3f\n", "", f.end / base.end);
      std::printf("  %-24s  final screen %s\n", "",
                  f.sameScreen ? "as on the fast terminal" : "DIFFERS from the fast terminal's");
    }
  }
  // Inside GNU screen, which erases in the terminal's own background: every blank painted.
  std::filesystem::remove(dir + "/twin10ms.log");
  const Result plain = Run(dir, {"fast terminal", B38400, 0}, false, core.cpu, timeout);
  std::filesystem::remove(dir + "/twin10ms.log");
  const Result screen = Run(dir, {"fast terminal", B38400, 0}, false, core.cpu, timeout, true);
  std::printf("inside GNU screen (STY set), every blank painted black:\n");
  std::printf("  %-24s  %lld bytes, one paint %lld bytes\n", "erasing in the pen", plain.bytes,
              OnePaint(plain.screen));
  std::printf("  %-24s  %lld bytes, one paint %lld bytes  final screen %s\n", "painting blanks",
              screen.bytes, OnePaint(screen.screen, false),
              screen.screen == plain.screen ? "the same" : "DIFFERS");
  std::filesystem::remove_all(dir);
  return 0;
}
