# The windows halves of the platform seam, beside the rules shared by both.
add_library(kelp_platform STATIC
  address_windows.cpp
  console_windows.cpp
  dir_windows.cpp
  environment_windows.cpp
  file.cpp
  file_windows.cpp
  links.cpp
  links_windows.cpp
  lock_windows.cpp
  memory_windows.cpp
  paths_windows.cpp
  process_windows.cpp
  sha256_windows.cpp
  signals_windows.cpp
  temp_windows.cpp
  terminal_windows.cpp
  users_windows.cpp
  wide_windows.cpp
  winhttp_windows.cpp
)
kelp_target(kelp_platform)
target_link_libraries(kelp_platform PUBLIC kelp_errorx PRIVATE ntdll ws2_32 winhttp bcrypt)
target_link_libraries(kelp_core PUBLIC kelp_platform)

if(KELP_TESTS)
  add_executable(kelp_platform_windows_test platform_windows_test.cpp)
  kelp_target(kelp_platform_windows_test)
  target_link_libraries(kelp_platform_windows_test PRIVATE kelp_platform GTest::gtest_main)
  kelp_wine_test(kelp_platform_windows_test)
endif()
