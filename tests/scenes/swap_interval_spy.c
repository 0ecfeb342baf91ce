/* Preloaded into the player by run_desktop_checks.py: stands in for SDL's swap-interval calls, writes each
 * one to the file named by PEL_SWAP_SPY_LOG ("set N" or "get") and accepts every interval except those
 * listed in PEL_SWAP_SPY_REFUSE (comma-separated), so that the player's choice can be seen on a server whose
 * own context refuses them all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int current_interval = 0;

static void record(const char* line) {
  const char* path = getenv("PEL_SWAP_SPY_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s\n", line);
  fclose(f);
}

static int refused(int interval) {
  const char* list = getenv("PEL_SWAP_SPY_REFUSE");
  char wanted[16];
  snprintf(wanted, sizeof wanted, "%d", interval);
  while (list && *list) {
    size_t length = strcspn(list, ",");
    if (length == strlen(wanted) && strncmp(list, wanted, length) == 0) return 1;
    list += length;
    if (*list == ',') ++list;
  }
  return 0;
}

__attribute__((visibility("default"))) int SDL_GL_SetSwapInterval(int interval) {
  char line[32];
  snprintf(line, sizeof line, "set %d", interval);
  record(line);
  if (refused(interval)) return -1;
  current_interval = interval;
  return 0;
}

__attribute__((visibility("default"))) int SDL_GL_GetSwapInterval(void) {
  record("get");
  return current_interval;
}
