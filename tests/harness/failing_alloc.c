/* Preloaded into the program under test: memory runs out at a chosen request. With
   TWIN_TEST_FAIL_ALLOC="N", the Nth request for memory (malloc, calloc, realloc and the aligned
   forms, counted from the start of the process) and every later one fail with ENOMEM, as once
   an address space is full. Release goes on as usual. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static long requests = 0;

/* Whether this request fails. getenv allocates nothing. */
static int Fails(void) {
  static long failFrom = -1;
  if (failFrom < 0) {
    const char* value = getenv("TWIN_TEST_FAIL_ALLOC");
    failFrom = value != NULL ? atol(value) : 0;
  }
  ++requests;
  if (failFrom > 0 && requests >= failFrom) {
    errno = ENOMEM;
    return 1;
  }
  return 0;
}

void* malloc(size_t size) { return Fails() ? NULL : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return Fails() ? NULL : __libc_calloc(count, size); }
void* realloc(void* p, size_t size) { return Fails() ? NULL : __libc_realloc(p, size); }
void* memalign(size_t alignment, size_t size) {
  return Fails() ? NULL : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}
