/* Preloaded into the program under test: lowers the open-file limit to TWIN_TEST_NOFILE once
   the dynamic loader has done its own opens, so the program meets a real EMFILE. */
#include <stdlib.h>
#include <sys/resource.h>

__attribute__((constructor)) static void LowerOpenFileLimit(void) {
  const char* value = getenv("TWIN_TEST_NOFILE");
  if (value == NULL) return;
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = (rlim_t)strtoul(value, NULL, 10);
  setrlimit(RLIMIT_NOFILE, &limit);
}
