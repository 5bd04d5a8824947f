#pragma once

// Which build the end-to-end suite drives. The same sources make two test
// programs: kelp_e2e_test runs the kelp of its build tree; kelp_exe_e2e_test
// (compiled with KELP_E2E_WINDOWS=1) runs kelp.exe under Wine, with the
// Windows release names, zip archives and a Windows home.
#ifndef KELP_E2E_WINDOWS
#define KELP_E2E_WINDOWS 0
#endif

namespace kelp::testing {

inline constexpr bool kTargetWindows = KELP_E2E_WINDOWS != 0;

// Whether kelp can make the link `current`: Wine makes no junction, and its
// directory symbolic links are empty promises, so under it every command
// that moves the link takes the way without one and warns.
inline constexpr bool kLinksMade = !kTargetWindows;

}  // namespace kelp::testing

// Skips a case that cannot apply to kelp.exe, with the reason that the case
// table in tests/README gives.
#define KELP_POSIX_ONLY(why) \
  if (::kelp::testing::kTargetWindows) GTEST_SKIP() << "not for kelp.exe: " << why
