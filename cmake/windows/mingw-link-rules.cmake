# Link rules of the cross toolchain (x86_64-w64-mingw32-clang.cmake): executables are linked by mingw-w64's own
# gcc and g++ drivers. The compile flags are not passed to them (they know no --target).
set(CMAKE_C_LINK_EXECUTABLE
    "${ZANTHOR_MINGW_GCC} <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE
    "${ZANTHOR_MINGW_GXX} <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
