kestrune_fuzz(smf_fuzz smf_fuzz.cpp)
