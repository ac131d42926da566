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

set(failures "")
foreach(entry IN LISTS table)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 wrong)
  separate_arguments(wrong UNIX_COMMAND "${wrong}")
  get_filename_component(name "${program}" NAME)
  foreach(flag --help -h)
    execute_process(COMMAND "${program}" ${flag} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                    TIMEOUT 60)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: ${name}" OR NOT err STREQUAL "")
      string(APPEND failures "\n${name} ${flag}: exit ${rc}, output '${out}', errors '${err}'")
    endif()
  endforeach()
  if(wrong)
    execute_process(COMMAND "${program}" ${wrong} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                    TIMEOUT 60)
    if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: ${name}" OR NOT out STREQUAL "")
      string(APPEND failures "\n${name} ${wrong}: exit ${rc}, output '${out}', errors '${err}'")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
