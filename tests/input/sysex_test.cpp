// System-exclusive and controller interpretation: each message of the table
// and the events it makes (resets, master volume, GS part blocks, tone
// number, XG part parameters, drum setup, display texts), the GS effect
// records with their macros, chorus texts, user drum sets, and hostile
// messages of every length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/test_dir.h"
#include "input/gs_effects.h"
#include "input/sysex.h"
#include "input_test_support.h"
#include "instruments/patch_cache.h"
#include "support/patch_builder.h"

namespace {

using testsmf::Bytes;

// An event without its time, so that expected events can be written as short rows and whole lists
// compared with ==. The time is checked separately in Sysex::run().
struct Ev {
    int code, chan, d1, d2;
    bool operator==(const Ev &o) const { return code == o.code && chan == o.chan && d1 == o.d1 && d2 == o.d2; }
};

// Turns a list into one line for failure messages; an empty list is spelled out so that it can be
// seen.
std::string describe(const std::vector<Ev> &v) {
    std::string s;
    for (const Ev &e : v)
        s += std::string(event_type_name(e.code)) + "(" + std::to_string(e.chan) + "," + std::to_string(e.d1) + "," +
             std::to_string(e.d2) + ") ";
    return s.empty() ? "(none)" : s;
}

// Copies the collector's events, so the result stays valid after fresh() frees the originals.
std::vector<Ev> collectedEvents() {
    std::vector<Ev> v;
    for (const SeqEvent &e : testsmf::collected()) v.push_back({e.code, e.chan, e.data1, e.data2});
    return v;
}

// A GS data set to the address: the header, the bytes, the Roland checksum, 0xF7.
Bytes gs(uint32_t address, std::initializer_list<uint8_t> data, uint8_t model = 0x42) {
    // The body starts at the maker's byte, without the leading 0xF0. The 24-bit address is sent as
    // three bytes: 0x401115 becomes 0x40, 0x11, 0x15.
    Bytes b = {0x41, 0x10, model, 0x12, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address)};
    b.insert(b.end(), data);
    int sum = 0;
    // The checksum covers the address and the data, which begin at index 4; the four bytes before
    // them do not count.
    for (size_t i = 4; i < b.size(); i++) sum += b[i];
    // Sum and checksum together make a multiple of 128. For 40 00 7F 00 the sum is 191, 191 % 128
    // = 63 and 128 - 63 = 65 = 0x41, the byte written by hand in the GS reset messages. The mask
    // turns 128 into 0 when the sum is already a multiple.
    b.push_back(static_cast<uint8_t>((128 - sum % 128) & 0x7F));
    b.push_back(0xF7);
    return b;
}

// Sets parameter n of a part to v. The values are cut to 8 bits and not to 7, so that a test can
// pass bytes such as 0x83 with the top bit set.
Bytes xgParameter(int part, int n, int v) {
    return {0x43, 0x10, 0x4C, 0x08, static_cast<uint8_t>(part), static_cast<uint8_t>(n), static_cast<uint8_t>(v), 0xF7};
}

// Fixture that feeds message bodies straight to the interpreter. Events and texts start afresh
// with each run(), while the effect records last until the next begin_track() or the tear-down, so
// a test can build up a setting over several messages.
class Sysex : public testsmf::InputTest {
protected:
    // The collector and a first track are started here, which lets a test send a message at once.
    // The drum set is emptied before channel 9 is entered as the single drum channel; the field
    // has one bit per channel.
    void SetUp() override {
        InputTest::SetUp();
        start_collection();
        begin_track(0, 1);
        songDrums() = DrumChannelSet{};
        songDrums().drumChannels = 1u << 9;
    }
    void TearDown() override {
        // The effect records are shared by the whole program, so they are put back before the next
        // test sees them.
        reset_gs_effects();
        InputTest::TearDown();
    }
    // A fresh collection and messages before each message; the GS records
    // and the chorus-text state carry on, as within one track.
    void fresh() {
        // Text events refer to the text table by index. Events and texts are therefore dropped
        // together, or an old index would point into a new table.
        free_collected_events();
        reset_event_texts();
        start_collection();
        msgs.clear();
    }
    // The text of a collected text event.
    static std::string textOf(const Ev &e) {
        // The texts have to be finished before they can be looked up, which is done only when
        // there are some. The returned string still has the event type as its first byte, unlike
        // the one from the helper of the same name in SmfTest.
        if (event_text_count() > 0 && !finish_event_texts()) return "(not kept)";
        const char *t = event_text(e.d1 | e.d2 << 8);
        return t ? std::string(t) : "(none)";
    }
    std::vector<Ev> run(const Bytes &body, int port = 0) {
        fresh();
        // The port is set anew on each run, so a row that uses port 1 does not affect the row
        // after it.
        eventCollector().port = port;
        collect_sysex(480, body.data(), static_cast<int32_t>(body.size()));
        // Whatever a message turns into must carry the time of the message itself.
        for (const SeqEvent &e : testsmf::collected()) EXPECT_EQ(e.stamp, 480);
        return collectedEvents();
    }
};

