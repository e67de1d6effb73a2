/*
 * Checks the mapping of Windows error numbers row by row, both where the direction decides the
 * code and where it has no say.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "fatal/fatal.h"

namespace twin {
namespace {

// ERROR_CRC has no case of its own, so the direction decides: 100 for a read, 101 for a write.
// ERROR_WRITE_PROTECT stays 150 even with Write, as its own case matches first.
TEST(SystemErrorCode, MapsWindowsErrorsToTheTableCodes) {
  struct Case {
    DWORD err;
    IoDirection direction;
    int code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, IoDirection::None, 2},  {ERROR_PATH_NOT_FOUND, IoDirection::None, 3},
      {ERROR_FILENAME_EXCED_RANGE, IoDirection::None, 3},
      {ERROR_CANT_RESOLVE_FILENAME, IoDirection::None, 3},
      {ERROR_TOO_MANY_OPEN_FILES, IoDirection::None, 4}, {ERROR_ACCESS_DENIED, IoDirection::None, 5},
      {ERROR_SHARING_VIOLATION, IoDirection::None, 5}, {ERROR_LOCK_VIOLATION, IoDirection::None, 5},
      {ERROR_INVALID_HANDLE, IoDirection::None, 6},  {ERROR_WRITE_PROTECT, IoDirection::Write, 150},
      {ERROR_DISK_FULL, IoDirection::Write, 101},    {ERROR_HANDLE_DISK_FULL, IoDirection::Write, 101},
      {ERROR_NOT_ENOUGH_MEMORY, IoDirection::None, 203},
      {ERROR_CRC, IoDirection::Read, 100},           {ERROR_CRC, IoDirection::Write, 101},
      {ERROR_IO_DEVICE, IoDirection::None, 162},     {ERROR_GEN_FAILURE, IoDirection::Read, 100},
  };
  // The DWORD is passed as an int and cast back inside SystemErrorCode, which restores the same
  // value.
  for (const Case& c : cases)
    EXPECT_EQ(c.code, static_cast<int>(SystemErrorCode(static_cast<int>(c.err), c.direction))) << c.err;
}

}  // namespace
}  // namespace twin
