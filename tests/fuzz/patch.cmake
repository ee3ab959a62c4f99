kestrune_fuzz(patch_fuzz patch_fuzz.cpp)
