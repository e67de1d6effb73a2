#include "driver/run.h"

#include <cstdint>

#include "console/console.h"
#include "fatal/fatal.h"
#include "userbase/user_base.h"

namespace twin {
namespace {

UserBase userBase;

}  // namespace

[[noreturn]] void RunTwin() {
  std::int64_t size = MeasureUserBase();
  std::int32_t userCount = UserCount(size);
  (void)userCount;
  OpenUserBase(userBase);
  CloseUserBase(userBase);
  SetTextColor(7);
  EndProgram(0);
}

}  // namespace twin
