/* typed_break FOLDER COMMAND...: runs COMMAND (twin.exe under wine) in FOLDER on a pseudo-terminal
 * of 80x25, with FOLDER's run log a FIFO that is read slowly, so that the run lasts; once the
 * screen shows the scan, types Ctrl-C. Exits 0 when the run then ends with 255 and its screen
 * shows "^C", 1 otherwise (saying why). Built for this machine by scripts/check-windows. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static char screen[1 << 20];
static size_t shown;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: typed_break FOLDER COMMAND...\n");
    return 2;
  }
  if (chdir(argv[1]) != 0 || (mkfifo("twin10ms.log", 0600) != 0 && errno != EEXIST)) {
    perror("typed_break: folder");
    return 1;
  }
  /* Opened before the program, read and write, so that neither side waits at its open. */
  const int log = open("twin10ms.log", O_RDWR | O_NONBLOCK);
  if (log < 0) {
    perror("typed_break: log");
    return 1;
  }
  struct winsize size = {25, 80, 0, 0};
  int master;
  const pid_t child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) {
    perror("typed_break: forkpty");
    return 1;
  }
  if (child == 0) {
    close(log);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  const long long start = now_ms();
  long long typed = 0;
  int status = 0, ended = 0;
  char buffer[4096];
  while (!ended && now_ms() - start < 60000) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0 && shown + (size_t)n < sizeof screen) {
        memcpy(screen + shown, buffer, (size_t)n);
        shown += (size_t)n;
      }
    }
    /* The log taken at about 20 KB a second: the run waits for it. */
    (void)!read(log, buffer, 400);
    if (!typed && memmem(screen, shown, "Users found", 11) != NULL && now_ms() - start > 500) {
      (void)!write(master, "\x03", 1);
      typed = now_ms();
    }
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    fprintf(stderr, "typed_break: the run did not end%s\n", typed ? " after Ctrl-C" : "; no scan seen");
    return 1;
  }
  /* What the pseudo-terminal still holds. */
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0 || shown + (size_t)n >= sizeof screen) break;
    memcpy(screen + shown, buffer, (size_t)n);
    shown += (size_t)n;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!typed) {
    fprintf(stderr, "typed_break: the run ended (%d) before Ctrl-C was typed\n", code);
    return 1;
  }
  if (code != 255 || memmem(screen, shown, "^C", 2) == NULL) {
    fprintf(stderr, "typed_break: Ctrl-C ended the run with %d, %s\n", code,
            memmem(screen, shown, "^C", 2) ? "^C shown" : "no ^C shown");
    return 1;
  }
  printf("typed_break: Ctrl-C ended the run with 255 after %lld ms\n", now_ms() - typed);
  return 0;
}
