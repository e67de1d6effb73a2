#pragma once
// Shell commands that the tests run through std::system.

#include <string>

namespace twin::testing {

/// Shell text for one argument: `text` in single quotes (none of the tests' paths holds one).
inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace twin::testing
