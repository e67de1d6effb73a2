#include <gtest/gtest.h>

#include <cerrno>

#include "fatal/fatal.h"

namespace twin {
namespace {

TEST(SystemErrorCode, MapsSystemErrorsToTheTableCodes) {
  struct Case {
    int err;
    IoDirection direction;
    int code;
  } cases[] = {
      {ENOENT, IoDirection::None, 2},   {ENOTDIR, IoDirection::None, 3},
      {EMFILE, IoDirection::None, 4},   {ENFILE, IoDirection::None, 4},
      {EACCES, IoDirection::None, 5},   {EPERM, IoDirection::None, 5},
      {EISDIR, IoDirection::None, 5},   {EBADF, IoDirection::None, 6},
      {ENOSPC, IoDirection::Write, 101}, {EDQUOT, IoDirection::Write, 101},
      {EFBIG, IoDirection::Write, 101}, {EROFS, IoDirection::None, 150},
      {EIO, IoDirection::Read, 100},    {EIO, IoDirection::Write, 101},
      {EIO, IoDirection::None, 162},
      // A link loop or an over-long name cannot be resolved; a socket or a device with nothing
      // behind it refuses access.
      {ELOOP, IoDirection::None, 3},    {ENAMETOOLONG, IoDirection::None, 3},
      {ENXIO, IoDirection::None, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, static_cast<int>(SystemErrorCode(c.err, c.direction))) << c.err;
}

}  // namespace
}  // namespace twin
