// Reading gzip-compressed files through the stream layer.
#pragma once

struct UrlStream;

// True when the stream, read from where it stands, starts with the gzip
// signature (a first byte of 0 marks a 128-byte prefix in front of it). The
// bytes are consumed: rewind afterwards.
bool streamHasGzipSignature(UrlStream *s);

// Opens the gzip data of `inner`, a seekable stream standing at its start.
// Returns the decoding stream, which then owns `inner`; or `inner` itself,
// rewound, when the header shows it is not gzip data after all; or null with
// errno and the stream error code set when the data cannot be decoded
// (`inner` is then still the caller's to close).
UrlStream *openGzipStream(UrlStream *inner);
