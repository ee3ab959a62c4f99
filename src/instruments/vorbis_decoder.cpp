// The Ogg Vorbis decoder of SoundFont 3 sample data: libvorbisfile reads the
// stream from memory through callbacks, and the float frames it hands out
// are turned into 16-bit values here, by our own rounding, so that every
// build of the library makes the same samples from the same stream.
#include "instruments/vorbis_decoder.h"

// The header's ready-made callback sets would be unused here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/alloc.h"
#include "common/byte_reader.h"

namespace {

// Frames asked of the decoder per call; it hands out at most one packet's.
constexpr int kFramesPerRead = 4096;

struct MemorySource {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

size_t readMemory(void *out, size_t size, size_t count, void *source) {
    auto *m = static_cast<MemorySource *>(source);
    if (size == 0) return 0;
    size_t items = (m->size - m->pos) / size;
    if (items > count) items = count;
    memcpy(out, m->data + m->pos, items * size);
    m->pos += items * size;
    return items;
}

int seekMemory(void *source, ogg_int64_t offset, int whence) {
    auto *m = static_cast<MemorySource *>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                                    : static_cast<ogg_int64_t>(m->size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if (offset < -base || offset > static_cast<ogg_int64_t>(m->size) - base) return -1;
    m->pos = static_cast<size_t>(base + offset);
    return 0;
}

long tellMemory(void *source) { return static_cast<long>(static_cast<MemorySource *>(source)->pos); }

// The Ogg page that starts at `at`, when a whole page with a right checksum
// (libogg's) is there: its length and its stream's serial number.
bool oggPageAt(const uint8_t *data, size_t size, size_t at, size_t *length, uint32_t *serial) {
    ByteReader r(data + at, size - at);
    uint8_t version = 1, segments = 0;
    // capture pattern, version, header type, granule, serial, sequence, checksum, segments
    if (!r.tagIs("OggS") || !r.u8(&version) || version != 0 || !r.skipExactly(9) || !r.u32le(serial) ||
        !r.skipExactly(8) || !r.u8(&segments))
        return false;
    const uint8_t *lacing = r.take(segments);
    if (!lacing) return false;
    size_t body = 0;
    for (int i = 0; i < segments; i++) body += lacing[i];
    const uint8_t *payload = r.take(body);
    if (!payload) return false;
    // libogg writes the page's checksum into its header: into a copy here.
    unsigned char head[27 + 255];
    const size_t headLength = 27 + static_cast<size_t>(segments);
    memcpy(head, data + at, headLength);
    ogg_page page = {head, static_cast<long>(headLength), const_cast<unsigned char *>(payload),
                     static_cast<long>(body)};
    ogg_page_checksum_set(&page);
    if (memcmp(head + 22, data + at + 22, 4) != 0) return false;
    *length = headLength + body;
    return true;
}

// The bytes of the stream's first link: a sample is one Vorbis stream, and
// what follows the first page of another serial number (a second stream
// chained on, whole or damaged) is not part of it. The decoder looks for
// pages the same way, byte by byte past anything that is not one. Handing
// it only the first link also keeps it from opening a chained link whose
// headers are broken, a path on which libvorbisfile loses memory.
size_t firstLinkSize(const uint8_t *data, size_t size) {
    bool first = true;
    uint32_t serial = 0;
    size_t at = 0;
    while (at < size) {
        size_t length = 0;
        uint32_t s = 0;
        if (!oggPageAt(data, size, at, &length, &s)) {
            const void *next = memchr(data + at + 1, 'O', size - at - 1);
            if (!next) break;
            at = static_cast<size_t>(static_cast<const uint8_t *>(next) - data);
            continue;
        }
        if (first) {
            serial = s;
            first = false;
        } else if (s != serial) {
            return at;
        }
        at += length;
    }
    return size;
}

const char *errorText(long code) {
    switch (code) {
    case OV_ENOTVORBIS: return "no Vorbis data";
    case OV_EBADHEADER: return "a broken Vorbis header";
    case OV_EVERSION: return "a Vorbis version this decoder does not know";
    case OV_EREAD: return "a read error";
    case OV_EFAULT: return "a fault inside the decoder";
    case OV_EIMPL: return "a Vorbis feature the decoder does not have";
    case OV_EINVAL: return "an unusable stream";
    case OV_ENOSEEK: return "a stream that cannot be searched";
    case OV_HOLE: return "a gap in the data (a page lost or damaged)";
    case OV_EBADLINK: return "a damaged part of the stream";
    case OV_EBADPACKET: return "a damaged packet";
    default: return "damaged data";
    }
}

// Full scale 1.0 to 16 bits, to the nearest value, clamped (a value that is
// not a number counts as too loud). The rounding is plain arithmetic, with
// no library call and no processor rounding mode, so it gives the same
// result wherever the float value is the same; and it has no branch, so the
// loops below run on whole vectors.
inline int16_t toSample(float f) {
    float v = f * 32768.0f;
    v = v < 32767.0f ? v : 32767.0f;
    v = v > -32768.0f ? v : -32768.0f;
    return static_cast<int16_t>(static_cast<int32_t>(v + (v < 0.0f ? -0.5f : 0.5f)));
}

void convert(const float *src, int n, int16_t *out) {
    int k = 0;
#if defined(__SSE2__)
    // The same steps as toSample, eight values at a time: min and max pass
    // their second operand on for a value that is not a number, as the
    // comparisons above do, and the half added carries the value's sign.
    const __m128 scale = _mm_set1_ps(32768.0f), top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
    const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
    auto four = [&](const float *p) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(p), scale);
        v = _mm_max_ps(_mm_min_ps(v, top), bottom);
        return _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(half, _mm_and_ps(v, sign))));
    };
    for (; k + 8 <= n; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packs_epi32(four(src + k), four(src + k + 4)));
