// Compressed SoundFont samples: in a SoundFont 3 bank a sample's start and
// end give the bytes of its Ogg Vorbis stream within the sample data, and its
// loop points (like the zone's offsets) count frames of the decoded sample,
// so where a layer's data lies is known once its stream tells how many
// frames it holds. The decoding itself runs on several threads; messages are
// given afterwards, on the building thread.
#include "instruments/font_compressed.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "stream/file_search.h"
#include "common/parallel_jobs.h"
#include "core/control.h"
#include "instruments/patch_loader.h"
#include "instruments/soundfont_registry.h"
#include "instruments/vorbis_decoder.h"
#include "stream/url.h"

namespace {

// The channel of a stream with two that a sample of this type plays.
VorbisChannelPick channelFor(uint16_t type) {
    bool left = (type & FONT_SAMPLE_LEFT) != 0, right = (type & FONT_SAMPLE_RIGHT) != 0;
    if (left && !right) return VORBIS_LEFT;
    if (right && !left) return VORBIS_RIGHT;
    return VORBIS_MIX;
}

}  // namespace

struct FontCompressedSamples::Slot {
    ByteReader bytes;  // holds the stream while it is decoded
    VorbisDecoder decoder;
    bool opened = false;
    int64_t frames = -1;  // what the stream decodes to, once known
    int32_t fileOffset = 0;
    int64_t first = 0, count = 0;
    VorbisChannelPick pick = VORBIS_MIX;
    int16_t *out = nullptr;
    int64_t got = 0;
};

FontCompressedSamples::FontCompressedSamples(SoundFontEntry *sf, int layerCount) : sf_(sf), count_(layerCount) {}

FontCompressedSamples::~FontCompressedSamples() {
    if (slots_)
        for (int i = 0; i < count_; i++) slots_[i].~Slot();
    free(slots_);
    free(requested_);
}

bool FontCompressedSamples::open(int i, const FontLayer &l) {
    Slot &s = slots_[i];
    UrlStream *u = sf_->file ? sf_->file->url : nullptr;
    if (!u || streamSeek(u, l.fileOffset, 0) < 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: can't seek to the sample data at %d", sf_->fileName, l.fileOffset);
        return false;
    }
    size_t size = static_cast<size_t>(l.byteSize);
    s.bytes = ByteReader(u, size);
    const uint8_t *data = s.bytes.take(size);
    if (!data) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the compressed sample data at %d ends before its %d bytes", sf_->fileName,
                   l.fileOffset, l.byteSize);
        return false;
    }
    if (!s.decoder.open(data, size)) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the compressed sample at %d (%d bytes) is no Ogg Vorbis stream: %s",
                   sf_->fileName, l.fileOffset, l.byteSize, s.decoder.why());
        return false;
    }
    s.opened = true;
    s.frames = s.decoder.frames();
    return true;
}

bool FontCompressedSamples::place(int i, const FontLayer *const *layers, FontLayer *fitted, int64_t *length) {
    if (!slots_) {
        slots_ = static_cast<Slot *>(safe_large_malloc(sizeof(Slot) * static_cast<size_t>(count_)));
        for (int k = 0; k < count_; k++) new (&slots_[k]) Slot();
    }
    const FontLayer &l = *layers[i];
    // Layers of one stream (velocity layers, key splits) learn its length
    // from the first of them.
    int64_t frames = -1;
    for (int j = 0; j < i && frames < 0; j++)
        if (slots_[j].frames >= 0 && layers[j]->fileOffset == l.fileOffset) frames = slots_[j].frames;
    bool firstOfStream = frames < 0;
    if (firstOfStream) {
        if (!open(i, l)) return false;
        frames = slots_[i].frames;
    }
    slots_[i].frames = frames;

    *fitted = l;
    const FontDecodedPoints &d = l.decoded;
    unsigned fit = fitFontLayer(fitted, d.start, frames + d.endShift, d.loopStart, d.loopEnd, frames, length);
    if (fit & FONT_FIT_OUTSIDE) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the compressed sample at %d: frames %lld..%lld lie outside its %lld frames",
                   sf_->fileName, l.fileOffset, static_cast<long long>(d.start),
                   static_cast<long long>(frames + d.endShift), static_cast<long long>(frames));
        return false;
    }
    // Said once per stream: its other layers are cut alike.
    if ((fit & FONT_FIT_SHORTENED) && firstOfStream)
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: the compressed sample at %d shortened to %d samples", sf_->fileName,
                   l.fileOffset, kMaxSampleFrames);
    if (fit & FONT_FIT_LOOP_DROPPED)
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: the compressed sample at %d: loop %lld..%lld outside its data, not looped",
                   sf_->fileName, l.fileOffset, static_cast<long long>(d.loopStart - d.start),
                   static_cast<long long>(d.loopEnd - d.start));
    return true;
}

bool FontCompressedSamples::request(int i, const FontLayer &l, int64_t length, int16_t *out) {
    Slot &s = slots_[i];
    if (!s.opened && !open(i, l)) return false;
    s.fileOffset = l.fileOffset;
    s.first = l.decoded.start;
    s.count = length;
    s.pick = channelFor(l.sampleType);
    s.out = out;
    if (!requested_) requested_ = static_cast<int *>(safe_large_malloc(sizeof(int) * static_cast<size_t>(count_)));
    requested_[requestedCount_++] = i;
    return true;
}

void FontCompressedSamples::decodeOne(void *context, int k) {
    auto *self = static_cast<FontCompressedSamples *>(context);
    Slot &s = self->slots_[self->requested_[k]];
    s.got = s.decoder.decode(s.first, s.count, s.pick, s.out);
    // What decoding needed goes as soon as the frames are there.
    if (s.got >= 0) s.decoder.close();
    s.bytes = ByteReader();
}

bool FontCompressedSamples::decodeRequested() {
    runJobs(requestedCount_, decodeOne, this, kDecodeThreads);
    for (int k = 0; k < requestedCount_; k++) {
        const Slot &s = slots_[requested_[k]];
        if (s.got < 0) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: can't decode the compressed sample at %d: %s", sf_->fileName,
                       s.fileOffset, s.decoder.why());
            return false;
        }
        if (s.got < s.count) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the compressed sample at %d ends after %lld of the %lld frames it gives",
                       sf_->fileName, s.fileOffset, static_cast<long long>(s.first + s.got),
                       static_cast<long long>(s.frames));
            return false;
        }
    }
    return true;
}
