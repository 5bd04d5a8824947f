# What the Windows halves of the platform seam link, and their tests.
target_link_libraries(kelp_platform PUBLIC kelp_errorx PRIVATE ntdll ws2_32 winhttp bcrypt)
target_link_libraries(kelp_core PUBLIC kelp_platform)

if(KELP_TESTS)
  add_executable(kelp_platform_windows_test platform_windows_test.cpp)
  kelp_target(kelp_platform_windows_test)
  target_link_libraries(kelp_platform_windows_test PRIVATE kelp_platform GTest::gtest_main)
  kelp_wine_test(kelp_platform_windows_test)
endif()
