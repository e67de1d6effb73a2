// Statements are gathered in RunLog::pending until one ends the line with CR LF; the whole line
// then goes to the file in one write(). A write that fails or comes up short ends the run, after
// the part that did reach the file is cut off again, so the log never holds a torn line and
// every complete line is in the file before the run's next step.
#include "runlog/run_log.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fileio/checked_io.h"
#include "texts/texts.h"

namespace twin {
namespace {

constexpr unsigned char EndOfFileMark = 0x1A;
constexpr off_t EndOfFileMarkReach = 128;  // how far from the end a mark is looked for

constexpr int LogFlags = O_RDWR | O_APPEND;
constexpr mode_t LogMode = 0666;

// Cuts the file at the first end-of-file mark within its last 128 bytes.
void CutEndOfFileMark(int fd) {
  const struct stat st = StatChecked(fd);
  if (!S_ISREG(st.st_mode)) return;
  const off_t start = st.st_size - std::min(st.st_size, EndOfFileMarkReach);
  unsigned char tail[EndOfFileMarkReach];
  // A file shorter than it was a moment ago: look at what is there.
  const std::size_t got =
      ReadAtChecked(fd, tail, static_cast<std::size_t>(st.st_size - start), start);
  const unsigned char* mark = std::find(tail, tail + got, EndOfFileMark);
  if (mark != tail + got) TruncateChecked(fd, start + (mark - tail));
}

// The scan's match lines bring the terminal up to date once a frame, every other line at once.
void WritePendingLine(RunLog& log, Sync sync = Sync::Now) {
  AppendWhole(log.fd, log.pending, sync);
  log.pending.clear();
}

void WriteLogLine(RunLog& log, std::string line) {
  line += "\r\n";
  WriteLog(log, line);
}

/// "<prefix> <Timestamp> TWIN " at `out`, which has room for EventHeadCapacity bytes.
char* PutEventHead(char* out, char prefix, const ClockReading& clock) {
  *out++ = prefix;
  *out++ = ' ';
  out = PutTimestamp(out, clock);
  constexpr std::string_view Tail = " TWIN ";
  return std::copy(Tail.begin(), Tail.end(), out);
}

std::string EventHead(char prefix, const ClockReading& clock) {
  char head[EventHeadCapacity];
  return std::string(head, PutEventHead(head, prefix, clock));
}

// Everything a Timestamp shows; the day of the week and the hundredths are not in it.
bool SameShownTime(const ClockReading& a, const ClockReading& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month;
}

char* Put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// A field of a FieldString put by copying all NameSize bytes of it, a fixed size that needs no
// library call, then stepping over its own size; `out` has room for NameSize bytes.
char* PutHeld(char* out, std::string_view held) {
  std::memcpy(out, held.data(), NameSize);
  return out + held.size();
}

// A control byte could end the line early, forge a line of its own or reach a terminal that
// shows the log: it is written as "?". Every other byte goes out as it is.
constexpr bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether one of eight bytes is below 0x20 or is 0x7F: a scan escapes four fields per report, and
// eight bytes that need nothing are copied as one word.
bool HasControlByte(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
  const std::uint64_t del = word ^ (Ones * 0x7F);
  return (((word - Ones * 0x20) & ~word) | ((del - Ones) & ~del)) & Highs;
}

// The field with each control byte as "?".
char* PutFieldText(char* out, std::string_view field) {
  std::size_t k = 0;
  for (; k + 8 <= field.size(); k += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + k, 8);
    if (HasControlByte(word)) break;  // byte by byte from here
    std::memcpy(out + k, &word, 8);
  }
  for (; k < field.size(); ++k) {
    out[k] = IsControlByte(static_cast<unsigned char>(field[k])) ? '?' : field[k];
  }
  return out + field.size();
}

constexpr std::string_view Found = " Found: ", Open = " (", Arrow = ")  -> ", End = ")\r\n";
static_assert(EventHeadCapacity + Found.size() + 2 * Open.size() + Arrow.size() + End.size() <=
              MatchLineCapacity - 4 * NameSize);

// Where the match line's fields go: after its head, made again only when the time it shows
// has changed.
char* MatchFields(RunLog& log, const ClockReading& clock) {
  if (log.matchFieldsAt == 0 || !SameShownTime(clock, log.matchHeadClock)) {
    log.matchFieldsAt =
        static_cast<std::size_t>(Put(PutEventHead(log.matchLine, '!', clock), Found) - log.matchLine);
    log.matchHeadClock = clock;
  }
  return log.matchLine + log.matchFieldsAt;
}

// "<head> Found: <outer name> (<inner key>)  -> <inner name> (<outer key>)" CR LF, each field
// put by `put`, as one line of the log: a statement not yet ended before it belongs to the line.
template <typename PutField>
void WriteMatchFields(RunLog& log, const ClockReading& clock, const FieldString& outerName,
                      const FieldString& innerKey, const FieldString& innerName,
                      const FieldString& outerKey, PutField put) {
  char* p = put(MatchFields(log, clock), outerName.View());
  p = Put(p, Open);
  p = put(p, innerKey.View());
  p = Put(p, Arrow);
  p = put(p, innerName.View());
  p = Put(p, Open);
  p = put(p, outerKey.View());
  p = Put(p, End);
  const std::string_view whole(log.matchLine, static_cast<std::size_t>(p - log.matchLine));
  if (log.pending.empty()) {
    AppendWhole(log.fd, whole, Sync::AfterFrame);
  } else {
    log.pending += whole;
    WritePendingLine(log, Sync::AfterFrame);
  }
}

}  // namespace

