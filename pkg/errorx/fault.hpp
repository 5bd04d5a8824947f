#pragma once

#include <stdexcept>

namespace errorx {

// The one unrecoverable fault: raised where a run cannot go on (a filter
// pattern that does not compile) and caught once, by the entry point.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace errorx
