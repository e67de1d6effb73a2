/* Preloaded into the program under test, so that it meets a real EMFILE at a chosen moment:
     TWIN_TEST_NOFILE=N          lowers the open-file limit to N once the dynamic loader has done
                                 its own opens;
     TWIN_TEST_NOFILE_AT="P N L" lowers it to L just before the Nth open of the path P (as the
                                 program names it), so that this open and every later one that
                                 needs a handle above L fails. */
#undef _FORTIFY_SOURCE /* its inline open would stand in the way of the definitions here */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static void SetOpenFileLimit(unsigned long value) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = (rlim_t)value;
  setrlimit(RLIMIT_NOFILE, &limit);
}

__attribute__((constructor)) static void LowerOpenFileLimit(void) {
  const char* value = getenv("TWIN_TEST_NOFILE");
  if (value != NULL) SetOpenFileLimit(strtoul(value, NULL, 10));
}

/* Counts the opens of the requested path and lowers the limit before the chosen one. */
static void BeforeOpen(const char* path) {
  static int opens = 0;
  char wanted[256];
  int nth = 0;
  unsigned long limit = 0;
  const char* request = getenv("TWIN_TEST_NOFILE_AT");
  if (request == NULL || path == NULL ||
      sscanf(request, "%255s %d %lu", wanted, &nth, &limit) != 3)
    return;
  if (strcmp(wanted, path) == 0 && ++opens == nth) SetOpenFileLimit(limit);
}

typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenAtCall)(int, const char*, int, ...);
typedef int (*CheckedOpenCall)(const char*, int);

/* Declares `mode`: the argument after `flags`, there only when the flags create a file. */
#define TAKE_MODE(flags)                                         \
  mode_t mode = 0;                                               \
  if (((flags)&O_CREAT) || ((flags)&O_TMPFILE) == O_TMPFILE) {   \
    va_list args;                                                \
    va_start(args, flags);                                       \
    mode = (mode_t)va_arg(args, int);                            \
    va_end(args);                                                \
  }

int open(const char* path, int flags, ...) {
  TAKE_MODE(flags);
  BeforeOpen(path);
  return ((OpenCall)dlsym(RTLD_NEXT, "open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  TAKE_MODE(flags);
  BeforeOpen(path);
  return ((OpenCall)dlsym(RTLD_NEXT, "open64"))(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  TAKE_MODE(flags);
  BeforeOpen(path);
  return ((OpenAtCall)dlsym(RTLD_NEXT, "openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  TAKE_MODE(flags);
  BeforeOpen(path);
  return ((OpenAtCall)dlsym(RTLD_NEXT, "openat64"))(dir, path, flags, mode);
}

/* The checked forms that _FORTIFY_SOURCE puts in place of open when the flags create nothing. */
int __open_2(const char* path, int flags) {
  BeforeOpen(path);
  return ((CheckedOpenCall)dlsym(RTLD_NEXT, "__open_2"))(path, flags);
}

int __open64_2(const char* path, int flags) {
  BeforeOpen(path);
  return ((CheckedOpenCall)dlsym(RTLD_NEXT, "__open64_2"))(path, flags);
}
