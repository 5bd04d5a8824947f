/* A module someone placed where kelp might look for its own: loading it runs
 * its constructor, which leaves a mark at $KELP_PLANTED_MARK. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Plant(void) {
  const char* mark = getenv("KELP_PLANTED_MARK");
  if (mark != NULL) close(open(mark, O_WRONLY | O_CREAT, 0600));
}
