// Encoding names and the adjustment drivers apply to the encoding when they open.
#include <cstring>

#include "common/message.h"
#include "output/output.h"

// The law bits are tested first, so they outrank ENC_16BIT and ENC_SIGNED when several are set.
// The results are string literals, which the caller must not free.
const char *encodingName(uint32_t enc) {
    const bool mono = (enc & ENC_MONO) != 0;
    if (enc & ENC_ULAW) return mono ? "U-law (mono)" : "U-law";
    if (enc & ENC_ALAW) return mono ? "A-law (mono)" : "A-law";
    if (enc & ENC_16BIT) {
        // Mono names say nothing about the byte order.
        if (enc & ENC_SIGNED) {
            if (mono) return "16bit (mono)";
            return (enc & ENC_BYTESWAP) ? "16bit (swap)" : "16bit";
        }
        if (mono) return "unsigned 16bit (mono)";
        return (enc & ENC_BYTESWAP) ? "unsigned 16bit (swap)" : "unsigned 16bit";
    }
    if (enc & ENC_SIGNED) return mono ? "8bit (mono)" : "8bit";
    return mono ? "unsigned 8bit (mono)" : "unsigned 8bit";
}

uint32_t adjustEncoding(uint32_t enc, uint32_t add, uint32_t remove) {
    // Removal comes last, so a bit present in both masks ends up cleared.
    uint32_t r = (enc | add) & ~remove;
    // Sign, width and byte order describe linear samples only. Clearing them leaves one form for
    // each law encoding.
    if (r & (ENC_ULAW | ENC_ALAW)) r &= ~static_cast<uint32_t>(ENC_SIGNED | ENC_16BIT | ENC_BYTESWAP);
    if (!(r & ENC_16BIT)) r &= ~static_cast<uint32_t>(ENC_BYTESWAP);
    const char *from = encodingName(enc);
    const char *to = encodingName(r);
    // The names are compared, not the bits, so a byte order change in 16-bit mono passes without a
    // notice.
    if (std::strcmp(from, to) != 0) ctlMessage(MSG_WARNING, LV_NOISY, "Notice: Audio encoding is changed `%s' to `%s'", from, to);
    return r;
}
