kestrune_fuzz(textcode_fuzz textcode_fuzz.cpp)
