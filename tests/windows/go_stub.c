/* go.exe of the end-to-end suite's Windows releases: prints the release's
   name from ..\VERSION beside its bin directory, as the suite's POSIX go
   script echoes it, whatever its arguments. Its line ends in \n alone, as
   Go's own output does on Windows. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(void) {
  char path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  for (int up = 0; up < 2; ++up) {
    char* slash = strrchr(path, '\\');
    if (slash == NULL) return 2;
    *slash = '\0';
  }
  strcat(path, "\\VERSION");
  FILE* version = fopen(path, "rb");
  if (version == NULL) return 2;
  char line[256];
  size_t n = fread(line, 1, sizeof line - 1, version);
  fclose(version);
  line[n] = '\0';
  line[strcspn(line, "\r\n")] = '\0';
  _setmode(_fileno(stdout), _O_BINARY);
  printf("%s\n", line);
  return 0;
}