void OpenRunLog(RunLog& log, std::optional<FileId> userBase) {
  // Created when missing, else appended to; never emptied.
  const int fd = OpenChecked(RunLogName, LogFlags | O_CREAT, LogMode);
  const struct stat st = StatChecked(fd);
  // The base under another name (a link, a hard link): appending would write into it.
  if (userBase && IdOf(st) == *userBase) FatalExit(ExitCode::AccessDenied);
  log.fd = fd;
  log.pending.clear();
  if (!S_ISREG(st.st_mode)) return;  // a device or a FIFO: a stream, not a stored log
  // Held to the end of the run: the blocks of two runs never interleave, and no run cuts an
  // end-of-file mark while another appends.
  LockChecked(fd);
  CutEndOfFileMark(fd);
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

void WriteEventLine(RunLog& log, const ClockReading& clock, char prefix, std::string_view text) {
  WriteLog(log, EventHead(prefix, clock));
  std::string body = " ";
  body += text;
  body += "\r\n";
  WriteLog(log, body);
}

bool HasControlBytes(std::string_view field) {
  std::size_t k = 0;
  for (; k + 8 <= field.size(); k += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + k, 8);
    if (HasControlByte(word)) return true;
  }
  for (; k < field.size(); ++k)
    if (IsControlByte(static_cast<unsigned char>(field[k]))) return true;
  return false;
}

void WriteMatchLine(RunLog& log, const ClockReading& clock, const FieldString& outerName,
                    const FieldString& innerKey, const FieldString& innerName,
                    const FieldString& outerKey) {
  WriteMatchFields(log, clock, outerName, innerKey, innerName, outerKey, PutFieldText);
}

void WriteCleanMatchLine(RunLog& log, const ClockReading& clock, const FieldString& outerName,
                         const FieldString& innerKey, const FieldString& innerName,
                         const FieldString& outerKey) {
  // Each field has its NameSize bytes of room in the line, as PutHeld needs.
  WriteMatchFields(log, clock, outerName, innerKey, innerName, outerKey, PutHeld);
}

void WriteLogFooter(RunLog& log) {
  WriteLogLine(log, TextSeparator());
  WriteLog(log, "\r\n");
}

void CloseRunLog(RunLog& log) {
  if (!log.pending.empty()) WritePendingLine(log);  // an unended last statement still counts
  CloseChecked(log.fd, IoDirection::Write);
  log.fd = -1;
}

}  // namespace twin
