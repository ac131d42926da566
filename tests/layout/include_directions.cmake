# cmake -DROOT=source-folder -P include_directions.cmake: fails when a file includes a header
# of a layer above its own (machine/ < host/ < ui/ < app/), or when a host folder includes a
# header of a host folder added after its own in host/CMakeLists.txt (the order of the host's
# libraries, each over the ones before it).
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${ROOT}/host/CMakeLists.txt" added REGEX "^add_subdirectory\\(")
set(host_order "")
foreach(line IN LISTS added)
  string(REGEX REPLACE "^add_subdirectory\\(([a-z_]+)\\).*" "\\1" folder "${line}")
  list(APPEND host_order "${folder}")
endforeach()

set(rules
  "machine:host/|ui/|app/"
  "host:ui/|app/"
  "ui:app/")
set(after "")
list(REVERSE host_order)
foreach(folder IN LISTS host_order)
  if(after)
    list(APPEND rules "host/${folder}:${after}")
    string(APPEND after "|")
  endif()
  string(APPEND after "host/${folder}/")
endforeach()
list(REVERSE host_order)

set(offenders "")
# A host folder outside the order would go unchecked.
file(GLOB host_entries LIST_DIRECTORIES true "${ROOT}/host/*")
foreach(entry IN LISTS host_entries)
  get_filename_component(name "${entry}" NAME)
  if(IS_DIRECTORY "${entry}" AND NOT name IN_LIST host_order)
    list(APPEND offenders "host/${name}: not added in host/CMakeLists.txt")
  endif()
endforeach()
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${ROOT}" "${file}")
      list(APPEND offenders "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "includes against the layer order:\n${text}")
endif()
list(JOIN host_order " < " host_text)
message("include directions: machine < host (${host_text}) < ui < app")
