kestrune_fuzz(wrd_fuzz wrd_fuzz.cpp)
