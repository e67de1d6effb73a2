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

/* The mode argument is there only when the flags create a file. */
static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenAtCall)(int, const char*, int, ...);
typedef int (*CheckedOpenCall)(const char*, int);

#define FORWARD_OPEN(name)                                        \
  int name(const char* path, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                 \
    OpenCall real = (OpenCall)dlsym(RTLD_NEXT, #name);            \
    BeforeOpen(path);                                             \
    return real(path, flags, mode);                               \
  }

#define FORWARD_OPENAT(name)                                      \
  int name(int dir, const char* path, int flags, ...) {           \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                 \
    OpenAtCall real = (OpenAtCall)dlsym(RTLD_NEXT, #name);        \
    BeforeOpen(path);                                             \
    return real(dir, path, flags, mode);                          \
  }

/* The checked forms that _FORTIFY_SOURCE puts in place of open when the flags create nothing. */
#define FORWARD_CHECKED_OPEN(name)                                \
  int name(const char* path, int flags) {                         \
    CheckedOpenCall real = (CheckedOpenCall)dlsym(RTLD_NEXT, #name);\
    BeforeOpen(path);                                             \
    return real(path, flags);                                     \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
FORWARD_CHECKED_OPEN(__open_2)
FORWARD_CHECKED_OPEN(__open64_2)
