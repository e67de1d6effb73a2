#pragma once
// The program's version. The banner, the log header's text and the build's project version
// (CMakeLists.txt reads the line below) all come from here.

#include <string>

namespace twin {

struct Version {
  int major, minor, patch;
};

inline constexpr Version ProgramVersion = {1, 0, 0};

/// The version as the banner and the log header show it: major "." minor patch, as "1.00".
inline std::string VersionText() {
  return std::to_string(ProgramVersion.major) + "." + std::to_string(ProgramVersion.minor) +
         std::to_string(ProgramVersion.patch);
}

}  // namespace twin
