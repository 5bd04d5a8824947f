#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// A home directory with versions recorded in <home>/.kelp/store.toml, each
// with go/VERSION and a go/bin/go script that prints its name, as an install
// leaves them.
class Installed {
 public:
  explicit Installed(const std::string& home_name = "home") : home_(dir_ / home_name) {}

  const std::string& home() const { return home_; }
  std::string Root() const { return home_ + "/.kelp"; }
  std::string StoreFile() const { return Root() + "/store.toml"; }
  std::string ConfigFile() const { return Root() + "/config.toml"; }
  std::string VersionDir(const std::string& name) const { return Root() + "/store/" + name; }
  std::map<std::string, std::string> Env() const { return CleanEnv(home_); }

  // Records the versions and lays out their trees.
  void Install(const std::vector<std::string>& names) {
    std::string text = "[store]\n";
    for (const std::string& name : names) {
      if (text.size() > 8) text += "\n";
      text += "[store.'" + name + "']\n";
      text += "filename = '" + name + ".linux-amd64.tar.gz'\n";
      text += "os = '" + kOs + "'\narch = '" + kArch + "'\n";
      text += "version = '" + name + "'\n";
      text += "sha256 = ''\nsize = 1000\nkind = 'archive'\n";
      text += "path = '" + VersionDir(name) + "'\n";
      const std::string go = VersionDir(name) + "/go/bin/go";
      WriteFile(go, "#!/bin/sh\necho " + name + "\n");
      ::chmod(go.c_str(), 0755);
      WriteFile(VersionDir(name) + "/go/VERSION", name + "\n");
    }
    WriteFile(StoreFile(), text);
  }

  void SetUse(const std::string& use) { WriteFile(ConfigFile(), "use = '" + use + "'\n"); }

 private:
  TempDir dir_;
  std::string home_;
};

}  // namespace kelp::testing
