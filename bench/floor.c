/* The floor of the worst case (250 records of one key, 62,250 reports): only the system work a
 * run of the program cannot avoid, in a program that, like it, starts with the C library alone.
 * In the current folder it opens "user.bbs" and a log as the program opens them, reads every
 * record of every pass at its place, and per match reads the clock and writes one log line as
 * long as the program's. Run without arguments; exit 0, or 1 when a file cannot be had. */
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

enum { Records = 250, RecordSize = 460 };

int main(void) {
  const int base = open("user.bbs", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int log = open("floor.log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (base < 0 || log < 0) return 1;
  char line[160];
  const int size = snprintf(line, sizeof line,
                            "! 5 Mar 14:07:09 TWIN  Found: %-24s (123-4567)  -> %-24s (123-4567)\r\n",
                            "USER 1", "USER 2");
  unsigned char record[RecordSize];
  long sink = 0;
  for (int i = 0; i < Records; ++i) {
    sink += pread(base, record, RecordSize, (off_t)i * RecordSize);
    for (int j = 0; j < Records; ++j) {
      sink += pread(base, record, RecordSize, (off_t)j * RecordSize);
      if (j == i) continue;
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      sink += now.tv_nsec & 1;
      sink += write(log, line, (size_t)size);
    }
  }
  return sink > 0 ? 0 : 1;
}
