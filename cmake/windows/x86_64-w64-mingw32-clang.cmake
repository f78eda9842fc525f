# Cross toolchain for the 64-bit Windows program: clang compiles for x86_64-w64-mingw32 (it keeps the guaranteed
# tail transfers that translated code needs) against mingw-w64's headers only, and mingw-w64's g++ driver links,
# statically, so the programs need no C or C++ runtime DLL of the toolchain.
#   cmake -S . -B build-windows --toolchain cmake/windows/x86_64-w64-mingw32-clang.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZANTHOR_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(ZANTHOR_MINGW_GXX ${ZANTHOR_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(ZANTHOR_MINGW_GCC ${ZANTHOR_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_C_COMPILER clang REQUIRED)
find_program(CMAKE_CXX_COMPILER clang++ REQUIRED)
find_program(CMAKE_AR ${ZANTHOR_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB ${ZANTHOR_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_RC_COMPILER ${ZANTHOR_MINGW_TRIPLE}-windres REQUIRED)
# The Windows folder's programs are stripped copies; their debug information stays in the build tree.
find_program(CMAKE_STRIP ${ZANTHOR_MINGW_TRIPLE}-strip REQUIRED)
find_program(CMAKE_OBJCOPY ${ZANTHOR_MINGW_TRIPLE}-objcopy REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${ZANTHOR_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZANTHOR_MINGW_TRIPLE})

# The include folders of the posix-threads mingw-w64 g++ (libstdc++ and the Windows headers), in its own order.
# Without -nostdinc++ -nostdlibinc clang would also read the build machine's /usr/include.
execute_process(COMMAND ${ZANTHOR_MINGW_GXX} -E -x c++ - -v INPUT_FILE /dev/null OUTPUT_QUIET
                ERROR_VARIABLE gxx_search RESULT_VARIABLE gxx_result)
if(NOT gxx_result EQUAL 0)
  message(FATAL_ERROR "${ZANTHOR_MINGW_GXX} could not report its include folders")
endif()
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)End of search list.*" "\\1" gxx_search "${gxx_search}")
string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" gxx_search "${gxx_search}")
set(mingw_c_includes "")
set(mingw_cxx_includes "")
foreach(dir IN LISTS gxx_search)
  string(STRIP "${dir}" dir)
  if(dir)
    get_filename_component(dir "${dir}" REALPATH)
  endif()
  # gcc's own folders (intrinsics, stddef.h) are left out: clang brings its own.
  if(dir AND (NOT dir MATCHES "/include(-fixed)?$" OR dir STREQUAL "/usr/${ZANTHOR_MINGW_TRIPLE}/include"))
    string(APPEND mingw_cxx_includes " -isystem ${dir}")
    if(NOT dir MATCHES "/c\\+\\+")
      string(APPEND mingw_c_includes " -isystem ${dir}")
    endif()
  endif()
endforeach()
set(CMAKE_C_FLAGS_INIT "-nostdlibinc${mingw_c_includes}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -nostdlibinc${mingw_cxx_includes}")

# Linking through clang would put libgcc_eh after winpthread; the g++ driver orders mingw's libraries itself. The
# link rules are set in a rules file, which CMake reads after its own platform rules.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-link-rules.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${ZANTHOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (SDL2, Dear ImGui, GoogleTest) come from CMAKE_PREFIX_PATH, the Windows libraries' own folder.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
