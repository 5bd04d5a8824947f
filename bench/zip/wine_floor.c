// What writing a release tree costs on Windows (under Wine here) with no
// inflating: the files of a manifest, with their names and sizes, made
// through the calls kelp.exe's unpacker makes for each. Directories are
// made relative to their open parent and kept open; each file is one
// NtCreateFile relative to its directory (a new file), one WriteFile a
// piece, one CloseHandle.
//   wine_floor.exe MANIFEST TARGET
// MANIFEST: one entry a line, "SIZE NAME" ("-1 NAME/" for a directory),
// names with "/" below TARGET, parents before children.
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// From the DDK, as kelp's platform layer names them.
#define KELP_FILE_CREATE 2
#define KELP_DIRECTORY_FILE 0x1
#define KELP_NON_DIRECTORY_FILE 0x40
#define KELP_SYNCHRONOUS_IO_NONALERT 0x20
#define KELP_OPEN_REPARSE_POINT 0x200000
#define KELP_OPEN_FOR_BACKUP_INTENT 0x4000

enum { kPiece = 64 << 10, kMaxDirs = 1 << 16 };

static char piece[kPiece];

struct OpenDir {
  char* name;  // below TARGET, without a trailing slash
  HANDLE handle;
};
static struct OpenDir dirs[kMaxDirs];
static int dir_count;

static void Die(const char* what, const char* name) {
  fprintf(stderr, "wine_floor: %s %s\n", what, name);
  exit(1);
}

static HANDLE Create(HANDLE root, const char* name, ACCESS_MASK access, ULONG options) {
  WCHAR wide[1024];
  const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 1024);
  if (length <= 1) Die("name", name);
  UNICODE_STRING unicode;
  unicode.Buffer = wide;
  unicode.Length = (USHORT)((length - 1) * sizeof(WCHAR));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, root, NULL);
  IO_STATUS_BLOCK io;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &io, NULL, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, KELP_FILE_CREATE,
      options | KELP_SYNCHRONOUS_IO_NONALERT | KELP_OPEN_REPARSE_POINT | KELP_OPEN_FOR_BACKUP_INTENT, NULL, 0);
  if (status < 0) Die("create", name);
  return handle;
}

// The open directory that holds path, found from the end of the list: the
// manifest lists a directory's entries soon after it.
static HANDLE Parent(const char* path, const char** base) {
  const char* slash = strrchr(path, '/');
  if (slash == NULL) {
    *base = path;
    return dirs[0].handle;
  }
  *base = slash + 1;
  const size_t length = (size_t)(slash - path);
  for (int i = dir_count - 1; i > 0; --i)
    if (strlen(dirs[i].name) == length && memcmp(dirs[i].name, path, length) == 0) return dirs[i].handle;
  Die("no parent for", path);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) Die("usage:", "wine_floor.exe MANIFEST TARGET");
  FILE* manifest = fopen(argv[1], "r");
  if (manifest == NULL) Die("open", argv[1]);
  dirs[0].name = "";
  dirs[0].handle = CreateFileA(argv[2], FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (dirs[0].handle == INVALID_HANDLE_VALUE) Die("open", argv[2]);
  dir_count = 1;
  memset(piece, 'k', sizeof piece);
  char line[2048];
  long files = 0;
  while (fgets(line, sizeof line, manifest) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    char* name = strchr(line, ' ');
    if (name == NULL) Die("manifest line", line);
    *name++ = '\0';
    const long long size = atoll(line);
    const char* base = NULL;
    if (size < 0) {
      name[strlen(name) - 1] = '\0';
      if (dir_count == kMaxDirs) Die("too many directories at", name);
      HANDLE parent = Parent(name, &base);
      dirs[dir_count].handle = Create(parent, base, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, KELP_DIRECTORY_FILE);
      dirs[dir_count].name = _strdup(name);
      ++dir_count;
      continue;
    }
    HANDLE parent = Parent(name, &base);
    HANDLE file = Create(parent, base, FILE_GENERIC_WRITE | DELETE, KELP_NON_DIRECTORY_FILE);
    for (long long left = size; left > 0;) {
      const DWORD want = left > kPiece ? kPiece : (DWORD)left;
      DWORD put = 0;
      if (!WriteFile(file, piece, want, &put, NULL) || put == 0) Die("write", name);
      left -= put;
    }
    if (!CloseHandle(file)) Die("close", name);
    ++files;
  }
  printf("%ld files, %d directories\n", files, dir_count - 1);
  return 0;
}
