# Every tool and bench, and the program: --help prints the usage on standard output and exits 0;
# a usage error prints it on standard error and exits 2 (the program has no usage errors).
# cmake -DTOOLS=dir -DBENCH=dir -DPROGRAM=file -P tools_help.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var TOOLS BENCH PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DTOOLS=dir -DBENCH=dir -DPROGRAM=file -P tools_help.cmake")
  endif()
endforeach()
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)

# PROGRAM|the arguments of a usage error (separated by spaces; none for the program)
set(table
  "${TOOLS}/cpu-conformance|--no-such-option"
  "${TOOLS}/module-probe|sc55"
  "${TOOLS}/panel-png|--no-such-option"
  "${TOOLS}/render-digests|--jobs 0"
  "${TOOLS}/ui-shot|--check"
  "${TOOLS}/wav-stats|--no-such-option"
  "${TOOLS}/x68k-headless|--frames 2"
  "${BENCH}/cpu-bench|--cycles"
  "${BENCH}/cpu-bus-bench|--no-such-option"
  "${BENCH}/fdc-bench|--no-such-option"
  "${BENCH}/host-bench|--rounds 0"
  "${BENCH}/machine-bench|--no-such-option"
  "${BENCH}/module-bench|no-such-module"
  "${BENCH}/sound-bench|--frames"
  "${BENCH}/synth-bench|--no-such-option"
  "${BENCH}/video-bench|--frames x"
  "${PROGRAM}|")

# check(PROGRAM STATUS STREAM ARGS...): PROGRAM ARGS exits with STATUS and prints its usage on
# STREAM ("output" or "errors") and nothing on the other one.
set(failures "")
function(check program status stream)
  execute_process(COMMAND "${program}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  TIMEOUT 60)
  get_filename_component(name "${program}" NAME)
  set(other output)
  if(stream STREQUAL "output")
    set(other errors)
  endif()
  if(NOT rc EQUAL status OR NOT "\n${${stream}}" MATCHES "\nusage: ${name}" OR NOT "${${other}}" STREQUAL "")
    set(failures "${failures}\n${name} ${ARGN}: exit ${rc}, output '${output}', errors '${errors}'" PARENT_SCOPE)
  endif()
endfunction()

foreach(entry IN LISTS table)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 wrong)
  separate_arguments(wrong UNIX_COMMAND "${wrong}")
  check("${program}" 0 output --help)
  check("${program}" 0 output -h)
  if(wrong)
    check("${program}" 2 errors ${wrong})
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
