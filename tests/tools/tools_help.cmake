# Every tool and bench, and the program: --help prints the usage on standard output and exits 0;
# a usage error prints one line naming what is wrong, then the usage, on standard error and exits 2.
# cmake -DTOOLS=dir -DBENCH=dir -DPROGRAM=file -P tools_help.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var TOOLS BENCH PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DTOOLS=dir -DBENCH=dir -DPROGRAM=file -P tools_help.cmake")
  endif()
endforeach()
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)

set(programs
  "${TOOLS}/cpu-conformance" "${TOOLS}/module-probe" "${TOOLS}/panel-png" "${TOOLS}/render-digests"
  "${TOOLS}/ui-shot" "${TOOLS}/wav-stats" "${TOOLS}/x68k-headless"
  "${BENCH}/cpu-bench" "${BENCH}/cpu-bus-bench" "${BENCH}/fdc-bench" "${BENCH}/host-bench" "${BENCH}/machine-bench"
  "${BENCH}/module-bench" "${BENCH}/sound-bench" "${BENCH}/synth-bench" "${BENCH}/video-bench" "${PROGRAM}")

# Usage errors, three entries each: the program (as named in 'programs'), its arguments (separated
# by spaces) and the line it must print first, after "NAME: ". None of them gets as far as reading
# a file: the folders and files named do not exist.
set(table
  cpu-conformance "-x" "unknown option -x"
  cpu-conformance "" "missing DIR"
  cpu-conformance "cases more" "unexpected argument more"
  module-probe "" "missing MODULE"
  module-probe "--bogus-opt" "unknown option --bogus-opt"
  module-probe "sc56 play DIR" "unknown module sc56"
  module-probe "sc55" "missing the command (mkroms, play, ...)"
  module-probe "sc55 frob" "unknown command frob for sc55"
  module-probe "sc55 play DIR --bogus-opt --seconds 1" "unknown option --bogus-opt"
  module-probe "sc55 play DIR --seconds" "option --seconds needs a value"
  module-probe "sc55 play DIR" "missing --seconds S"
  module-probe "sc55 play --seconds 1" "missing DIR"
  module-probe "sc55 play DIR --seconds -1" "bad value -1 for --seconds (0 to 86400)"
  module-probe "sc55 play DIR --seconds 1 --block 0" "bad value 0 for --block (1 to 48000 frames)"
  module-probe "sc55 play DIR --seconds 1 --panel-at 5,x" "bad value 5,x for --panel-at (times in ms, separated by commas)"
  module-probe "sc55 play DIR --seconds 1 --events 0:zz" "--events: bad byte 'zz' in '0:zz'"
  module-probe "sc55 play DIR --seconds 1 --sf2" "option --sf2 needs a value"
  module-probe "sc55 mkroms" "missing DIR"
  module-probe "sc55 mkroms DIR --minimal" "unknown option --minimal"
  module-probe "sc88pro mkroms DIR --minimal extra" "unexpected argument extra"
  module-probe "cm64 mkroms DIR --model" "option --model needs a value"
  module-probe "cm64 mkroms DIR --model mt33" "bad value mt33 for --model (cm64, cm32l or mt32)"
  module-probe "sc88pro efx --impulse L" "missing MM/LL"
  module-probe "sc88pro efx 01/00" "missing --impulse L|R|noise"
  module-probe "sc88pro efx 01/00 --impulse X" "bad value X for --impulse (L, R or noise)"
  module-probe "sc88pro efx 01/00 --impulse L --samples 0" "bad value 0 for --samples (1 to 19200000)"
  module-probe "sc88pro efx 80/00 --impulse L" "not an insertion type: 80/00 (MM/LL in hexadecimal, each 00 to 7F)"
  module-probe "sc88pro efx 7F/7F --impulse L" "no insertion type 7F/7F"
  module-probe "cm64 gen-tone --ms" "option --ms needs a value"
  module-probe "cm64 gen-tone --pitch 0x10000" "bad value 0x10000 for --pitch (0 to 0xFFFF)"
  module-probe "cm64 gen-tone --bogus-opt" "unknown option --bogus-opt"
  module-probe "mu2000 fx-sweep --seed" "option --seed needs a value"
  module-probe "mu2000 fx-sweep --types nope" "--types: unknown effect type \"nope\""
  module-probe "mu2000 fx-sweep --bogus-opt" "unknown option --bogus-opt"
  panel-png "--bogus-opt" "unknown option --bogus-opt"
  panel-png "" "missing OUTPUT_FOLDER"
  panel-png "OUT 10" "missing HEIGHT"
  panel-png "OUT 0 5" "bad size 0 5 (WIDTH and HEIGHT positive, at most 614400 pixels in all)"
  panel-png "OUT 1 2 3" "unexpected argument 3"
  render-digests "--bogus-opt" "unknown option --bogus-opt"
  render-digests "--jobs" "option --jobs needs a value"
  render-digests "--jobs 0" "bad value 0 for --jobs (1 to 64)"
  render-digests "--module sc56" "bad value sc56 for --module (sc55, sc88pro, cm64 or mu2000)"
  render-digests "--write A --check B" "--write and --check exclude each other"
  ui-shot "--bogus-opt" "unknown option --bogus-opt"
  ui-shot "--check" "missing --out DIR"
  ui-shot "--out" "option --out needs a value"
  wav-stats "--bogus-opt" "unknown option --bogus-opt"
  wav-stats "" "missing FILE.wav"
  wav-stats "A.wav --from" "option --from needs a value"
  wav-stats "A.wav --to 1s" "bad value 1s for --to (0 to 999999999999)"
  wav-stats "A.wav B.wav" "unexpected argument B.wav"
  x68k-headless "--bogus-opt" "unknown option --bogus-opt"
  x68k-headless "--frames 2" "missing --data DIR"
  x68k-headless "--data DIR" "missing --frames N"
  x68k-headless "--data DIR --frames" "option --frames needs a value"
  x68k-headless "--data DIR --frames -1" "bad value -1 for --frames (0 to 100000000)"
  x68k-headless "--data DIR --frames 1 --mhz 7" "bad value 7 for --mhz (10, 16, 25, 33, 50, 100, 200 or 300)"
  cpu-bench "--bogus-opt" "unknown option --bogus-opt"
  cpu-bench "--cycles" "option --cycles needs a value"
  cpu-bench "--cycles 0" "bad value 0 for --cycles (1 to 1000000000000000)"
  cpu-bus-bench "--cycles x" "bad value x for --cycles (1 to 1000000000000000)"
  fdc-bench "--bogus-opt" "unknown option --bogus-opt"
  fdc-bench "FOLDER MORE" "unexpected argument MORE"
  host-bench "--bogus-opt" "unknown option --bogus-opt"
  host-bench "--rounds 0" "bad value 0 for --rounds (1 to 10000000)"
  machine-bench "--bogus-opt" "unknown option --bogus-opt"
  machine-bench "--frames" "option --frames needs a value"
  machine-bench "--frames 0" "bad value 0 for --frames (1 to 1000000000)"
  module-bench "" "missing MODULE"
  module-bench "no-such-module" "unknown module no-such-module"
  module-bench "sc55 --bogus-opt" "unknown option --bogus-opt"
  module-bench "sc55 stray" "unexpected argument stray"
  module-bench "sc55 --seconds" "option --seconds needs a value"
  module-bench "sc55 --repeats 0" "bad value 0 for --repeats (1 to 1000)"
  module-bench "sc88pro --insertion 9" "bad value 9 for --insertion (MM/LL in hexadecimal, e.g. 04/00)"
  module-bench "sc88pro --insertion 04/00x" "bad value 04/00x for --insertion (MM/LL in hexadecimal, e.g. 04/00)"
  module-bench "cm64 --model mt33" "bad value mt33 for --model (cm64, cm32l or mt32)"
  module-bench "mu2000 --types all" "--types goes with --fx"
  module-bench "mu2000 --fx --types nope" "--types: unknown effect type \"nope\""
  sound-bench "--frames" "option --frames needs a value"
  synth-bench "--bogus-opt" "unknown option --bogus-opt"
  synth-bench "--passes x" "bad value x for --passes (1 to 1000000000)"
  video-bench "--frames x" "bad value x for --frames (1 to 1000000000)"
  vonta "--bogus-opt" "unknown option --bogus-opt")

