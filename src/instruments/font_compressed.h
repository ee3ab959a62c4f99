// The compressed (SoundFont 3, Ogg Vorbis) samples of one instrument being
// built: each layer's stream is read from the bank and opened, the layer is
// placed on the frames its stream decodes to, and then every stream the
// instrument needs is decoded at once, spread over the processors.
#pragma once

#include <cstdint>

#include "instruments/font_presets.h"

struct SoundFontEntry;

class FontCompressedSamples {
public:
    FontCompressedSamples(SoundFontEntry *sf, int layerCount);
    ~FontCompressedSamples();
    FontCompressedSamples(const FontCompressedSamples &) = delete;
    FontCompressedSamples &operator=(const FontCompressedSamples &) = delete;

    // Places compressed layer i (of layers[0..i]) on its decoded frames:
    // `fitted` receives a copy of the layer whose sample has its data end and
    // loop points, `length` the frames it plays. False after a message when
    // the stream cannot be opened or the layer's points lie outside it.
    bool place(int i, const FontLayer *const *layers, FontLayer *fitted, int64_t *length);
    // Asks for the `length` frames of placed layer i, decoded into `out`.
    // False after a message when its stream cannot be opened.
    bool request(int i, const FontLayer &layer, int64_t length, int16_t *out);
    // Decodes every requested layer; false after a message when a stream
    // cannot be decoded or holds fewer frames than it said.
    bool decodeRequested();

    // Most threads one instrument's streams are decoded on.
    static constexpr int kDecodeThreads = 8;

private:
    struct Slot;
    bool open(int i, const FontLayer &layer);
    static void decodeOne(void *context, int k);

    SoundFontEntry *sf_;
    int count_;
    Slot *slots_ = nullptr;   // per layer, made when the first compressed layer comes
    int *requested_ = nullptr;  // layer numbers, in the order asked
    int requestedCount_ = 0;
};
