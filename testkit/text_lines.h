#pragma once
// Lines of what a run leaves behind: the final screen printed in plain mode (lines ended by LF)
// and the run log (lines ended by CR LF). For the tests and the fuzz targets.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace twin::testing {

/// The lines, each followed by `end` ("\n" for the printed screen, "\r\n" for the log).
inline std::string EachEndedBy(std::string_view end, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(end);
  return text;
}

/// Whether `line` is a whole line of the printed screen; carriage returns are ignored.
inline bool HasLine(std::string output, const std::string& line) {
  std::erase(output, '\r');
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

/// How many lines of `text` after its first start with `start`.
inline int CountLines(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at) ++n;
  return n;
}

/// The offset of the first line of `log` that is torn: not ended by CR LF, or holding a CR or an
/// LF of its own. npos when every line is whole.
inline std::size_t TornLineAt(std::string_view log) {
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string_view::npos) return at;
    const std::string_view line = log.substr(at, end - at);
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
      return at;
    at = end + 2;
  }
  return std::string_view::npos;
}

/// The lines of `log`, each without its CR LF; a torn last line comes as it stands.
inline std::vector<std::string_view> LogLines(std::string_view log) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = std::min(log.find("\r\n", at), log.size());
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace twin::testing
