# cmake -DROOT=source-folder -P include_directions.cmake: fails when a file includes a header
# of a layer above its own (machine/ < host/ < ui/ < app/).
set(rules
  "machine:host/|ui/|app/"
  "host:ui/|app/"
  "ui:app/")
set(offenders "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${above})")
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
message("include directions: machine < host < ui < app")
