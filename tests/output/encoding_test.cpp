// Encoding names, the open-time adjustment and its notice, and the driver table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/message.h"
#include "log_capture.h"
#include "output/output.h"

// ENC_MONO hides ENC_BYTESWAP in a name: signed 16-bit mono reads "16bit (mono)" with or without
// the swap, while stereo reads "16bit (swap)". The notice test below relies on this.
TEST(Encoding, Names) {
    struct Case {
        uint32_t enc;
        const char *name;
    } cases[] = {
        {ENC_16BIT | ENC_SIGNED, "16bit"},
        {ENC_16BIT | ENC_SIGNED | ENC_MONO, "16bit (mono)"},
        {ENC_16BIT, "unsigned 16bit"},
        {ENC_16BIT | ENC_MONO, "unsigned 16bit (mono)"},
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, "16bit (swap)"},
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP | ENC_MONO, "16bit (mono)"},
        {ENC_16BIT | ENC_BYTESWAP, "unsigned 16bit (swap)"},
        {ENC_16BIT | ENC_BYTESWAP | ENC_MONO, "unsigned 16bit (mono)"},
        {ENC_ULAW, "U-law"},
        {ENC_ULAW | ENC_MONO, "U-law (mono)"},
        {ENC_ALAW, "A-law"},
        {ENC_ALAW | ENC_MONO, "A-law (mono)"},
        {ENC_SIGNED, "8bit"},
        {ENC_SIGNED | ENC_MONO, "8bit (mono)"},
        {0, "unsigned 8bit"},
        {ENC_MONO, "unsigned 8bit (mono)"},
    };
    for (const auto &c : cases) EXPECT_STREQ(encodingName(c.enc), c.name) << c.enc;
}

// The result also drops flags that the new format cannot carry: adding ENC_ALAW to signed, swapped
// 16-bit leaves ENC_ALAW alone, while ENC_MONO survives the change to U-law. A null notice does
// not mean unchanged flags, because the mono row loses its swap silently.
TEST(Encoding, AdjustmentAndNotice) {
    struct Case {
        uint32_t enc, add, remove, expect;
        const char *notice;  // null: no notice
    } cases[] = {
        // A-law on 16-bit swapped gives plain A-law.
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ENC_ALAW, 0, ENC_ALAW,
         "Notice: Audio encoding is changed `16bit (swap)' to `A-law'"},
        {ENC_16BIT | ENC_SIGNED | ENC_MONO, ENC_ULAW, 0, ENC_ULAW | ENC_MONO,
         "Notice: Audio encoding is changed `16bit (mono)' to `U-law (mono)'"},
        // 8-bit samples lose the byte swap.
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 0, ENC_16BIT, ENC_SIGNED,
         "Notice: Audio encoding is changed `16bit (swap)' to `8bit'"},
        // Mono names do not show the byte order, so no notice.
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP | ENC_MONO, 0, ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED | ENC_MONO, nullptr},
        // Nothing changes.
        {ENC_16BIT | ENC_SIGNED, ENC_SIGNED, ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED, nullptr},
        {ENC_ULAW, 0, 0, ENC_ULAW, nullptr},
        {ENC_16BIT | ENC_SIGNED, ENC_BYTESWAP, ENC_SIGNED, ENC_16BIT | ENC_BYTESWAP,
         "Notice: Audio encoding is changed `16bit' to `unsigned 16bit (swap)'"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each row keeps the notice of one row out of the line count of the
        // next.
        LogCapture log;
        EXPECT_EQ(adjustEncoding(c.enc, c.add, c.remove), c.expect) << encodingName(c.enc);
        if (c.notice) {
            // This must be an ASSERT, because the checks after it index the first line and would
            // read an empty list if no notice came.
            ASSERT_EQ(log.lines().size(), 1u) << log.all();
            EXPECT_EQ(log.lines()[0].text, c.notice);
            EXPECT_EQ(log.lines()[0].kind, MSG_WARNING);
            EXPECT_EQ(log.lines()[0].level, LV_NOISY);
        } else {
            EXPECT_TRUE(log.lines().empty()) << log.all();
        }
    }
}

// Rows are compared by position, so the order of the table is part of what is checked. The fields
// are read from the live driver objects, which openDriver and the writer tests can change, so they
// must still hold their initial values here.
TEST(Encoding, DriverTableOrderAndValues) {
    struct Row {
        int id;
        const char *description;
        int32_t rate;
        uint32_t enc, flags;
        int32_t extra0;
    } rows[] = {
        {'d', "Windows audio driver", 33075, ENC_16BIT | ENC_SIGNED, ODF_PCM | ODF_DEVICE_QUEUE | ODF_FRAGMENTS, 32},
        {'w', "RIFF WAVE file", 32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0},
        {'r', "Raw waveform data", 32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0},
        {'u', "Sun audio file", 8000, ENC_ULAW | ENC_MONO, ODF_PCM, 0},
        {'a', "AIFF file", 44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ODF_PCM, 0},
        {'l', "List MIDI event", 32000, 0, ODF_EVENTS, 0},
        {'m', "MOD -> MIDI file conversion", 32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0},
        {'F', "FLAC file", 44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0},
        {'v', "Ogg Vorbis file", 44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0},
    };
    size_t i = 0;
    for (; play_mode_list()[i]; i++) {
        // The list ends with a null pointer. Checking the index before rows[i] is read turns an
        // extra driver into a failure instead of a read past the array.
        ASSERT_LT(i, sizeof rows / sizeof rows[0]);
        const OutputDriver *d = play_mode_list()[i];
        EXPECT_EQ(d->id, rows[i].id);
        EXPECT_STREQ(d->description, rows[i].description);
        EXPECT_EQ(d->rate, rows[i].rate);
        EXPECT_EQ(d->encoding, rows[i].enc);
        EXPECT_EQ(d->flags, rows[i].flags);
        EXPECT_EQ(d->extra[0], rows[i].extra0);
        EXPECT_EQ(d->fd, -1);
        EXPECT_TRUE(d->openDriver && d->closeDriver && d->control);
        // Only the event driver has no writeSamples, so callers must not call it for 'l'.
        EXPECT_EQ(d->writeSamples == nullptr, d->id == 'l');
    }
    // After the loop i is the number of drivers found, so a table that is too short is caught here
    // and one that is too long by the ASSERT_LT above.
    EXPECT_EQ(i, sizeof rows / sizeof rows[0]);
    // Selecting a driver changes the global play mode, so the earlier one is kept and put back at
    // the end.
    OutputDriver *saved = play_mode();
    ASSERT_TRUE(selectOutputDriver('l'));
    EXPECT_STREQ(play_mode()->name, "-");
    EXPECT_FALSE(selectOutputDriver('z'));
    // A failed selection leaves the previous choice in place: 'z' matches no driver, so 'l' is
    // still selected.
    EXPECT_EQ(play_mode()->id, 'l');
    play_mode() = saved;
}
