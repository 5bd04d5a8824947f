#pragma once

#include <string>
#include <vector>

#include "core/root/leftovers.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// Trees moved out of their final names in store/ to trash names, so that a
// removal is a rename, then the record, then the delete: whenever a run
// dies, every recorded tree stands under its final name or, in the moment
// between the rename and the record, under a trash name that the next run
// moves back (see SettleStore). Renames are made under the store lock; each
// entry is held (root::TempHold) until it is deleted, so that another run's sweep
// leaves it to the run that owns it.
class Trash {
 public:
  explicit Trash(std::string store_dir) : store_dir_(std::move(store_dir)) {}
  Trash(const Trash&) = delete;
  Trash& operator=(const Trash&) = delete;

  // Renames store/<release> to a fresh trash name and holds it. A missing
  // tree is no error and sets nothing aside.
  errorx::Status SetAside(const std::string& release);
  // Takes over a trash entry of store/ that a killed run left, to delete it.
  void Take(const std::string& name);
  // Moves every tree set aside back to its final name: the removal did not
  // happen. What cannot go back stays for the next run's SettleStore.
  void PutBack();
  // Deletes every entry; the first failure is returned, and whatever stays
  // is deleted by a later run.
  errorx::Status Empty();

 private:
  struct Entry {
    std::string release;
    std::string name;
    root::TempHold hold;
  };
  std::string store_dir_;
  std::vector<Entry> entries_;
};

}  // namespace kelp::layout
