// Statements are gathered in RunLog::pending until one ends the line with CR LF; the whole line
// then goes to the file in one write(). A write that fails or comes up short ends the run, after
// the part that did reach the file is cut off again, so the log never holds a torn line and
// every complete line is in the file before the run's next step.
#include "runlog/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "console/console.h"
#include "fatal/fatal.h"
#include "texts/texts.h"

namespace twin {
namespace {

constexpr unsigned char EndOfFileMark = 0x1A;
constexpr off_t EndOfFileMarkReach = 128;  // how far from the end a mark is looked for

int OpenLogFile(int flags) {
  SyncConsole();
  int fd;
  do {
    fd = ::open(RunLogName, flags | O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Cuts the file at the first end-of-file mark within its last 128 bytes.
void CutEndOfFileMark(int fd) {
  struct stat st;
  SyncConsole();
  if (::fstat(fd, &st) != 0) FailOnIoError(SystemErrorCode(errno));
  if (!S_ISREG(st.st_mode)) return;
  off_t start = st.st_size - std::min(st.st_size, EndOfFileMarkReach);
  unsigned char tail[EndOfFileMarkReach];
  std::size_t got = 0;
  std::size_t wanted = static_cast<std::size_t>(st.st_size - start);
  while (got < wanted) {
    SyncConsole();
    ssize_t r = ::pread(fd, tail + got, wanted - got, start + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      FailOnIoError(SystemErrorCode(errno, IoDirection::Read));
    }
    if (r == 0) break;  // shorter than it was a moment ago: look at what is there
    got += static_cast<std::size_t>(r);
  }
  const unsigned char* mark = std::find(tail, tail + got, EndOfFileMark);
  if (mark == tail + got) return;
  SyncConsole();
  if (::ftruncate(fd, start + (mark - tail)) != 0)
    FailOnIoError(SystemErrorCode(errno, IoDirection::Write));
}

// The scan's match lines bring the terminal up to date once a frame, every other line at once.
enum class Sync { Now, AfterFrame };

void WritePendingLine(RunLog& log, Sync sync = Sync::Now) {
  const std::string& line = log.pending;
  if (sync == Sync::Now)
    SyncConsole();
  else
    SyncConsoleAfterFrame();
  ssize_t written;
  do {
    written = ::write(log.fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) FailOnIoError(SystemErrorCode(errno, IoDirection::Write));
  if (static_cast<std::size_t>(written) != line.size()) {
    // Only a full disk or a file size limit shortens a write to a regular file. With
    // O_APPEND the offset stands at the end of the part written: cut that part off.
    off_t end = ::lseek(log.fd, 0, SEEK_CUR);
    if (end >= written) {
      SyncConsole();
      std::ignore = ::ftruncate(log.fd, end - written);  // the run ends with 101 either way
    }
    FailOnIoError(101);
  }
  log.pending.clear();
}

void WriteLogLine(RunLog& log, std::string line) {
  line += "\r\n";
  WriteLog(log, line);
}

std::string EventHead(char prefix, const ClockReading& clock) {
  std::string head(1, prefix);
  head += ' ';
  head += Timestamp(clock);
  head += " TWIN ";
  return head;
}

// A control byte could end the line early, forge a line of its own or reach a terminal that
// shows the log: it is written as "?". Every other byte goes out as it is.
void AppendFieldText(std::string& line, std::string_view field) {
  const std::size_t start = line.size();
  line += field;
  for (char *p = line.data() + start, *end = line.data() + line.size(); p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    *p = byte < 0x20 || byte == 0x7F ? '?' : *p;
  }
}

}  // namespace

void OpenRunLog(RunLog& log) {
  struct stat st;
  SyncConsole();
  bool found = ::stat(RunLogName, &st) == 0 && S_ISREG(st.st_mode);
  int fd = -1;
  if (found) {
    fd = OpenLogFile(0);
    // Gone between the look and the open: it is created like a log never found.
    if (fd < 0 && errno == ENOENT) found = false;
  }
  // No O_TRUNC: a file that appears after the look is appended to, never emptied.
  if (!found) fd = OpenLogFile(O_CREAT);
  if (fd < 0) FailOnIoError(SystemErrorCode(errno));
  log.fd = fd;
  log.pending.clear();
  if (found) CutEndOfFileMark(fd);
}

void WriteLog(RunLog& log, std::string_view text) {
  log.pending += text;
  if (log.pending.ends_with("\r\n")) WritePendingLine(log);
}

void WriteLogHeader(RunLog& log) {
  WriteLog(log, "\r\n");
  WriteLogLine(log, TextHeader1());
  WriteLogLine(log, TextHeader2());
  WriteLogLine(log, TextTagline());
  WriteLogLine(log, TextSeparator());
}

void WriteEventLine(RunLog& log, char prefix, std::string_view text) {
  WriteLog(log, EventHead(prefix, log.clock));
  std::string body = " ";
  body += text;
  body += "\r\n";
  WriteLog(log, body);
}

void WriteMatchLine(RunLog& log, std::string_view outerName, std::string_view innerKey,
                    std::string_view innerName, std::string_view outerKey) {
  std::string& line = log.pending;  // head and body, written as one line
  line += EventHead('!', log.clock);
  line += " Found: ";
  AppendFieldText(line, outerName);
  line += " (";
  AppendFieldText(line, innerKey);
  line += ")  -> ";
  AppendFieldText(line, innerName);
  line += " (";
  AppendFieldText(line, outerKey);
  line += ")\r\n";
  WritePendingLine(log, Sync::AfterFrame);
}

void WriteLogFooter(RunLog& log) {
  WriteLogLine(log, TextSeparator());
  WriteLog(log, "\r\n");
}

void CloseRunLog(RunLog& log) {
  if (!log.pending.empty()) WritePendingLine(log);  // an unended last statement still counts
  SyncConsole();
  // A close interrupted by a signal has still released the handle on Linux: no retry.
  if (::close(log.fd) != 0 && errno != EINTR)
    FailOnIoError(SystemErrorCode(errno, IoDirection::Write));
  log.fd = -1;
}

}  // namespace twin
