# Runs every documented tool and bench once on its smallest workload and checks that it exits 0,
# prints the lines its documentation names and writes the files it names. Only those lines are
# looked for: a tool may print more, and its figures are not judged.
# cmake -DTOOLS=dir -DBENCH=dir -DROMS=stand-in-rom-dir -DWORK=scratch-dir -P tools_smoke.cmake
foreach(var TOOLS BENCH ROMS WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DTOOLS=dir -DBENCH=dir -DROMS=dir -DWORK=dir -P tools_smoke.cmake")
  endif()
endforeach()

# No display and no sound card needed.
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures "")

# run(LABEL [EXPECT REGEX...] [FILES PATH...] COMMAND PROGRAM ARGS...): each REGEX must match at
# the start of a line of the standard output, each PATH must exist afterwards.
function(run label)
  cmake_parse_arguments(R "" "" "EXPECT;FILES;COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(problems "")
  if(NOT rc EQUAL 0)
    string(APPEND problems "\n  exit status ${rc}")
  endif()
  foreach(regex IN LISTS R_EXPECT)
    if(NOT "\n${out}" MATCHES "\n${regex}")
      string(APPEND problems "\n  no line matching '${regex}'")
    endif()
  endforeach()
  foreach(path IN LISTS R_FILES)
    if(NOT EXISTS "${path}")
      string(APPEND problems "\n  ${path} not written")
    endif()
  endforeach()
  if(problems)
    set(failures "${failures}${label}:${problems}\n  output: ${out}\n  errors: ${err}\n" PARENT_SCOPE)
  else()
    message("${label}: ok")
  endif()
endfunction()

set(number "-?[0-9]")

# One NOP case in the case-file format.
set(cases "${WORK}/cases")
file(MAKE_DIRECTORY "${cases}")
set(regs "\"d0\":0,\"d1\":0,\"d2\":0,\"d3\":0,\"d4\":0,\"d5\":0,\"d6\":0,\"d7\":0,\"a0\":0,\"a1\":0,\"a2\":0,\"a3\":0,\"a4\":0,\"a5\":0,\"a6\":0,\"usp\":0,\"ssp\":2048,\"sr\":9984")
file(WRITE "${WORK}/NOP.json" "[{\"name\":\"4e71 NOP\",\"length\":4,"
  "\"initial\":{${regs},\"pc\":4096,\"prefetch\":[20081,20081],\"ram\":[]},"
  "\"final\":{${regs},\"pc\":4098,\"prefetch\":[20081,0],\"ram\":[]}}]")
file(ARCHIVE_CREATE OUTPUT "${cases}/NOP.json.gz" PATHS "${WORK}/NOP.json" FORMAT raw COMPRESSION GZip)
run(cpu-conformance EXPECT "NOP state 1/1 cycles 1/1" COMMAND "${TOOLS}/cpu-conformance" "${cases}")

run(cpu-bench EXPECT "emulated MHz: ${number}" COMMAND "${BENCH}/cpu-bench" --cycles 100000)
run(cpu-bus-bench EXPECT "emulated MHz: ${number}" COMMAND "${BENCH}/cpu-bus-bench" --cycles 100000)

# x68k-headless writes the SRAM into its data folder: a copy of the stand-in ROM's.
file(COPY "${ROMS}/iplrom.dat" "${ROMS}/cgrom.dat" DESTINATION "${WORK}/roms")
run(x68k-headless
  EXPECT "frames=2 frame_us=[0-9]+ size=[0-9]+x[0-9]+ aspect=[0-9]+ lit=[0-9]+ cycles=[0-9]+"
  FILES "${WORK}/frame.ppm"
  COMMAND "${TOOLS}/x68k-headless" --data "${WORK}/roms" --frames 2 --dump "${WORK}/frame.ppm")

run(machine-bench EXPECT "idle frames/s: ${number}" "schedule\\+fire ns: ${number}"
  COMMAND "${BENCH}/machine-bench" --frames 10)
run(video-bench EXPECT "static frames/s: ${number}" "animated frames/s: ${number}"
  COMMAND "${BENCH}/video-bench" --frames 5)
run(fdc-bench EXPECT "fdc full-disk read ms: ${number}" COMMAND "${BENCH}/fdc-bench")
run(host-bench EXPECT "frame exchange us: ${number}" "audio pull us: ${number}"
  COMMAND "${BENCH}/host-bench" --rounds 20)
run(synth-bench EXPECT "module host overhead us per 96 frames: ${number}"
  COMMAND "${BENCH}/synth-bench" --passes 1000)
run(sound-bench EXPECT "opm realtime x: ${number}" "adpcm realtime x: ${number}"
  COMMAND "${BENCH}/sound-bench" --frames 6)

# SDL's video stack leaves allocations at exit: no leak check for the one tool that starts it.
set(asan "$ENV{ASAN_OPTIONS}")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
run(ui-shot EXPECT "renderer: " "[^\n]*/settings.png: window shown"
  FILES "${WORK}/shots/settings.png" "${WORK}/shots/file-browser.png"
  COMMAND "${TOOLS}/ui-shot" --out "${WORK}/shots")
set(ENV{ASAN_OPTIONS} "${asan}")
run(panel-png FILES "${WORK}/panel/lcd.png" "${WORK}/panel/panel-levels.png"
  COMMAND "${TOOLS}/panel-png" "${WORK}/panel")

set(kit "${WORK}/sc55")
run("module-probe mkroms" FILES "${kit}" COMMAND "${TOOLS}/module-probe" sc55 mkroms "${kit}")
run("module-probe play"
  EXPECT "load: ok\n" "frames=9600 peak=[0-9]+ rms=[0-9.]+ first_nonzero=${number}" "panel@100: " "voices=[0-9]"
  FILES "${WORK}/tone.wav"
  COMMAND "${TOOLS}/module-probe" sc55 play "${kit}" --synthetic --stats --events "0:90 45 64" --panel-at 100
          --seconds 0.2 --wav "${WORK}/tone.wav")
run("module-probe play --timing --wire-rate"
  EXPECT "render_us_max=[0-9]+ render_us_p99=[0-9]+\n" "voices=[^\n]* midi_wait_ms_max=[0-9]+\n"
  COMMAND "${TOOLS}/module-probe" sc55 play "${kit}" --synthetic --stats --timing --wire-rate
          --events "0:90 45 64" --events "5:80 45 00" --seconds 0.1)
run(wav-stats EXPECT "f0=[0-9.]+ peak=[0-9]+ rms=[0-9.]+" COMMAND "${TOOLS}/wav-stats" "${WORK}/tone.wav")
run("module-probe efx" EXPECT "efx 01/00 " "1: ${number}"
  COMMAND "${TOOLS}/module-probe" sc88pro efx 01/00 --impulse L --samples 16)
run("module-probe gen-tone" EXPECT "frames=960 peak=[0-9]+ rms=[0-9.]+"
  COMMAND "${TOOLS}/module-probe" cm64 gen-tone --ms 20)
foreach(module sc55 sc88pro cm64 mu2000)
  run("module-bench ${module}" EXPECT "realtime x: ${number}" "silence realtime x: ${number}"
    "ns per voice sample: ${number}"
    COMMAND "${BENCH}/module-bench" ${module} --repeats 1 --seconds 0.1 --silence 0.05)
endforeach()
# A folder that is not there, or is a file: the load line, and the path named on standard error.
file(WRITE "${WORK}/a-file" "")
foreach(case "none|no such folder" "a-file|not a folder")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 why)
  execute_process(COMMAND "${TOOLS}/module-probe" sc55 play "${WORK}/${name}" --seconds 0.1
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^load: " OR NOT err STREQUAL "module-probe: ${WORK}/${name}: ${why}\n")
    string(APPEND failures "module-probe play ${name}: exit status ${rc}\n  output: ${out}\n  errors: ${err}\n")
  else()
    message("module-probe play ${name}: ok")
  endif()
endforeach()
run(render-digests EXPECT "sc55/notes [0-9a-f]+\n" COMMAND "${TOOLS}/render-digests" --case sc55/notes)

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
