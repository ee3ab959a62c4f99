kestrune_fuzz(sysex_fuzz sysex_fuzz.cpp)
