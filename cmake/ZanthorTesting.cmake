find_package(GTest REQUIRED)
include(GoogleTest)

# zanthor_add_gtest(NAME src... [POSIX src...] [NOT_ON_WINDOWS reason] [LIBS lib...] [SHARDS n]): one GoogleTest
# executable, its cases registered with ctest. Every test area declares its programs once, for both trees (the
# Windows tree takes each area's unit tests, tests/windows): POSIX lists the sources that need POSIX calls, left
# out of the Windows build; NOT_ON_WINDOWS says why a whole program is not built there. Under a cross-compiling
# emulator the program is one test, or n tests of a share of its cases each.
function(zanthor_add_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS;NOT_ON_WINDOWS" "LIBS;POSIX" ${ARGN})
  if(NOT ZANTHOR_POSIX_TESTS AND ARG_NOT_ON_WINDOWS)
    return()
  endif()
  if(ZANTHOR_POSIX_TESTS)
    list(APPEND ARG_UNPARSED_ARGUMENTS ${ARG_POSIX})
  endif()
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

# zanthor_program_launcher(target name out_var [PREFIX wine-prefix]): a command that starts the program `target`
# as a Linux program starts, for test scripts: in a cross build a launcher through the emulator (with a Wine prefix
# of its own when PREFIX is given), else the program itself.
function(zanthor_program_launcher target name out_var)
  cmake_parse_arguments(ARG "" "PREFIX" "" ${ARGN})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    if(ARG_PREFIX)
      list(GET emulator 0 runner)
      set(emulator ${runner} ${ARG_PREFIX})
    endif()
    set(launcher ${CMAKE_BINARY_DIR}/launchers/${name})
    set(${out_var} ${launcher} PARENT_SCOPE)
    get_property(made GLOBAL PROPERTY ZANTHOR_LAUNCHER_${name})
    if(made)  # several tests start the same program
      return()
    endif()
    set_property(GLOBAL PROPERTY ZANTHOR_LAUNCHER_${name} ON)
    list(JOIN emulator "\" \"" emulator)
    file(GENERATE OUTPUT ${launcher} CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(${out_var} $<TARGET_FILE:${target}> PARENT_SCOPE)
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
  zanthor_program_launcher(${ARG_PROGRAM} ${ARG_PROGRAM} program)
  set(command ${ZANTHOR_PYTHON} ${CMAKE_SOURCE_DIR}/tools/state_hashes/reference_hashes.py
      ${program} --rom ${ARG_ROM} --frames ${ARG_FRAMES} --model ${ARG_MODEL})
  if(ARG_INPUT)
    list(APPEND command --input-file ${ARG_INPUT})
  endif()
  add_test(NAME ${name} COMMAND ${command} -- ${ARG_ARGS})
  # The runs' own CPU time bounds them (reference_hashes.py); the clock only catches a hang. A quarter second a
  # frame leaves each run a few percent of a core, as on a machine loaded far beyond its cores.
  math(EXPR timeout "${ARG_FRAMES} / 4")
  if(timeout LESS 900)
    set(timeout 900)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS conformance TIMEOUT ${timeout})
endfunction()

# zanthor_add_image_checks(TEST ROM path SEEDS path TRANSLATION target PROGRAMS suffix FRAMES n MODEL m): a cartridge
# image translated (the target TRANSLATION) into its own host program zanthor-SUFFIX and state-hashes program
# state-hashes-SUFFIX, both in the tree's tests/. The test TEST runs it in lock step with the interpreter, then
# normally to the same end state as zanthor-interp (tools/random_programs/check.py); TEST_reference compares its
# normal run with the reference run.
function(zanthor_add_image_checks test)
  cmake_parse_arguments(ARG "" "ROM;SEEDS;TRANSLATION;PROGRAMS;FRAMES;MODEL" "" ${ARGN})
  if(NOT TARGET zanthor_image_host_main)  # every such program's main, compiled once
    add_library(zanthor_image_host_main OBJECT ${CMAKE_SOURCE_DIR}/host/main.cpp)
    add_library(zanthor_image_state_hashes_main OBJECT ${CMAKE_SOURCE_DIR}/tools/state_hashes/state_hashes.cpp)
    target_link_libraries(zanthor_image_host_main PRIVATE zanthor_host)
    target_link_libraries(zanthor_image_state_hashes_main PRIVATE zanthor_host)
  endif()
  zanthor_add_translation(${ARG_TRANSLATION} ${ARG_ROM} ${ARG_SEEDS} DATA_FILES 1)
  add_executable(zanthor-${ARG_PROGRAMS} $<TARGET_OBJECTS:zanthor_image_host_main>)
  add_executable(state-hashes-${ARG_PROGRAMS} $<TARGET_OBJECTS:zanthor_image_state_hashes_main>)
  foreach(program zanthor-${ARG_PROGRAMS} state-hashes-${ARG_PROGRAMS})
    target_link_libraries(${program} PRIVATE zanthor_host "$<LINK_GROUP:RESCAN,dova_runtime,${ARG_TRANSLATION}>")
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endforeach()
  add_test(NAME ${test}
           COMMAND ${ZANTHOR_PYTHON} ${CMAKE_SOURCE_DIR}/tools/random_programs/check.py
                   $<TARGET_FILE:zanthor-${ARG_PROGRAMS}> $<TARGET_FILE:zanthor-interp>
                   $<TARGET_FILE:state-hashes-interp> ${ARG_ROM} ${ARG_FRAMES} --model ${ARG_MODEL})
  set_tests_properties(${test} PROPERTIES LABELS conformance TIMEOUT 300)
  zanthor_add_reference_hash_test(${test}_reference PROGRAM state-hashes-${ARG_PROGRAMS} ROM ${ARG_ROM}
                                  FRAMES ${ARG_FRAMES} MODEL ${ARG_MODEL})
endfunction()
