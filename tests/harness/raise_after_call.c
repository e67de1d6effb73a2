/* Preloaded into the program under test: raises a signal right after the Nth call of tcsetattr,
   of signal or of write to standard output returns, as in TWIN_TEST_RAISE="tcsetattr 1 15", so
   that a signal lands at one exact moment of the program's terminal handling. "write:TEXT"
   counts instead the writes, to any file, whose bytes begin with TEXT (a log line's prefix).
   "tzset" counts the calls that may load the time zone: tzset and localtime_r; "prctl" the
   calls of prctl.
   With TWIN_TEST_CALLS=PATH the number of calls counted is written to PATH at the program's
   exit: the calls a run makes may vary with its timing, and a test learns so whether the signal
   came after the run's last one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/prctl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* Whether the call `name` is the one asked for; `bytes` are what a write wrote. */
static int Counts(const char* wanted, const char* name, int fd, const void* bytes, size_t size) {
  if (strcmp(name, "write") != 0) return strcmp(wanted, name) == 0;
  if (strcmp(wanted, "write") == 0) return fd == STDOUT_FILENO;
  if (strncmp(wanted, "write:", 6) != 0) return 0;
  const size_t length = strlen(wanted + 6);
  return size >= length && memcmp(bytes, wanted + 6, length) == 0;
}

static int calls = 0;

__attribute__((destructor)) static void ReportCalls(void) {
  const char* path = getenv("TWIN_TEST_CALLS");
  if (path == NULL) return;
  FILE* file = fopen(path, "w");
  if (file == NULL) return;
  fprintf(file, "%d\n", calls);
  fclose(file);
}

static void AfterCall(const char* name, int fd, const void* bytes, size_t size) {
  char wanted[32];
  int nth = 0, sig = 0;
  const char* request = getenv("TWIN_TEST_RAISE");
  if (request == NULL || sscanf(request, "%31s %d %d", wanted, &nth, &sig) != 3) return;
  if (Counts(wanted, name, fd, bytes, size) && ++calls == nth) raise(sig);
}

int tcsetattr(int fd, int actions, const struct termios* modes) {
  int (*real)(int, int, const struct termios*) =
      (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  int result = real(fd, actions, modes);
  AfterCall("tcsetattr", fd, NULL, 0);
  return result;
}

sighandler_t signal(int sig, sighandler_t handler) {
  sighandler_t (*real)(int, sighandler_t) =
      (sighandler_t(*)(int, sighandler_t))dlsym(RTLD_NEXT, "signal");
  sighandler_t result = real(sig, handler);
  AfterCall("signal", -1, NULL, 0);
  return result;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  ssize_t (*real)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t result = real(fd, bytes, size);
  AfterCall("write", fd, bytes, result > 0 ? (size_t)result : 0);
  return result;
}

void tzset(void) {
  void (*real)(void) = (void (*)(void))dlsym(RTLD_NEXT, "tzset");
  real();
  AfterCall("tzset", -1, NULL, 0);
}

struct tm* localtime_r(const time_t* t, struct tm* out) {
  struct tm* (*real)(const time_t*, struct tm*) =
      (struct tm * (*)(const time_t*, struct tm*)) dlsym(RTLD_NEXT, "localtime_r");
  struct tm* result = real(t, out);
  AfterCall("tzset", -1, NULL, 0);
  return result;
}

int prctl(int option, ...) {
  va_list more;
  va_start(more, option);
  const unsigned long a2 = va_arg(more, unsigned long), a3 = va_arg(more, unsigned long),
                      a4 = va_arg(more, unsigned long), a5 = va_arg(more, unsigned long);
  va_end(more);
  int (*real)(int, ...) = (int (*)(int, ...))dlsym(RTLD_NEXT, "prctl");
  int result = real(option, a2, a3, a4, a5);
  AfterCall("prctl", -1, NULL, 0);
  return result;
}
