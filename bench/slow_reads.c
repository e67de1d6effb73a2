/* Preloaded into the program by bench_link: every read of one whole record (460 bytes) takes
 * BENCH_SLOW_READ_NS nanoseconds longer (55,000 by default), as on a slow network share. The
 * delay is a busy wait, as precise as the clock, so that the figure is the same on every run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long Delay(void) {
  static long long delay = -1;
  if (delay < 0) {
    const char* v = getenv("BENCH_SLOW_READ_NS");
    delay = v != NULL ? atoll(v) : 55000;
  }
  return delay;
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t) = NULL;
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
  if (size == 460) {
    const long long until = Now() + Delay();
    while (Now() < until) {
    }
  }
  return real(fd, buffer, size, offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return pread64(fd, buffer, size, offset);
}
