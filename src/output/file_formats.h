// The file formats the file writers produce: their headers, the places of
// the size fields, their size limits, the encoding each one needs and the
// extension of per-song file names. FLAC and Ogg Vorbis files are written by
// their encoders (see encoded_writer.h): only the encoding they take and their
// extensions are described here; they have no header of this kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileFormat { Wav, Au, Aiff, Raw, Flac, Ogg };

// The size fields hold this until the header has been brought up to date; on
// a stream that cannot seek it stays, meaning "until the end of the stream".
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

constexpr size_t kMaxHeaderSize = 64;

// The 80-bit IEEE 754 extended-precision form of x, most significant byte first.
void encodeExtended80(double x, unsigned char out[10]);

// Bits a writer adds to and removes from the driver's encoding when it opens.
void formatEncodingNeeds(FileFormat f, uint32_t enc, uint32_t *add, uint32_t *remove);

// Length of the header, `commentLength` being the AU comment's.
size_t formatHeaderSize(FileFormat f, size_t commentLength);
// Writes the header for `dataBytes` bytes of data (kUnknownSize before the
// first update) into `out` (formatHeaderSize bytes; the AU comment follows the
// fixed part and is not written here).
void formatBuildHeader(FileFormat f, uint32_t enc, int32_t rate, size_t commentLength, uint64_t dataBytes,
                       unsigned char *out);

// One size field of a header: its offset and its four bytes for the given data size.
struct SizeField {
    uint32_t offset;
    unsigned char bytes[4];
};
// The size fields for `dataBytes` data bytes followed by `padBytes` of
// chunk padding; returns their number (0 for raw).
int formatSizeFields(FileFormat f, uint32_t enc, uint64_t dataBytes, uint32_t padBytes, SizeField out[3]);

// The most data bytes a file of this format can describe (a whole number of
// frames); UINT64_MAX when the format has no limit of its own.
uint64_t formatDataLimit(FileFormat f, uint32_t enc);
// True when a chunk of odd length is followed by a pad byte (RIFF and AIFF).
bool formatPadsOddChunks(FileFormat f);

// The extension of per-song files (with its dot), upper case when `upper`.
std::string formatExtension(FileFormat f, uint32_t enc, bool upper);
