# The renderer's memory loader over the build's instruments: the FreePats
# patches with the General MIDI SoundFont behind them, named by a
# configuration of the fuzz build's own (a fuzz-only build makes no other).
set(render_fuzz_config "${CMAKE_CURRENT_BINARY_DIR}/render_memory_fuzz.cfg")
file(GENERATE OUTPUT "${render_fuzz_config}" CONTENT
"dir ${CMAKE_SOURCE_DIR}/instruments/freepats
source freepats.cfg
soundfont ${CMAKE_SOURCE_DIR}/instruments/soundfonts/sf_GMbank.sf2 order=1
")
kestrune_fuzz(render_memory_fuzz render_memory_fuzz.cpp)
target_compile_definitions(render_memory_fuzz PRIVATE KESTRUNE_FUZZ_CONFIG="${render_fuzz_config}")
