/*
 * Finds the network module on disk, loads it with dlopen and hands out its function table once the
 * interface version matches. Api does this on its first call and keeps the outcome for later
 * callers. TakeError turns messages the module allocated into errors.
 */
#include "core/net/net_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/helper/path.hpp"

namespace kelp::net {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr const char* kModuleName = "libkelp_net.so";

std::string ExecutableDir() {
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  return DirName(std::string(buffer, static_cast<size_t>(n)));
}

// Beside the executable in a build tree; under lib/kelp in an installed tree.
std::string FindModule() {
  const std::string dir = ExecutableDir();
  const std::string beside = JoinPath(dir, kModuleName);
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return JoinPath(dir, "../lib/kelp", kModuleName);
}

Result<const kelp_net_api*> Load() {
  const std::string path = FindModule();
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return Plainf("load network module %s: %s", path.c_str(), ::dlerror());
  auto entry = reinterpret_cast<kelp_net_entry>(::dlsym(handle, KELP_NET_ENTRY));
  if (entry == nullptr) return Plainf("load network module %s: no entry %s", path.c_str(), KELP_NET_ENTRY);
  const kelp_net_api* api = entry();
  if (api == nullptr || api->abi_version != KELP_NET_ABI_VERSION)
    return Plainf("load network module %s: interface version mismatch", path.c_str());
  // The handle stays open on success: the table belongs to the module, which must remain mapped.
  return api;
}

}  // namespace

Result<const kelp_net_api*> Api() {
  // A failed load is kept too: later calls return the same error without a new attempt.
  static const Result<const kelp_net_api*> api = Load();
  return api;
}

errorx::Error TakeError(char* message) {
  errorx::Error error(message != nullptr ? std::string(message) : std::string("unknown error"));
  std::free(message);
  return error;
}

}  // namespace kelp::net
