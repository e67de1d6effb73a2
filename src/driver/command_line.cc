#include "driver/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "console/tty.h"
#include "texts/version.h"

namespace twin {
namespace {

// Laid out as help2man reads it: the usage line, a description, the options, the files, and the
// exit status in a section of its own (help2man's "*Name*" heading).
constexpr std::string_view Usage =
    "Usage: twin [OPTION]\n"
    "Find the users of a BBS who registered with the same phone number.\n"
    "\n"
    "Run in the BBS's folder, twin compares the phone numbers of the first 250 users\n"
    "of its user base, shows each match on an 80x25 colour screen and appends it to\n"
    "the run log. It takes no argument but one of these options:\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Files:\n"
    "  user.bbs      the user base in the current folder, read and never written\n"
    "  twin10ms.log  the run log there, created when missing and else appended to\n"
    "\n"
    "*Exit status*\n"
    "  0 after a complete run; after a failure, the code that its message names;\n"
    "  255 after Ctrl-C; 64 for any other argument.\n"
    "\n"
    "Read more: man twin\n";

/// The text on standard output: 0, or 74 with a line on standard error when it fails.
int Print(std::string_view text) {
  if (WriteAll(Stream::Output, text)) return 0;
  const std::string line =
      std::string("twin: cannot write to standard output: ") + std::strerror(errno) + "\n";
  WriteAll(Stream::Error, line);
  return OutputErrorExit;
}

bool Is(const char* arg, const char* shortName, const char* longName) {
  return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

}  // namespace

int AnswerArguments(int argc, const char* const argv[]) {
  if (argc == 2 && Is(argv[1], "-h", "--help")) return Print(Usage);
  if (argc == 2 && Is(argv[1], "-V", "--version")) return Print("twin " + VersionText() + "\n");
  // The first argument not taken: the first unless it is one of the above, else the second.
  const char* misused = argc > 2 && (Is(argv[1], "-h", "--help") || Is(argv[1], "-V", "--version"))
                            ? argv[2]
                            : argv[1];
  std::string text = "twin: unexpected argument '";
  for (const char* p = misused; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    text += ch < 0x20 || ch == 0x7F ? '?' : *p;
  }
  text += "'\n";
  text += Usage;
  WriteAll(Stream::Error, text);
  return UsageErrorExit;
}

}  // namespace twin
