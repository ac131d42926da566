# Stand-in ROM data folders for tests and benches.
add_executable(standin-rom-pack "${CMAKE_CURRENT_LIST_DIR}/pack.cpp")
set_target_properties(standin-rom-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/roms")

# vonta_standin_rom(NAME source.s [LINKER FLAGS...]): assembles tests/roms/source.s at FF0000
# (linked with the flags, e.g. --defsym=SYMBOL=VALUE) and fills ${CMAKE_BINARY_DIR}/tests/roms/NAME/
# with "iplrom.dat" and "cgrom.dat". Target: standin_rom_NAME.
function(vonta_standin_rom name source)
  set(dir "${CMAKE_BINARY_DIR}/tests/roms/${name}")
  set(bin "${CMAKE_BINARY_DIR}/tests/roms/${name}.bin")
  vonta_m68k_binary(OUTPUT "${bin}" SOURCE "${VONTA_STANDIN_ROM_DIR}/${source}" ORIGIN 0xFF0000 LDFLAGS ${ARGN})
  add_custom_command(OUTPUT "${dir}/iplrom.dat" "${dir}/cgrom.dat"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND standin-rom-pack "${bin}" "${dir}"
    DEPENDS "${bin}" standin-rom-pack
    COMMENT "Stand-in ROM ${name}"
    VERBATIM)
  add_custom_target(standin_rom_${name} ALL DEPENDS "${dir}/iplrom.dat" "${dir}/cgrom.dat")
endfunction()
set(VONTA_STANDIN_ROM_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The shared programs. Areas call vonta_standin_rom from their own tests/<area>/CMakeLists.txt.
vonta_standin_rom(idle idle.s)
vonta_standin_rom(pattern pattern.s)
vonta_standin_rom(dma_copy dma_copy.s)
vonta_standin_rom(dma_circular dma_circular.s)
vonta_standin_rom(keyboard_echo keyboard_echo.s)
vonta_standin_rom(video_text video_text.s)
vonta_standin_rom(video_gfx16 video_gfx16.s)
vonta_standin_rom(video_gfx64k video_gfx64k.s)
vonta_standin_rom(video_sprites video_sprites.s)
vonta_standin_rom(video_vdisp video_vdisp.s)
vonta_standin_rom(crtc_long_frame crtc_long_frame.s)
vonta_standin_rom(dma_long_chain dma_long_chain.s)
