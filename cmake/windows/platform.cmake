# Settings of the Windows build, native or cross: windows.h without its min/max macros, 64-bit file offsets in
# the C library's calls, and in a cross build Wine as the emulator that runs the test programs (ctest) in a
# prefix of the build tree's own (wine-run.sh makes it on first use). The test areas' POSIX sources are left out
# (zanthor_add_gtest), and the tests are the Windows set, which takes each area's unit tests.
set(ZANTHOR_POSIX_TESTS OFF)
set(ZANTHOR_TEST_TREE tests/windows)
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _FILE_OFFSET_BITS=64)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZANTHOR_WINE wine)
  if(ZANTHOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
  endif()
endif()
