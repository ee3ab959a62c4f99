// The configuration that comes with the library: installed under the
// prefix's data folder (<libdir>/../share/kestrune/kestrune.cfg for the
// usual layout), and written at the same place relative to the library by
// the build (build/share/kestrune/kestrune.cfg beside build/src/). A host
// that embeds the library finds its instruments there whatever program
// loaded it, since the place follows the library and not the program.
#pragma once

#include <string>

// The configuration's name inside a folder of the library's modules:
// `moduleDir` (ending with a separator) followed by the way from the
// library's folder to the data folder and "kestrune.cfg". Empty when
// `moduleDir` is.
std::string libraryConfigPathFrom(const std::string &moduleDir);

// The configuration beside this library (the file need not exist); empty
// when the system cannot tell where the library is.
std::string libraryConfigPath();
