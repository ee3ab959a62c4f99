kestrune_fuzz(archive_fuzz archive_fuzz.cpp)
kestrune_fuzz(explode_fuzz explode_fuzz.cpp)
kestrune_fuzz(lha_fuzz lha_fuzz.cpp)
kestrune_fuzz(mail_fuzz mail_fuzz.cpp)
