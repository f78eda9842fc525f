# The game's data set: build rules that turn the editable sources of guest/data into guest modules.
# Included from guest/CMakeLists.txt; sets ZANTHOR_GUEST_DATA_MODULES (the data modules, hand-written and
# generated), ZANTHOR_GUEST_DATA_INCLUDES (their include folders) and ZANTHOR_GUEST_DATA_INCLUDE_FILES (the
# includes it generates).
#   PNG sheet  --tiles.py-->    NAME.bin --compress.py--> NAME.z --pack.py--> bankNN_streams.s, streams.inc
#   cell set   --cells.py-->    NAME.bin ...                                  streams.txt (the manifest)
#   room       --maps.py-->     NAME.bin ...
#   levels.txt + rooms + objects.txt + streams.txt --levels.py--> bank00_levels.s, bank06_level_tunes.s,
#                                                                  bank07_spawn.s, bank0f_spawn.s, rooms.txt
# Scripts, metasprites, descriptors and definition records are assembly (macros in include/data.inc).
set(data_src ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(data_out ${CMAKE_BINARY_DIR}/guest/data)
set(data_tools ${CMAKE_SOURCE_DIR}/tools/data)
file(MAKE_DIRECTORY ${data_out}/streams)

# The converters read PNG sheets through Pillow: take the build's Python when it has it, else the system's.
if(NOT ZANTHOR_DATA_PYTHON)
  foreach(candidate ${ZANTHOR_PYTHON} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import PIL" RESULT_VARIABLE no_pil OUTPUT_QUIET ERROR_QUIET)
    if(no_pil EQUAL 0)
      set(ZANTHOR_DATA_PYTHON ${candidate} CACHE INTERNAL "")
      break()
    endif()
  endforeach()
  if(NOT ZANTHOR_DATA_PYTHON)
    message(FATAL_ERROR "The data converters need Python 3 with Pillow (Debian: python3-pil)")
  endif()
endif()

# Hand-written data modules, in bank and address order.
set(ZANTHOR_GUEST_DATA_MODULES
  ${data_src}/bank00_actor.s
  ${data_src}/bank00_tables.s
  ${data_src}/bank00_definitions.s
  ${data_src}/bank01_tables.s
  ${data_src}/bank04_scripts_a.s
  ${data_src}/bank05_tables.s
  ${data_src}/bank07_descriptors.s
  ${data_src}/bank08_scripts_b.s
  ${data_src}/bank09_scripts_b.s
  ${data_src}/bank0b_metasprites.s
  ${data_src}/bank0b_metasprites_kinds.s
  ${data_src}/bank0c_scripts_a.s
  ${data_src}/bank0f_descriptors.s)
set(ZANTHOR_GUEST_DATA_INCLUDES ${data_src}/include ${data_src} ${data_out})
set(ZANTHOR_GUEST_DATA_INCLUDE_FILES ${data_out}/streams.inc)

# One rule per kind of stream source, read from the layout: raw bytes, then the compressed stream.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${data_src}/layout.txt)
file(STRINGS ${data_src}/layout.txt layout_lines REGEX "^[0-9A-Fa-f]+:")
set(stream_files)
set(stream_banks)
foreach(line IN LISTS layout_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCH "^([0-9A-Fa-f]+):[^ \t]+[ \t]+([a-z0-9_]+)[ \t]+([a-z]+)[ \t]+([^ \t]+)(.*)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "guest/data/layout.txt: cannot read '${line}'")
  endif()
  set(bank ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(kind ${CMAKE_MATCH_3})
  set(source ${data_src}/${CMAKE_MATCH_4})
  separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_5}")
  set(raw ${data_out}/streams/${name}.bin)
  if(kind STREQUAL "tiles")
    set(command ${data_tools}/tiles.py ${options} ${source} ${raw})
    set(depends ${data_tools}/tiles.py)
  elseif(kind STREQUAL "sprites")
    set(command ${data_tools}/tiles.py --tall ${options} ${source} ${raw})
    set(depends ${data_tools}/tiles.py)
  elseif(kind STREQUAL "cells")
    set(command ${data_tools}/cells.py ${source} ${raw})
    set(depends ${data_tools}/cells.py)
  elseif(kind STREQUAL "map")
    file(STRINGS ${source} cells_line REGEX "^cells[ \t]")
    string(REGEX REPLACE "^cells[ \t]+([^ \t#]+).*" "\\1" cells_name "${cells_line}")
    set(command ${data_tools}/maps.py ${source} ${data_src}/cells ${raw})
    set(depends ${data_tools}/maps.py ${data_tools}/cells.py ${data_src}/cells/${cells_name}.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  elseif(kind STREQUAL "table")
    set(command ${data_tools}/tables.py ${source} ${raw})
    set(depends ${data_tools}/tables.py)
  elseif(kind STREQUAL "screen")
    set(command ${data_tools}/screens.py ${options} ${source} ${raw})
    set(depends ${data_tools}/screens.py)
  else()
    message(FATAL_ERROR "guest/data/layout.txt: stream ${name} has an unknown kind ${kind}")
  endif()
  add_custom_command(OUTPUT ${raw}
    COMMAND ${ZANTHOR_DATA_PYTHON} ${command}
    DEPENDS ${source} ${depends}
    COMMENT "Converting ${kind} ${name}"
    VERBATIM)
  add_custom_command(OUTPUT ${data_out}/streams/${name}.z
    COMMAND ${ZANTHOR_DATA_PYTHON} ${data_tools}/compress.py ${raw} ${data_out}/streams/${name}.z
    DEPENDS ${raw} ${data_tools}/compress.py
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND stream_files ${raw} ${data_out}/streams/${name}.z)
  string(TOLOWER "${bank}" bank)
  if(bank MATCHES "^[0-9a-f]$")
    set(bank "0${bank}")
  endif()
  list(APPEND stream_banks ${bank})
endforeach()
list(REMOVE_DUPLICATES stream_banks)
set(stream_modules)
foreach(bank IN LISTS stream_banks)
  list(APPEND stream_modules ${data_out}/bank${bank}_streams.s)
endforeach()

# The packer places every stream; its modules and the stream symbols follow.
add_custom_command(OUTPUT ${stream_modules} ${data_out}/streams.inc ${data_out}/streams.txt
  COMMAND ${ZANTHOR_DATA_PYTHON} ${data_tools}/pack.py ${data_src}/layout.txt ${data_out}/streams ${data_out}
  DEPENDS ${data_src}/layout.txt ${data_tools}/pack.py ${stream_files}
  COMMENT "Placing the compressed streams"
  VERBATIM)

# The level, room and door tables of the home bank and the spawn lists of both level-data banks.
file(GLOB room_sources CONFIGURE_DEPENDS ${data_src}/rooms/*.txt)
file(GLOB cell_sources CONFIGURE_DEPENDS ${data_src}/cells/*.txt)
set(level_modules ${data_out}/bank00_levels.s ${data_out}/bank06_level_tunes.s ${data_out}/bank07_spawn.s
  ${data_out}/bank0f_spawn.s)
add_custom_command(OUTPUT ${level_modules} ${data_out}/rooms.txt
  COMMAND ${ZANTHOR_DATA_PYTHON} ${data_tools}/levels.py ${data_src}/levels.txt ${data_src}/objects.txt
          ${data_src}/rooms ${data_src}/cells ${data_out}/streams.txt ${data_out}
  DEPENDS ${data_src}/levels.txt ${data_src}/objects.txt ${room_sources} ${cell_sources} ${data_out}/streams.txt
          ${data_tools}/levels.py ${data_tools}/maps.py ${data_tools}/cells.py
  COMMENT "Writing the level tables and spawn lists"
  VERBATIM)

# The table of the compressed format's edge cases, for the decompressor's round trip.
add_custom_command(OUTPUT ${data_out}/edge_cases.txt
  COMMAND ${ZANTHOR_DATA_PYTHON} ${data_tools}/compress.py --edge-cases ${data_out}/edge_cases.txt
  DEPENDS ${data_tools}/compress.py
  COMMENT "Writing the compressed-format edge cases"
  VERBATIM)
add_custom_target(zanthor_guest_data_manifest ALL DEPENDS ${data_out}/edge_cases.txt ${data_out}/rooms.txt
  ${data_out}/streams.txt)

# The scenes' tables of bank 6 written from screen sources: the closing sequence's tiles and the level-start
# screens' map table (from the packer's manifest).
set(scene_sources roll panorama panel panel_text)
set(scene_files)
foreach(part IN LISTS scene_sources)
  list(APPEND scene_files ${data_src}/screens/closing_${part}.txt)
endforeach()
add_custom_command(OUTPUT ${data_out}/bank06_scene_data.s
  COMMAND ${ZANTHOR_DATA_PYTHON} ${data_tools}/scene_data.py ${scene_files} ${data_out}/streams.txt
          ${data_out}/bank06_scene_data.s
  DEPENDS ${scene_files} ${data_out}/streams.txt ${data_tools}/scene_data.py ${data_tools}/screens.py
  COMMENT "Writing the scenes' tables of bank 6"
  VERBATIM)

list(APPEND ZANTHOR_GUEST_DATA_MODULES ${stream_modules} ${level_modules} ${data_out}/bank06_scene_data.s)
