// Statements are gathered in RunLog::pending until one ends the line with CR LF; the whole line
// then goes to the file in one write(). A write that fails or comes up short ends the run, after
// the part that did reach the file is cut off again (while nothing another writer appended
// follows it), so the log keeps no torn line of the run's own and every complete line is in the
// file before the run's next step.
#include "runlog/run_log.h"

#include <algorithm>
#include <cstddef>

#include "fileio/checked_io.h"
#include "texts/texts.h"

namespace twin {
namespace {

constexpr unsigned char EndOfFileMark = 0x1A;
constexpr FileOffset EndOfFileMarkReach = 128;  // how far from the end a mark is looked for

// Cuts the file at the first end-of-file mark within its last 128 bytes.
void CutEndOfFileMark(int fd) {
  const FileStatus status = StatChecked(fd);
  if (status.kind != FileKind::Regular) return;
  const FileOffset start = status.size - std::min(status.size, EndOfFileMarkReach);
  unsigned char tail[EndOfFileMarkReach];
  // A file shorter than it was a moment ago: look at what is there.
  const std::size_t got =
      ReadAtChecked(fd, tail, static_cast<std::size_t>(status.size - start), start);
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

std::string EventHead(char prefix, const ClockReading& clock) {
  char head[EventHeadCapacity];
  return std::string(head, PutEventHead(head, prefix, clock));
}

}  // namespace

void OpenRunLog(RunLog& log, std::optional<FileId> userBase) {
  // Created when missing, else appended to; never emptied.
  const int fd = OpenChecked(RunLogName, OpenMode::AppendOrCreate);
  const FileStatus status = StatChecked(fd);
  // The base under another name (a link, a hard link): appending would write into it.
  if (userBase && status.id == *userBase) FatalExit(ExitCode::AccessDenied);
  log.fd = fd;
  log.pending.clear();
  // A device keeps nothing and may take any number of runs at once; a FIFO is one stream to its
  // reader, in which two runs' blocks would interleave as in a file.
  if (status.kind == FileKind::Other) return;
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
