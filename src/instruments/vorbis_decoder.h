// Decoding one Ogg Vorbis stream held in memory (the sample data of a
// SoundFont 3 bank) into signed 16-bit mono frames, with libvorbisfile.
#pragma once

#include <cstddef>
#include <cstdint>

// Which channel of a stream with more than one becomes the mono frames.
enum VorbisChannelPick {
    VORBIS_MIX = 0,    // the mean of every channel
    VORBIS_LEFT = 1,   // the first channel
    VORBIS_RIGHT = 2,  // the second channel
};

class VorbisDecoder {
public:
    VorbisDecoder() = default;
    ~VorbisDecoder();
    VorbisDecoder(const VorbisDecoder &) = delete;
    VorbisDecoder &operator=(const VorbisDecoder &) = delete;

    // Opens the stream in data[0, size). The bytes stay the caller's and must
    // outlive the decoder. False, with why() saying what is wrong, when they
    // are no Ogg Vorbis stream.
    bool open(const uint8_t *data, size_t size);
    // The frames the stream says it decodes to (its last granule position).
    int64_t frames() const { return frames_; }
    // The channels of the stream's first part.
    int channels() const { return channels_; }
    // Decodes frames [first, first + count) into out and returns how many it
    // wrote: fewer than count when the stream ends sooner than it said. -1,
    // with why() saying what is wrong, when the data cannot be decoded. Call
    // once per open stream. Decoders on different threads are independent;
    // decode() reports nothing and allocates only inside the library.
    int64_t decode(int64_t first, int64_t count, VorbisChannelPick pick, int16_t *out);
    // Lets go of the stream and what decoding it needed (frames() stays).
    void close();
    // What went wrong, for a message.
    const char *why() const { return why_; }

private:
    struct State;
    State *state_ = nullptr;
    int64_t frames_ = 0;
    int channels_ = 0;
    const char *why_ = "";
};
