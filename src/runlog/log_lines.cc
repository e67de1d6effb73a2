#include "runlog/log_lines.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_words.h"

namespace twin {
namespace {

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
// less, then a step over its own size. `out` has as much room (the line's capacity holds it, as
// asserted below): the moves are the compiler's own copies, not the fortified call, whose check
// of the room left at every match line would cost a report about a twentieth more.
template <std::size_t Room>
char* PutClean(char* out, std::string_view field) {
  static_assert(Room > 32);
  if (field.size() <= Room - 32)
    __builtin_memcpy(out, field.data(), Room - 32);
  else
    __builtin_memcpy(out, field.data(), Room);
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

// Every match line but the most common one: a new head, or a field with a control byte.
[[gnu::noinline]] std::string_view AnyMatchLineBytes(MatchLine& line, const ClockReading& clock,
                                                     std::string_view inner, bool clean) {
  if (!HeadShows(line, clock)) MakeHead(line, clock);
  const char* end = PutInnerAndEnd(line, inner, clean);
  return std::string_view(line.bytes, static_cast<std::size_t>(end - line.bytes));
}

}  // namespace

char* PutEventHead(char* out, char prefix, const ClockReading& clock) {
  *out++ = prefix;
  *out++ = ' ';
  out = PutTimestamp(out, clock);
  constexpr std::string_view Tail = " TWIN ";
  return std::copy(Tail.begin(), Tail.end(), out);
}

void PrepareMatchLine(MatchLine& line, std::string_view outerName, std::string_view outerKey) {
  outerName = outerName.substr(0, MatchFieldSize);
  outerKey = outerKey.substr(0, MatchFieldSize);
  line.innerAt = 0;
  line.outerNameSize =
      static_cast<std::size_t>(PutFieldText(line.outerName, outerName) - line.outerName);
  char* p = PutFieldText(Put(line.end, Open), outerKey);
  line.endSize = static_cast<std::size_t>(Put(p, End) - line.end);
}

std::string_view MatchLineBytes(MatchLine& line, const ClockReading& clock,
                                std::string_view inner, bool clean) {
  if (!clean || !HeadShows(line, clock)) return AnyMatchLineBytes(line, clock, inner, clean);
  const char* end = PutInnerAndEnd(line, inner, true);
  return std::string_view(line.bytes, static_cast<std::size_t>(end - line.bytes));
}

bool HasControlBytes(std::string_view field) {
  std::size_t k = 0;
  for (; k + 8 <= field.size(); k += 8)
    if (HasControlByte(LoadWord(field.data() + k))) return true;
  for (; k < field.size(); ++k)
    if (IsControlByte(static_cast<unsigned char>(field[k]))) return true;
  return false;
}

}  // namespace twin
