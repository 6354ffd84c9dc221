// Preloaded into a viewer under test: the process kills itself (SIGKILL) at the first rename
// whose new name ends with $ROVEL_KILL_AT_RENAME_TO and whose old name holds
// $ROVEL_KILL_AT_RENAME_FROM (when set), before the rename is made.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void kill_if_wanted(const char* from, const char* to) {
  const char* to_end = getenv("ROVEL_KILL_AT_RENAME_TO");
  const char* from_part = getenv("ROVEL_KILL_AT_RENAME_FROM");
  if (!to_end || !*to_end || !from || !to) return;
  size_t n = strlen(to), k = strlen(to_end);
  if (n < k || strcmp(to + n - k, to_end) != 0) return;
  if (from_part && *from_part && !strstr(from, from_part)) return;
  kill(getpid(), SIGKILL);
}

int rename(const char* from, const char* to) {
  kill_if_wanted(from, to);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat(int a, const char* from, int b, const char* to) {
  kill_if_wanted(from, to);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(a, from, b, to);
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  kill_if_wanted(from, to);
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return real(a, from, b, to, flags);
}
