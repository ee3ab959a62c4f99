// Names of the per-song files of the file writers.
#pragma once

#include <cstdint>
#include <string>

#include "output/file_formats.h"

// The output file name for a song: the song's name with its extension (the
// text from the last '.', looking past a final ".gz") replaced by the
// format's own, in the song's directory (for an archive member, the archive's
// directory). Only the last component of the path, or the archive's name with
// its member name, is rewritten; the member name's '/', '\\' and ':' become '_',
// so the file always lands in that directory. Empty when no name can be made.
std::string perSongFileName(const char *song, FileFormat f, uint32_t enc);
// The same rules with every '.' of the base made '_' and the given extension
// (with its dot, used as it is): "dir/song.old.mod" gives "dir/song_old.mid".
std::string perSongFileNameWithExtension(const char *song, const char *extension);