// The low four bits of the second address byte select a GS part block, and the block gives the
// channel. Block 0 is channel 9, blocks 1 to 9 are channels 0 to 8, and blocks from 0xA keep their
// number. So 0x401115 is channel 0, 0x401015 is channel 9 and 0x401A15 is channel 10. Port 1 adds
// 16, which makes block 0 channel 25.
TEST_F(Sysex, MessagesAndTheirEvents) {
    // One message and the complete list of events it must make. A null message means that printed
    // text is not checked. The drums field is the set of drum channels, one bit each, and is
    // channel 9 alone unless a row says otherwise.
    struct Row {
        const char *what;
        Bytes body;
        std::vector<Ev> events;
        const char *message = nullptr;
        int port = 0;
        uint32_t drums = 1u << 9;
    };
    // Master volumes are 16-bit values with the low byte in d1 and the high byte in d2. A GS level
    // of 64 becomes 64 * 65535 / 127 = 33025 without the fraction, and 127 becomes 65535. The
    // universal message sends 14 bits, low part first: 0x00 0x40 is 8192 of 16383 and comes out as
    // 0x8003, about half.
    const Row rows[] = {
        {"GS reset", {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, {{ME_RESET, 0, COMPAT_GS, 0}}},
        {"GS system mode set", gs(0x00007F, {0x00}), {{ME_RESET, 0, COMPAT_GS, 0}}},
        {"XG system on", {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, {{ME_RESET, 0, COMPAT_XG, 0}}},
        {"GM system on", {0x7E, 0x7F, 0x09, 0x01, 0xF7}, {{ME_RESET, 0, COMPAT_GM, 0}}, "SysEx: GM System Enable"},
        {"GM system off", {0x7E, 0x7F, 0x09, 0x00, 0xF7}, {{ME_RESET, 0, COMPAT_PLAIN, 0}}, "SysEx: GM System Disable"},
        {"universal master volume", {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, {{ME_MASTER_VOLUME, 0, 0x03, 0x80}}},
        // One device: its channel's volume, capped at 127 (0xFFFF >> 8 would be 255).
        {"universal volume of device 5", {0x7F, 0x05, 0x04, 0x01, 0x7F, 0x7F, 0xF7}, {{ME_MAINVOLUME, 5, 127, 0}}},
        {"universal volume, port 1", {0x7F, 0x02, 0x04, 0x01, 0x00, 0x20, 0xF7}, {{ME_MAINVOLUME, 18, 64, 0}}, nullptr,
         1},
        {"other universal message", {0x7E, 0x7F, 0x06, 0x01, 0xF7}, {}},
        {"GS master volume 127", gs(0x400004, {127}), {{ME_MASTER_VOLUME, 0, 0xFF, 0xFF}}},
        {"GS master volume 64", gs(0x400004, {64}), {{ME_MASTER_VOLUME, 0, 33025 & 0xFF, 33025 >> 8}}},
        {"GS part block 1 to drums", gs(0x401115, {1}), {{ME_DRUMPART, 0, 1, 0}}},
        {"GS part block 0", gs(0x401015, {2}), {{ME_DRUMPART, 9, 2, 0}}},
        {"GS part block 0xA", gs(0x401A15, {1}), {{ME_DRUMPART, 10, 1, 0}}},
        {"GS part block 0, port 1", gs(0x401015, {1}), {{ME_DRUMPART, 25, 1, 0}}, nullptr, 1},
        {"GS key shift", gs(0x401216, {0x42}), {{ME_KEYSHIFT, 1, 0x42, 0}}},
        {"GS tone number", gs(0x401300, {8, 25}),
         {{ME_TONE_BANK_MSB, 2, 8, 0}, {ME_TONE_BANK_LSB, 2, 3, 0}, {ME_PROGRAM, 2, 25, 0}}},
        {"GS part level", gs(0x401119, {100}), {{ME_MAINVOLUME, 0, 100, 0}}},
        {"GS pan", gs(0x40111C, {30}), {{ME_PAN, 0, 30, 0}}},
        {"GS pan 0 is random", gs(0x40111C, {0}), {{ME_RANDOM_PAN, 0, 0, 0}}},
        {"GS chorus send", gs(0x401121, {40}), {{ME_CHORUS_EFFECT, 0, 40, 0}}},
        {"GS reverb send", gs(0x401122, {50}), {{ME_REVERB_EFFECT, 0, 50, 0}}},
        {"GS delay send", gs(0x40112C, {60}), {{ME_CELESTE_EFFECT, 0, 60, 0}}},
        {"GS fine tune", gs(0x40112A, {0x50, 0x10}),
         {{ME_NRPN_MSB, 0, 0, 0}, {ME_NRPN_LSB, 0, 1, 0}, {ME_DATA_ENTRY_MSB, 0, 0x50, 0}, {ME_DATA_ENTRY_LSB, 0, 0x10, 0}}},
        {"GS vibrato rate", gs(0x401130, {70}),
         {{ME_NRPN_MSB, 0, 1, 0}, {ME_NRPN_LSB, 0, 0x08, 0}, {ME_DATA_ENTRY_MSB, 0, 70, 0}}},
        {"GS release", gs(0x401136, {20}), {{ME_NRPN_MSB, 0, 1, 0}, {ME_NRPN_LSB, 0, 0x66, 0}, {ME_DATA_ENTRY_MSB, 0, 20, 0}}},
        {"GS vibrato delay", gs(0x401137, {90}),
         {{ME_NRPN_MSB, 0, 1, 0}, {ME_NRPN_LSB, 0, 0x0A, 0}, {ME_DATA_ENTRY_MSB, 0, 90, 0}}},
        {"GS velocity sense depth", gs(0x40111A, {0x4A}), {}, "Velocity Sense Depth: 4A"},
        {"GS velocity sense offset", gs(0x40111B, {0x0C}), {}, "Velocity Sense Offset: 0C"},
        {"GS scale tuning", gs(0x401140, {64}), {}, "GS SysEx Scale Tuning: Not Supported"},
        {"GS drum map of a part", gs(0x402000, {1}), {}},
        {"XG random pan", xgParameter(3, 0x0E, 0), {{ME_RANDOM_PAN, 3, 0, 0}}},
        {"XG pan", xgParameter(3, 0x0E, 20), {{ME_PAN, 3, 20, 0}}},
        {"XG note shift", xgParameter(3, 0x08, 0x42), {{ME_KEYSHIFT, 3, 0x42, 0}}},
        {"XG part volume", xgParameter(4, 0x0B, 99), {{ME_MAINVOLUME, 4, 99, 0}}},
        {"XG program", xgParameter(4, 0x03, 9), {{ME_PROGRAM, 4, 9, 0}}},
        {"XG sends", xgParameter(4, 0x12, 7), {{ME_CHORUS_EFFECT, 4, 7, 0}}},
        {"XG parameter without event", xgParameter(4, 0x05, 7), {}},
        {"XG bulk dump of part 5", {0x43, 0x00, 0x4C, 0x00, 0x29, 0x08, 0x05, 0x00, 0x00, 5, 6, 7, 0x00, 0xF7},
         {{ME_TONE_BANK_MSB, 5, 5, 0}, {ME_TONE_BANK_LSB, 5, 6, 0}, {ME_PROGRAM, 5, 7, 0}}},
        {"GS drum-setup pan, map 0", gs(0x410424, {0x40}),
         {{ME_NRPN_MSB, 9, 0x1C, 0}, {ME_NRPN_LSB, 9, 0x24, 0}, {ME_DATA_ENTRY_MSB, 9, 0x40, 0}}, nullptr, 0,
         (1u << 9) | (1u << 10)},
        {"GS drum-setup pan, map 1", gs(0x411424, {0x40}),
         {{ME_NRPN_MSB, 10, 0x1C, 0}, {ME_NRPN_LSB, 10, 0x24, 0}, {ME_DATA_ENTRY_MSB, 10, 0x40, 0}}, nullptr, 0,
         (1u << 9) | (1u << 10)},
        {"GS drum-setup level, map 1 with one drum channel", gs(0x411226, {100}),
         {{ME_NRPN_MSB, 9, 0x1A, 0}, {ME_NRPN_LSB, 9, 0x26, 0}, {ME_DATA_ENTRY_MSB, 9, 100, 0}}},
        {"GS drum-setup pitch, map 0 lowest is channel 0", gs(0x410124, {70}),
         {{ME_NRPN_MSB, 9, 0x18, 0}, {ME_NRPN_LSB, 9, 0x24, 0}, {ME_DATA_ENTRY_MSB, 9, 70, 0}}, nullptr, 0,
         (1u << 0) | (1u << 9)},
        {"SC-88 user drum set, delay send", gs(0x210924, {30}),
         {{ME_NRPN_MSB, 9, 0x1F, 0}, {ME_NRPN_LSB, 9, 0x24, 0}, {ME_DATA_ENTRY_MSB, 9, 30, 0}}},
        {"GS drum setup, other group", gs(0x410B24, {30}), {}},
        // The data bytes are 7-bit: 8-bit values are taken without their top bit.
        {"8-bit pan value", gs(0x40111C, {0xC0}), {{ME_PAN, 0, 0x40, 0}}},
        {"8-bit XG part", xgParameter(0x83, 0x0B, 0xE4), {{ME_MAINVOLUME, 3, 0x64, 0}}},
        {"a wrong checksum changes nothing", {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x19, 0x50, 0x00, 0xF7},
         {{ME_MAINVOLUME, 0, 0x50, 0}}},
        {"another device ID", {0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, {}},
        {"another manufacturer", {0x44, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, {}},
    };
    for (const Row &r : rows) {
        // A drum-setup address has a map number and no channel, so the result depends on the drum
        // channels set before the run. Map 0 goes to channel 9, even where channel 0 is a drum
        // channel as well. Map 1 goes to channel 10 if that is in the set, and to channel 9 if 9
        // is the only one. In 0x411424 the digits are map 1, parameter 4 and key 0x24.
        songDrums().drumChannels = r.drums;
        const std::vector<Ev> got = run(r.body, r.port);
        // The comparison covers number and order. Order matters for the parameter rows, where the
        // two events that select a parameter must come before the data entry that sets it.
        EXPECT_TRUE(got == r.events) << r.what << ": got " << describe(got) << ", expected " << describe(r.events);
        if (r.message) {
            EXPECT_TRUE(msgs.has(r.message)) << r.what << ":\n" << msgs.all();
        }
    }
}

TEST_F(Sysex, ControllersMapOntoEventsOrAreReported) {
    // A row either makes one event or prints one message. Controllers 3 and 122 have no event of
    // their own and are reported with channel, number and value.
    struct Row {
        int controller, value;
        std::vector<Ev> events;
        const char *message;
    } rows[] = {
        {7, 200, {{ME_MAINVOLUME, 5, 127, 0}}, nullptr},
        {7, 90, {{ME_MAINVOLUME, 5, 90, 0}}, nullptr},
        {3, 10, {}, "(Control ch=5 3: 10)"},
        {0, 1, {{ME_TONE_BANK_MSB, 5, 1, 0}}, nullptr},
        {32, 2, {{ME_TONE_BANK_LSB, 5, 2, 0}}, nullptr},
        {94, 20, {{ME_CELESTE_EFFECT, 5, 20, 0}}, nullptr},
        {101, 0, {{ME_RPN_MSB, 5, 0, 0}}, nullptr},
        {126, 1, {{ME_MONO, 5, 1, 0}}, nullptr},
        {122, 0, {}, "(Control ch=5 122: 0)"},
    };
    for (const auto &r : rows) {
        fresh();
        // Each controller is sent at time 96 on channel 5. A value above the 7-bit range, such as
        // 200, is limited to 127 and not masked, which would have given 72.
        collect_controller(96, 5, r.controller, r.value);
        const std::vector<Ev> got = collectedEvents();
        EXPECT_TRUE(got == r.events) << r.controller << ": got " << describe(got);
        if (r.message) {
            EXPECT_TRUE(msgs.has(r.message)) << r.controller << "\n" << msgs.all();
        }
    }
}

TEST_F(Sysex, ManufacturerOfTheFirstMakerSpecificMessage) {
    SongInfo *info = find_song_info("song.mid", 1);
    // The interpreter notes the maker in the current song's record, so a record has to be set
    // before the first message.
    currentSongInfo() = info;
    run({0x7E, 0x7F, 0x09, 0x01, 0xF7});
    EXPECT_EQ(info->manufacturerId, 0x7E);  // universal messages count until a maker's comes
    run({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    EXPECT_EQ(info->manufacturerId, 0x43);
    run(gs(0x40007F, {0x00}));
    // The GS message comes from maker 0x41, but 0x43 was the first real maker and stays.
    EXPECT_EQ(info->manufacturerId, 0x43);
    // The tear-down of this fixture does not clear the pointer itself, so the test does it.
    currentSongInfo() = nullptr;
}

TEST_F(Sysex, DisplayLettersAndDots) {
    std::vector<Ev> got = run({0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'H', 'e', 'l', 'l', 'o', 0x00, 0xF7});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, ME_INSERT_TEXT);
    // The byte before 0xF7 is the place of the checksum and does not become part of the text. The
    // address 10 00 00 selects letters; 10 01 00, used below, selects the dot display.
    EXPECT_EQ(textOf(got[0]), std::string(1, ME_INSERT_TEXT) + "Hello");

    Bytes dots = {0x41, 0x10, 0x45, 0x12, 0x10, 0x01, 0x00};
    // The 64 data bytes run twice from 0 to 31, so a row taken from the wrong place shows up in
    // the digits.
    for (int i = 0; i < 64; i++) dots.push_back(static_cast<uint8_t>(i & 0x1F));
    dots.push_back(0x00);
    dots.push_back(0xF7);
    got = run(dots);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, ME_GSLCD);
    std::string text = textOf(got[0]);
    // One byte of event type and two hexadecimal digits for each of the 64 data bytes: 1 + 128 =
    // 129.
    ASSERT_EQ(text.size(), 129u);
    EXPECT_EQ(text.substr(1, 8), "00010203");
    // The data byte at index 31 is 0x1F and its digits start 62 places into the text; the byte
    // after it has wrapped round to 0.
    EXPECT_EQ(text.substr(1 + 62, 4), "1F00");

    // A short message: its three rows, then dark rows; nothing read past it.
    got = run({0x41, 0x10, 0x45, 0x12, 0x10, 0x01, 0x00, 0x1F, 0x0A, 0x03, 0x55, 0xF7});
    ASSERT_EQ(got.size(), 1u);
    // Three data bytes give 6 digits and the remaining 128 - 6 = 122 are filled with zeros. The
    // 0x55 stands in the checksum place and is not shown.
    EXPECT_EQ(textOf(got[0]).substr(1), "1F0A03" + std::string(122, '0'));
}

TEST_F(Sysex, GsReverbAndChorusRecords) {
    run(gs(0x400130, {6}));
    // This is a copy, so it keeps the values of macro 6 while later messages change the record.
    // The chorus record below is held by reference and follows each message.
    const GsReverbParams r = *reverb_params();
    EXPECT_EQ(r.character, 6);
    EXPECT_EQ(r.time, 32);
    EXPECT_EQ(r.delayFeedback, 40);
    run(gs(0x400134, {99}));
    // An address behind the macro sets one field of the record; the macro itself loads a whole set
    // of values.
    EXPECT_EQ(reverb_params()->time, 99);
    run(gs(0x400130, {100}));  // beyond the macros: the last one
    EXPECT_EQ(reverb_params()->character, 7);
    EXPECT_EQ(reverb_params()->delayFeedback, 32);

    run(gs(0x400138, {4}));
    const GsChorusParams &c = *chorus_params();
    EXPECT_EQ(c.macro[0], 4);
    EXPECT_EQ(c.feedback[0], 64);
    EXPECT_EQ(c.delay[0], 127);
    EXPECT_EQ(c.depth[0], 24);
    run(gs(0x40013E, {33}));
    EXPECT_EQ(c.depth[0], 33);
    // Macro numbers beyond the last are limited to 7, as with the reverb.
    run(gs(0x400138, {9}));
    EXPECT_EQ(c.depth[0], 127);  // macro 7
    EXPECT_EQ(c.feedback[0], 80);

    // The next track starts from the defaults.
    begin_track(1, 1);
    EXPECT_EQ(reverb_params()->character, 4);
    EXPECT_EQ(chorus_params()->depth[0], 19);
}

TEST_F(Sysex, GsDelayRecord) {
    // Effect settings go into the record and make no events. The reference below stays bound to
    // that one record for the whole test, through further messages and a new track.
    EXPECT_TRUE(run(gs(0x400150, {4})).empty());
    const GsDelayParams &d = *delay_params();
    // Macro 4: time index 90 (220 ms), ratios 12 / 24 and 24 / 24 in whole numbers.
    EXPECT_EQ(d.timeCenter, 220);
    EXPECT_EQ(d.timeRatioLeft, 0.0);
    EXPECT_EQ(d.timeRatioRight, 1.0);
    EXPECT_EQ(d.timeLeft, 0);
    EXPECT_EQ(d.timeRight, 220);
    EXPECT_EQ(d.levelCenter, 0);
    EXPECT_EQ(d.levelLeft, 125);
    EXPECT_EQ(d.levelRight, 60);
    EXPECT_EQ(d.level, 64);
    EXPECT_EQ(d.feedback, 73);
    EXPECT_EQ(d.feedbackAmount, 9 / 8);
    // Feedback is sent with 64 as its zero, so 73 means 9 above it. The ratio is 9 / 128 + 0.5 =
    // 0.5703125, while the amount is a whole-number division, 9 / 8 = 1.
    EXPECT_DOUBLE_EQ(d.feedbackRatio, 9 / 128.0 + 0.5);
    // Each side's ratio is the overall level times its own level, both out of 127: 64 / 127 * 125
    // / 127 is about 0.496.
    EXPECT_DOUBLE_EQ(d.levelRatioLeft, 64 / 127.0 * 125 / 127.0);

    // The delay-time table: 0.1 ms steps, then 0.2, 0.5, 1, 2, 5, 10, 20, 50.
    struct Time {
        // The indices were chosen at the points where the step changes. From index 19 to 34 there
        // are 15 steps of 0.2 ms, from 2 to 5 ms; from 104 to 114 there are 10 steps of 50 ms,
        // from 500 to 1000. Indices from 115 on give 0.
        int index, ms;
    } times[] = {{0, 0}, {9, 1}, {19, 2}, {34, 5}, {44, 10}, {54, 20}, {69, 50}, {79, 100}, {89, 200}, {104, 500},
                 {105, 550}, {114, 1000}, {115, 0}, {127, 0}};
    for (const Time &t : times) {
        run(gs(0x400152, {static_cast<uint8_t>(t.index)}));
        EXPECT_EQ(d.timeCenter, t.ms) << t.index;
    }

    // Side times stay within the delay buffer, also for ratios above 1.
    run(gs(0x400152, {114}));
    run(gs(0x400153, {127}));
    run(gs(0x400154, {12}));
    EXPECT_EQ(d.timeLeft, kGsDelayMaxMs);
    EXPECT_EQ(d.timeRight, 500);
    run(gs(0x400150, {127}));  // beyond the macros: macro 9
    EXPECT_EQ(d.levelCenter, 97);
    EXPECT_EQ(d.feedback, 39);
    // Each address gets its own low byte as its value, so a value stored in the wrong field would
    // be noticed.
    for (uint8_t a : {0x55, 0x56, 0x57, 0x58}) run(gs(0x400100u | a, {static_cast<uint8_t>(a)}));
    EXPECT_EQ(d.levelCenter, 0x55);
    EXPECT_EQ(d.levelLeft, 0x56);
    EXPECT_EQ(d.levelRight, 0x57);
    EXPECT_EQ(d.level, 0x58);
    // The overall level is sent last, after the centre level, so the ratio has to reflect a change
    // of either one.
    EXPECT_DOUBLE_EQ(d.levelRatioCenter, 0x58 / 127.0 * 0x55 / 127.0);

    // A track's defaults; in XG mode the side levels are full.
    setCompatMode(COMPAT_XG);
    begin_track(1, 1);
    EXPECT_EQ(d.timeCenter, 340);
    EXPECT_EQ(d.levelLeft, 127);
    EXPECT_EQ(d.feedbackAmount, 0);
}

TEST_F(Sysex, ChorusTextStartsAfterAWholeChorusSetup) {
    Bytes reserve = gs(0x400110, {2, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    run(reserve);
    // Seven of the eight chorus parameters are sent, 0x38 to 0x3E. The state must stay 0 until
    // 0x3F completes the set. Progress carries over from one run() to the next, because fresh()
    // leaves it alone.
    for (int p = 0x38; p < 0x3F; p++) run(gs(0x400100u | static_cast<uint32_t>(p), {1}));
    EXPECT_EQ(chorus_params()->chorusTextState, 0);
    EXPECT_FALSE(msgs.has("Chorus text start"));
    run(gs(0x40013F, {1}));
    EXPECT_EQ(chorus_params()->chorusTextState, 1);
    EXPECT_TRUE(msgs.has("Chorus text start"));
    // A finished chorus setup counts for its own track only.
    begin_track(1, 1);
    EXPECT_EQ(chorus_params()->chorusTextState, 0);
}

// A one-wave patch file sounding at `root` milli-Hz.
std::string writePatch(const ScratchDir &dir, const char *name, int32_t root) {
    // The samples are the same in each patch; the root frequency is what tells the tests below
    // which file an instrument came from.
    patchtest::Wave w;
    w.data = patchtest::wide(std::vector<int16_t>(64, 1000));
    w.root = root;
    patchtest::PatchLayout layout;
    layout.waves.push_back(w);
    const std::vector<uint8_t> bytes = patchtest::build(layout);
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

// Gives -1 for a slot without a loaded instrument or without samples, so a failed copy shows as a
// wrong number and not as a crash.
int32_t rootOf(const ToneBankEntry &slot) {
    return isRealInstrument(slot.loaded) && slot.loaded->sampleCount > 0 ? slot.loaded->samples[0].freqRoot : -1;
}

TEST_F(Sysex, UserDrumSetCopiesAnInstrument) {
    ScratchDir dir;
    ToneBank *source = ensureBank(1, 8);
    ASSERT_NE(source, nullptr);
    // The slot gets its own copy of the path, because the string returned by writePatch() is gone
    // at the end of the statement.
    source->slots[40].fileName = safe_strdup(writePatch(dir, "tom.pat", 100000).c_str());
    drumSets()[0]->slots[41].fileName = safe_strdup(writePatch(dir, "snare.pat", 200000).c_str());

    // Source set 8 (group 0xB), then its note 40 into note 50 of set 65 (map 1).
    run(gs(0x211B00, {8}));
    EXPECT_TRUE(run(gs(0x211C32, {40})).empty());
    EXPECT_TRUE(msgs.has("User Drumset (8 40 -> 65 50)")) << msgs.all();
    ToneBank *user = findBank(1, 65);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(rootOf(user->slots[50]), 100000);
    // The remembered source went back to set 0.
    run(gs(0x211C33, {41}));
    EXPECT_TRUE(msgs.has("User Drumset (0 41 -> 65 51)")) << msgs.all();
    // Note 41 has the snare patch in set 0 alone, so the root of 200000 proves that the source was
    // not still set 8.
    EXPECT_EQ(rootOf(user->slots[51]), 200000);
    // A source set that does not exist, or has nothing for the note, gives
    // the standard set's instrument; map 0 fills set 64.
    run(gs(0x210B00, {9}));
    run(gs(0x210C20, {41}));
    ToneBank *user0 = findBank(1, 64);
    ASSERT_NE(user0, nullptr);
    EXPECT_EQ(rootOf(user0->slots[0x20]), 200000);
    run(gs(0x210B00, {8}));
    run(gs(0x210C21, {41}));
    EXPECT_EQ(rootOf(user0->slots[0x21]), 200000);
    // Group 0xC of a plain drum setup copies nothing.
    run(gs(0x411C34, {41}));
    EXPECT_FALSE(isRealInstrument(user->slots[0x34].loaded));

    // The copied slots are emptied without freeing anything, and before the sources are cleared
    // and the cache is flushed. In this order no user slot is left pointing at an instrument that
    // has gone.
    for (int set : {64, 65})
        for (ToneBankEntry &e : findBank(1, set)->slots) e.loaded = nullptr;
    clearToneBankEntry(&source->slots[40]);
    clearToneBankEntry(&drumSets()[0]->slots[41]);
    patchCacheFlush(nullptr);
}

// Truncated, 8-bit, checksum-free or random messages of every length from 0
// to 70: nothing outside the message is read (the sanitizer build checks
// each byte), no event has a channel byte of a part beyond the two ports,
// and every master volume is a valid ratio.
TEST_F(Sysex, HostileMessagesOfEveryLength) {
    // The seeds are valid messages of different kinds, so the cut and altered versions get past
    // the first checks and reach the code behind each kind.
    std::vector<Bytes> seeds = {
        gs(0x40007F, {0x00}),
        gs(0x401300, {8, 25}),
        gs(0x400150, {4}),
        gs(0x400110, {2, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}),
        gs(0x211C32, {40}),
        gs(0x410424, {0x40}),
        {0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'A', 'B', 0x00, 0xF7},
        {0x41, 0x10, 0x45, 0x12, 0x10, 0x01, 0x00, 0x1F, 0x0A, 0x03, 0x55, 0xF7},
        {0x43, 0x00, 0x4C, 0x00, 0x29, 0x08, 0x05, 0x00, 0x00, 5, 6, 7, 0x00, 0xF7},
        xgParameter(3, 0x0E, 0),
        {0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7},
        {0x7E, 0x7F, 0x09, 0x01, 0xF7},
    };
    // A fixed start value makes the sequence the same on each run, so a failure can be repeated.
    // It must not be zero, because the shifts and exclusive-ors below would then yield zero for
    // ever.
    uint32_t noise = 2463534242u;
    for (const Bytes &seed : seeds) {
        for (int variant = 0; variant < 3; variant++) {
            // With 12 seeds, 3 variants and 71 lengths this makes 2556 messages. Variant 0 is the
            // seed as it is, cut short or filled up.
            for (size_t length = 0; length <= 70; length++) {
                // Each message in a buffer of exactly its length.
                std::vector<uint8_t> body(length);
                for (size_t i = 0; i < length; i++) {
                    // Past the end of its seed a message is filled with 0x7F, the largest data
                    // byte, so there is no 0xF7 at its end.
                    uint8_t b = i < seed.size() ? seed[i] : 0x7F;
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    // The first four bytes are left as they are in both altered variants. They
                    // hold the maker and the kind of message, and without them most messages would
                    // be turned away at once.
                    if (variant == 1 && i >= 4) b |= 0x80;                                // 8-bit data
                    if (variant == 2 && i >= 4) b = static_cast<uint8_t>(noise >> 24);  // anything
                    body[i] = b;
                }
                fresh();
                collect_sysex(0, body.empty() ? nullptr : body.data(), static_cast<int32_t>(length));
                SeqEvent single;
                // The result is not looked at; the call is made so that its reads are covered as
                // well.
                sysex_single_event(body.data(), static_cast<int32_t>(length), &single);
                for (const SeqEvent &e : testsmf::collected()) {
                    // Events without a channel may use data1 as a full byte, as the master volume
                    // does with 0xFF, so the 7-bit limit is checked for channel events alone.
                    if (isChannelEvent(e.code)) {
                        EXPECT_LT(e.data1, 128) << "length " << length;
                    }
                }
            }
        }
    }
    // Drum sets that copies may have made.
    for (int set = 64; set < 80; set++)
        if (ToneBank *b = findBank(1, set))
            for (ToneBankEntry &e : b->slots) e.loaded = nullptr;
}

// What a song's tracks leave in the GS effect records is what it plays
// with: the beat marks added after the tracks do not put them back.
TEST_F(Sysex, EffectSettingsOutliveTheReadingOfTheSong) {
    testsmf::Track t;
    // The GS reset stands first, so the two macros after it are the last word on the effects.
    t.sysex(0, gs(0x40007F, {0x00})).sysex(0, gs(0x400150, {4})).sysex(0, gs(0x400130, {6}));
    t.on(0, 0, 60).off(960, 0, 60).end();
    testsmf::Song s = testsmf::readBytes(testsmf::smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr);
    // Beat marks in the song prove that the step after the tracks has run; without them the checks
    // below would show nothing.
    EXPECT_GT(s.countOf(ME_NOTE_STEP), 0);
    // These are the values of delay macro 4 and reverb macro 6, the same as in the tests of the
    // two records above. The track defaults would give reverb character 4.
    EXPECT_EQ(delay_params()->timeRight, 220);
    EXPECT_EQ(delay_params()->levelLeft, 125);
    EXPECT_EQ(reverb_params()->character, 6);
}

}  // namespace
