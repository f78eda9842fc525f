find_package(GTest REQUIRED)
include(GoogleTest)

# zanthor_add_gtest(NAME src... [LIBS lib...] [SHARDS n]): one GoogleTest executable, its cases registered with
# ctest. Under a cross-compiling emulator the program is one test, or n tests of a share of its cases each.
function(zanthor_add_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(CMAKE_CROSSCOMPILING AND ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${name})
      set_tests_properties(${name}/${shard} PROPERTIES LABELS unit TIMEOUT 900
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  elseif(CMAKE_CROSSCOMPILING)
    # Under an emulator every start is costly: the whole program is one test (its output names a failing case).
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()

# zanthor_add_reference_hash_test(NAME PROGRAM target ROM path FRAMES n [MODEL auto|dmg|cgb] [INPUT script-file]
#                                 [ARGS arg...]): the normal run of PROGRAM (a program built from
# tools/state_hashes/state_hashes.cpp linked with some translation) against its reference run, every shortcut off,
# the whole machine's state compared after every frame. The test fails with the first frame and the first field
# that differ. INPUT is a file holding an input script (the host's --input text); ARGS go to every run of PROGRAM.
function(zanthor_add_reference_hash_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;ROM;FRAMES;MODEL;INPUT" "ARGS" ${ARGN})
  foreach(required PROGRAM ROM FRAMES)
    if(NOT ARG_${required})
      message(FATAL_ERROR "zanthor_add_reference_hash_test(${name}): ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_MODEL)
    set(ARG_MODEL auto)
  endif()
  set(command ${ZANTHOR_PYTHON} ${CMAKE_SOURCE_DIR}/tools/state_hashes/reference_hashes.py
      $<TARGET_FILE:${ARG_PROGRAM}> --rom ${ARG_ROM} --frames ${ARG_FRAMES} --model ${ARG_MODEL})
  if(ARG_INPUT)
    list(APPEND command --input-file ${ARG_INPUT})
  endif()
  add_test(NAME ${name} COMMAND ${command} -- ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS conformance TIMEOUT 900)
endfunction()
