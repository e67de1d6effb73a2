#pragma once
// What a whole run leaves on every platform: its block of the log, and the closing block's text.

#include <string>
#include <vector>

#include "harness/fixtures.h"

namespace twin::testing {

/// The log's separator line, and the final screen's.
inline const std::string LogSeparator(79, '-');

/// The closing block's lines after its separator and blank line, as every final screen shows them.
inline const std::vector<std::string> ClosingText = {
    HeaderTitle,
    "Finds the BBS users with a shared phone",
    "TWIN Checker. One phone, one user account",
    "Run is done",
    "",
    "Every user's phone among the first 250 records of user.bbs",
    "was compared with all.",
    "Each match, shown as found, was logged with",
    "the date and time in twin10ms.log, in the current directory.",
};

/// One run's block of the log, each event's date and time written as `stamp`; `found` holds
/// each match line's text after "Found: ", `notice` says whether the big-base notice is there.
inline std::string LogBlock(const std::string& stamp, int users,
                            const std::vector<std::string>& found, bool notice = false) {
  const auto line = [](const std::string& text) { return text + "\r\n"; };
  const auto event = [&](char prefix, const std::string& text) {
    return line(std::string(1, prefix) + " " + stamp + " TWIN  " + text);
  };
  std::string block = line("") + line(HeaderTitle) +
                      line("Finds the BBS users with a shared phone") +
                      line("One phone, one user account") + line(LogSeparator) +
                      event('+', "Run started: checking user.bbs for duplicates.") +
                      event('@', "Users found: " + std::to_string(users));
  if (notice)
    block += event('#', "Big user base: TWIN checks only the first 250 user records of the BBS");
  for (const std::string& text : found) block += event('!', "Found: " + text);
  block += event('@', "Scan finished, the number of matches is: " + std::to_string(found.size()));
  return block + event('-', "Run ended, all pairs of users were compared.") + line(LogSeparator) +
         line("");
}

}  // namespace twin::testing
