/*
 * Opens root, then dir through the handle of root, and lists it; a failure at any step gives an
 * empty list.
 */
#include "core/root/dir_names.hpp"

#include "core/platform/dir.hpp"

namespace kelp::root {

std::vector<std::string> NamesIn(const std::string& root, const std::string& dir) {
  auto opened = platform::Dir::Open(root);
  if (opened.ok() && !dir.empty()) opened = opened->OpenDir(dir);
  if (!opened.ok()) return {};
  auto names = opened->List();
  return names.ok() ? std::move(*names) : std::vector<std::string>();
}

}  // namespace kelp::root
