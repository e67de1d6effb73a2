// Statements are gathered in RunLog::pending until one ends the line with CR LF; the whole line
// then goes to the file in one write(). A write that fails or comes up short ends the run, after
// the part that did reach the file is cut off again (while nothing another writer appended
// follows it), so the log keeps no torn line of the run's own and every complete line is in the
// file before the run's next step.
#include "runlog/run_log.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>

#include "console/byte_words.h"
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

void WritePendingLine(RunLog& log) {
  AppendWhole(log.fd, log.pending);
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

// Everything a Timestamp shows is the same, as the whole reading but its hundredths is: the year
// and the day of the week change only with the day.
static_assert(offsetof(ClockReading, hundredths) + sizeof(ClockReading::hundredths) ==
              sizeof(ClockReading));
bool SameShownTime(const ClockReading& clock,
                   const unsigned char (&shown)[sizeof MatchLine::headTime]) {
  return std::memcmp(&clock, shown, sizeof shown) == 0;
}

char* Put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// A control byte could end the line early, forge a line of its own or reach a terminal that
// shows the log: it is written as "?". Every other byte goes out as it is.
char* PutFieldText(char* out, std::string_view field) {
  std::size_t k = 0;
  for (; k + 8 <= field.size(); k += 8) {
    const std::uint64_t word = LoadWord(field.data() + k);
    if (HasControlByte(word)) break;  // byte by byte from here
    std::memcpy(out + k, &word, 8);
  }
  for (; k < field.size(); ++k)
    out[k] = IsControlByte(static_cast<unsigned char>(field[k])) ? '?' : field[k];
  return out + field.size();
}

// A field known to hold no control byte, with `Room` bytes readable from its start: moved in a
// fixed size that needs no library call, all of its room or, when it is 32 shorter, that much
// less, then a step over its own size. `out` has as much room.
template <std::size_t Room>
char* PutClean(char* out, std::string_view field) {
  static_assert(Room > 32);
  if (field.size() <= Room - 32)
    std::memcpy(out, field.data(), Room - 32);
  else
    std::memcpy(out, field.data(), Room);
  return out + field.size();
}

constexpr std::string_view Found = " Found: ", Open = " (", End = ")\r\n";
static_assert(EventHeadCapacity + Found.size() + MatchFieldSize + Open.size() + MatchInnerRoom +
                  MatchFieldRoom <=
              MatchLine::Capacity);
static_assert(Open.size() + MatchFieldSize + End.size() <= MatchFieldRoom);

// The line's head for the time of `clock`, made again only when the time it shows has changed.
bool HeadShows(const MatchLine& line, const ClockReading& clock) {
  return line.innerAt != 0 && SameShownTime(clock, line.headTime);
}

void MakeHead(MatchLine& line, const ClockReading& clock) {
  char* p = Put(PutEventHead(line.bytes, '!', clock), Found);
  p = Put(p, std::string_view(line.outerName, line.outerNameSize));
  line.innerAt = static_cast<std::size_t>(Put(p, Open) - line.bytes);
  std::memcpy(line.headTime, &clock, sizeof line.headTime);
}

// The line from its head on, and where it ends.
char* PutInnerAndEnd(MatchLine& line, std::string_view inner, bool clean) {
  char* p = line.bytes + line.innerAt;
  p = clean ? PutClean<MatchInnerRoom>(p, inner) : PutFieldText(p, inner);
  return PutClean<MatchFieldRoom>(p, std::string_view(line.end, line.endSize));
}

// Every match line but the most common one: a new head, a field with a control byte or a
// statement not yet ended, to which the line belongs. Kept out of line, so that the common one
// saves no registers for it.
[[gnu::noinline]] void WriteAnyMatchLine(RunLog& log, MatchLine& line, const ClockReading& clock,
                                         std::string_view inner, bool clean) {
  if (!HeadShows(line, clock)) MakeHead(line, clock);
  const char* end = PutInnerAndEnd(line, inner, clean);
  const std::string_view whole(line.bytes, static_cast<std::size_t>(end - line.bytes));
  if (log.pending.empty()) {
    AppendWhole(log.fd, whole);
  } else {
    log.pending += whole;
    WritePendingLine(log);
  }
}

}  // namespace

void PrepareMatchLine(MatchLine& line, std::string_view outerName, std::string_view outerKey) {
  outerName = outerName.substr(0, MatchFieldSize);
  outerKey = outerKey.substr(0, MatchFieldSize);
  line.innerAt = 0;
  line.outerNameSize =
      static_cast<std::size_t>(PutFieldText(line.outerName, outerName) - line.outerName);
  char* p = PutFieldText(Put(line.end, Open), outerKey);
  line.endSize = static_cast<std::size_t>(Put(p, End) - line.end);
}

void WriteMatchLine(RunLog& log, MatchLine& line, const ClockReading& clock,
                    std::string_view inner, bool clean) {
  if (!clean || !HeadShows(line, clock) || !log.pending.empty()) {
    WriteAnyMatchLine(log, line, clock, inner, clean);
    return;
  }
  const char* end = PutInnerAndEnd(line, inner, true);
  AppendWhole(log.fd, std::string_view(line.bytes, static_cast<std::size_t>(end - line.bytes)));
}

void WriteMatchLine(RunLog& log, const ClockReading& clock, std::string_view outerName,
                    std::string_view innerKey, std::string_view innerName,
                    std::string_view outerKey) {
  MatchLine line;
  PrepareMatchLine(line, outerName, outerKey);
  char inner[MatchInnerRoom];
  char* p = Put(Put(inner, innerKey.substr(0, MatchFieldSize)), MatchArrow);
  p = Put(p, innerName.substr(0, MatchFieldSize));
  WriteMatchLine(log, line, clock, std::string_view(inner, static_cast<std::size_t>(p - inner)),
                 false);
}

void OpenRunLog(RunLog& log, std::optional<FileId> userBase) {
  // Created when missing, else appended to; never emptied.
  const int fd = OpenChecked(RunLogName, LogFlags | O_CREAT, LogMode);
  const struct stat st = StatChecked(fd);
  // The base under another name (a link, a hard link): appending would write into it.
  if (userBase && IdOf(st) == *userBase) FatalExit(ExitCode::AccessDenied);
  log.fd = fd;
  log.pending.clear();
  // A device keeps nothing and may take any number of runs at once; a FIFO is one stream to its
  // reader, in which two runs' blocks would interleave as in a file.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return;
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
  for (; k + 8 <= field.size(); k += 8)
    if (HasControlByte(LoadWord(field.data() + k))) return true;
  for (; k < field.size(); ++k)
    if (IsControlByte(static_cast<unsigned char>(field[k]))) return true;
  return false;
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
