// stamp_checksum FILE: writes the checksum of a program file into its stamp, so that the
// program's start-up check passes. Run by the build after every link of twin; stripping the
// stamped file later keeps the check passing, as the checksum covers only what runs.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/program_stamp.h"

namespace {

int Fail(const char* path, const char* what) {
  std::fprintf(stderr, "stamp_checksum: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stamp_checksum PROGRAM\n");
    return 2;
  }
  const char* path = argv[1];
  std::vector<unsigned char> file;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path, std::strerror(errno));
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(path, "read failed");
  }

  twin::ProgramLayout layout;
  if (!twin::ReadProgramLayout(file, layout)) return Fail(path, "not an ELF program file");
  const unsigned char marker[twin::StampMarkerSize + 1] = TWIN_STAMP_MARKER;
  std::size_t stamp = twin::FindStamp(
      file, layout, std::span<const unsigned char, twin::StampMarkerSize>(marker, twin::StampMarkerSize));
  if (stamp == twin::NoStamp) return Fail(path, "no single stamp marker in the loaded segments");
  twin::WriteStamp(file, layout, stamp);

  // Only the stamp's value bytes change; write them in place and keep the file's mode and
  // everything else as it is.
  std::size_t value = stamp + twin::StampMarkerSize;
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(value));
  out.write(reinterpret_cast<const char*>(file.data() + value),
            static_cast<std::streamsize>(twin::StampSize - twin::StampMarkerSize));
  out.close();
  if (!out) return Fail(path, "write failed");
  return 0;
}
