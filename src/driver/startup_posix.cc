#include "driver/startup.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace twin {

void GuardProcess() {
#ifdef __linux__
  // Cannot fail with these arguments.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace twin
