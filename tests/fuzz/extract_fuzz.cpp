// Any bytes, unpacked as a tar.gz (or a zip when the first byte is 'z'),
// either fail or make plain directories and files, all inside the target:
// nothing beside it, no link, no setuid or setgid bit, no device or pipe.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/module/module_parts.hpp"

namespace {

void Check(bool holds, const char* what, const std::string& path) {
  if (holds) return;
  std::fprintf(stderr, "extract: %s: %s\n", what, path.c_str());
  std::abort();
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  Check(d != nullptr, "cannot list", dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// Checks every entry below dir and opens each directory to its owner, so that
// a tree with mode 0 directories can be walked and removed without root.
void CheckTree(const std::string& dir) {
  for (const std::string& name : Names(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    Check(::lstat(path.c_str(), &st) == 0, "cannot stat", path);
    Check(!S_ISLNK(st.st_mode), "symbolic link", path);
    Check((st.st_mode & (S_ISUID | S_ISGID)) == 0, "setuid or setgid bit", path);
    Check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "neither file nor directory", path);
    if (!S_ISDIR(st.st_mode)) continue;
    Check(::chmod(path.c_str(), 0700) == 0, "cannot chmod", path);
    CheckTree(path);
  }
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : Names(path)) RemoveTree(path + "/" + name);
    Check(::rmdir(path.c_str()) == 0, "cannot remove", path);
  } else {
    Check(::unlink(path.c_str()) == 0, "cannot remove", path);
  }
}

std::string MakeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelp-extract.XXXXXX";
  Check(::mkdtemp(pattern.data()) != nullptr, "cannot make", pattern);
  return pattern;
}

void WriteArchive(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "cannot create", path);
  Check(std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "cannot write", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // root/x.tar.gz beside root/parent/target: the archive may fill only target.
  const std::string root = MakeRoot();
  const std::string archive = root + (size > 0 && data[0] == 'z' ? "/x.zip" : "/x.tar.gz");
  const std::string parent = root + "/parent";
  const std::string target = parent + "/target";
  WriteArchive(archive, data, size);
  Check(::mkdir(parent.c_str(), 0755) == 0 && ::mkdir(target.c_str(), 0755) == 0, "cannot make", target);

  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "cannot open", archive);
  char* error = nullptr;
  if (kelp::net_module::ExtractArchive(fd, archive.c_str(), target.c_str(), 0, &error) != 0)
    Check(error != nullptr, "failure without a message", archive);
  std::free(error);
  ::close(fd);

  Check(Names(root).size() == 2, "entry beside the archive", root);
  const std::vector<std::string> beside = Names(parent);
  Check(beside.size() == 1 && beside[0] == "target", "entry beside the target", parent);
  struct stat st;
  Check(::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode), "target is no directory", target);
  CheckTree(target);
  RemoveTree(root);
  return 0;
}
