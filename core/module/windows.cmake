# The network-and-archive code of kelp.exe, linked into the executable: the
# system's WinHTTP and BCrypt (through the platform seam), zlib, and the
# index reader shared with Linux.
add_library(kelp_net_impl STATIC
  ed25519_windows.cpp
  extract_windows.cpp
  zip_directory.cpp
  zip_inflate_zlib.cpp
  zip_reader.cpp
  gzip_body.cpp
  http_windows.cpp
  index.cpp
  index_stream.cpp
  module_entry.cpp
  module_hash.cpp
  proxy.cpp
  sha256_windows.cpp
  status_text.cpp
  unpack_limits.cpp
  url_path.cpp
  url_windows.cpp
)
kelp_target(kelp_net_impl)
target_link_libraries(kelp_net_impl PUBLIC kelp_helper kelp_platform kelp_errorx PRIVATE ZLIB::ZLIB)
# Nothing to load at run time: the name stays for the targets that wait for it.
add_custom_target(kelp_net)

if(KELP_TESTS)
  add_executable(kelp_net_test extract_windows_test.cpp index_test.cpp proxy_test.cpp sha256_test.cpp url_test.cpp)
  kelp_target(kelp_net_test)
  target_link_libraries(kelp_net_test PRIVATE kelp_net_impl kelp_test_support GTest::gtest_main ZLIB::ZLIB)
  kelp_wine_test(kelp_net_test)
endif()
