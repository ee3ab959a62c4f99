kestrune_fuzz(config_fuzz config_fuzz.cpp)