set(failures "")
# run(PROGRAM ARGS...): sets rc, output and errors in the caller.
macro(run program)
  execute_process(COMMAND "${program}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  TIMEOUT 60)
  get_filename_component(name "${program}" NAME)
endmacro()
macro(fail what)
  string(APPEND failures "\n${name} ${ARGN}: ${what}: exit ${rc}, output '${output}', errors '${errors}'")
endmacro()

foreach(program IN LISTS programs)
  foreach(option --help -h)
    run("${program}" ${option})
    if(NOT rc EQUAL 0 OR NOT output MATCHES "^usage: ${name}" OR NOT errors STREQUAL "")
      fail("${option} prints the usage on standard output" ${option})
    endif()
  endforeach()
endforeach()

list(LENGTH table count)
math(EXPR last "${count} - 1")
set(named "")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET table ${i} tool)
  list(GET table ${j} arguments)
  list(GET table ${k} line)
  list(APPEND named "${tool}")
  set(program "")
  foreach(p IN LISTS programs)
    get_filename_component(n "${p}" NAME)
    if(n STREQUAL tool)
      set(program "${p}")
    endif()
  endforeach()
  if(NOT program)
    message(FATAL_ERROR "no program ${tool}")
  endif()
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  run("${program}" ${arguments})
  # The naming line exactly, then the usage; nothing on standard output.
  string(LENGTH "${name}: ${line}\nusage: ${name}" length)
  string(SUBSTRING "${errors}" 0 ${length} start)
  if(NOT rc EQUAL 2 OR NOT start STREQUAL "${name}: ${line}\nusage: ${name}" OR NOT output STREQUAL "")
    fail("expected '${name}: ${line}' and the usage" ${arguments})
  endif()
endforeach()

# Every program has at least one usage error in the table.
foreach(p IN LISTS programs)
  get_filename_component(n "${p}" NAME)
  if(NOT n IN_LIST named)
    string(APPEND failures "\n${n}: no usage error in the table")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