#endif
    for (; k < n; k++) out[k] = toSample(src[k]);
}

void convertMix(float *const *pcm, int channels, int from, int n, int16_t *out) {
    const float share = 1.0f / static_cast<float>(channels);
    for (int k = 0; k < n; k++) {
        float sum = 0.0f;
        for (int c = 0; c < channels; c++) sum += pcm[c][from + k];
        out[k] = toSample(sum * share);
    }
}

}  // namespace

struct VorbisDecoder::State {
    MemorySource source;
    OggVorbis_File file;
};

VorbisDecoder::~VorbisDecoder() { close(); }

void VorbisDecoder::close() {
    if (!state_) return;
    ov_clear(&state_->file);
    state_->~State();
    free(state_);
    state_ = nullptr;
}

bool VorbisDecoder::open(const uint8_t *data, size_t size) {
    if (state_) {
        why_ = "a stream opened twice";
        return false;
    }
    void *room = safe_malloc(sizeof(State));
    memset(room, 0, sizeof(State));
    auto *st = new (room) State();
    st->source = MemorySource{data, firstLinkSize(data, size), 0};
    ov_callbacks callbacks = {readMemory, seekMemory, nullptr, tellMemory};
    int r = ov_open_callbacks(&st->source, &st->file, nullptr, 0, callbacks);
    if (r != 0) {
        // A failed open has cleared the file already.
        why_ = errorText(r);
        st->~State();
        free(st);
        return false;
    }
    state_ = st;
    vorbis_info *vi = ov_info(&st->file, -1);
    ogg_int64_t total = ov_pcm_total(&st->file, -1);
    if (!vi || vi->channels < 1) {
        why_ = "a stream without channels";
        return false;
    }
    if (total <= 0) {
        why_ = total < 0 ? errorText(static_cast<long>(total)) : "a stream that holds no frames";
        return false;
    }
    channels_ = vi->channels;
    frames_ = total;
    return true;
}

int64_t VorbisDecoder::decode(int64_t first, int64_t count, VorbisChannelPick pick, int16_t *out) {
    if (!state_ || frames_ <= 0) {
        why_ = "a stream that is not open";
        return -1;
    }
    OggVorbis_File *vf = &state_->file;
    int64_t at = 0, written = 0;
    while (written < count) {
        float **pcm = nullptr;
        int link = 0;
        long n = ov_read_float(vf, &pcm, kFramesPerRead, &link);
        if (n == 0) break;
        if (n < 0) {
            why_ = errorText(n);
            return -1;
        }
        vorbis_info *vi = ov_info(vf, -1);
        int channels = vi ? vi->channels : 0;
        if (channels < 1 || !pcm) {
            why_ = "a stream without channels";
            return -1;
        }
        // The frames [at, at + n) of the stream; those before `first` go.
        int64_t from = first > at ? first - at : 0;
        int64_t to = first + count - at < n ? first + count - at : n;
        if (from < to) {
            int start = static_cast<int>(from), m = static_cast<int>(to - from);
            if (channels == 1 || pick == VORBIS_LEFT)
                convert(pcm[0] + start, m, out + written);
            else if (pick == VORBIS_RIGHT)
                convert(pcm[1] + start, m, out + written);
            else
                convertMix(pcm, channels, start, m, out + written);
            written += m;
        }
        at += n;
    }
    return written;
}
