kestrune_fuzz(module_fuzz module_fuzz.cpp)
