// The songs of tests/data/midi (made by other people) load with plausible
// lengths and note counts.
#include "input_test_support.h"

#include <dirent.h>

#include <algorithm>

#include "stream/file_search.h"

using namespace testsmf;

namespace {

// Runs the song reader over the .mid and .kar files that songFiles finds in the data directory,
// sorted by path. The first test opens each one as a file and checks its length, note counts,
// stamp order and channels against broad limits. The second reads the same bytes from memory three
// times: as they are, then with GS and with XG messages put in front by withLeadingSysex, and
// compares events and warnings with the plain read. A missing directory gives an empty list, which
// both tests report as a failure.
std::vector<std::string> songFiles(const std::string &dir) {
    std::vector<std::string> files;
    DIR *d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        auto endsWith = [&](const char *ext) {
            size_t n = strlen(ext);
            return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
        };
        if (endsWith(".mid") || endsWith(".kar")) files.push_back(dir + "/" + name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

class RealSongsTest : public InputTest {};

TEST_F(RealSongsTest, LoadWithPlausibleLengthsAndNotes) {
    const std::string dir = std::string(KESTRUNE_DATA_DIR) + "/midi";
    std::vector<std::string> files = songFiles(dir);
    if (files.empty()) FAIL() << "no songs in " << dir << ": the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    for (const std::string &path : files) {
        msgs.clear();
        const bool karaoke = path.size() > 4 && path.compare(path.size() - 4, 4, ".kar") == 0;
        // Set for each song, on or off, because the setting outlasts one turn of the loop and a
        // .kar file would otherwise leave it on for the next .mid.
        playerSettings().traceTextMeta = karaoke;
        OpenedFile *f = openFile(path.c_str(), 1, 2);
        ASSERT_NE(f, nullptr) << path;
        Song s;
        s.events = read_song(f->url, &s.count, &s.length, path.c_str());
        // Closed before the check below, since a failing ASSERT_NE leaves the function at once.
        // The event array is separate and is freed by s.
        closeFile(f);
        ASSERT_NE(s.events, nullptr) << path << "\n" << msgs.all();
        const int notes = s.countOf(ME_NOTEON);
        // The length counts output samples, at the 44100 Hz that SetUp gives play_mode.
        const double seconds = static_cast<double>(s.length) / 44100;
        SongInfo *info = find_song_info(path.c_str(), 0);
        printf("%s: format %d, %d tracks, division %d, %d events, %d notes, %.1f s, title \"%s\"\n", path.c_str(),
               info->format, info->trackCount, info->division, s.count, notes, seconds,
               song_title(info) ? song_title(info) : "");
        EXPECT_GT(notes, 20) << path;
        EXPECT_GT(seconds, 5.0) << path;
        EXPECT_LT(seconds, 20 * 60.0) << path;
        // Integer arithmetic: 25 notes need at least 22 note-offs.
        EXPECT_GE(s.countOf(ME_NOTEOFF), notes * 9 / 10) << path;  // almost every note ends
        // Equal stamps are fine, as in a chord; a step back in time is not.
        for (int i = 1; i < s.count; ++i) ASSERT_LE(s.events[i - 1].stamp, s.events[i].stamp) << path;
        for (int i = 0; i < s.count; ++i) {
            if (isChannelEvent(s.events[i].code)) {
                ASSERT_LT(s.events[i].chan, 32) << path;
            }
        }
        EXPECT_FALSE(msgs.has("Overflow the sample counter"));
        // A karaoke song brings its lyrics: as a lyric track, as lyric events,
        // or (when its lines are plain texts of the first track) as shown texts.
        if (karaoke) {
            EXPECT_GT(s.countOf(ME_KARAOKE_LYRIC) + s.countOf(ME_LYRIC) + s.countOf(ME_TEXT), 10) << path;
        }
    }
}

// The file with `messages` (delta 0, 0xF0 each) at the start of its first
// track; an empty result when the file has no track.
Bytes withLeadingSysex(const Bytes &file, const std::vector<Bytes> &messages) {
    if (file.size() < 14 || memcmp(file.data(), "MThd", 4) != 0) return {};
    // The top byte is cast first: as a promoted int, a value of 0x80 or more shifted by 24 would
    // reach the sign bit.
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    // 8 bytes of chunk head plus the stated header length, normally 6, lead to the next chunk at
    // offset 14. Chunks other than MTrk are stepped over in the same way.
    size_t pos = 8 + be32(4);
    while (pos + 8 <= file.size()) {
        const uint32_t length = be32(pos + 4);
        if (memcmp(&file[pos], "MTrk", 4) == 0) {
            // Zero deltas leave the timing of the track's own events alone. The variable-length
            // size counts the bytes after it, so it includes the closing 0xF7 but not the 0xF0.
            Bytes inserted;
            for (const Bytes &m : messages) {
                inserted.push_back(0x00);
                inserted.push_back(0xF0);
                append(inserted, vlq(static_cast<uint32_t>(m.size())));
                append(inserted, m);
            }
            // Only the four length bytes are replaced. One 10-byte message adds 13 bytes (delta,
            // 0xF0, one size byte and the message), so a track of 100 bytes becomes 113. Later
            // chunks follow unchanged.
            Bytes out(file.begin(), file.begin() + static_cast<long>(pos + 4));
            put32(out, length + static_cast<uint32_t>(inserted.size()));
            append(out, inserted);
            out.insert(out.end(), file.begin() + static_cast<long>(pos + 8), file.end());
            return out;
        }
        pos += 8 + length;
    }
    return {};
}

// The checksum brings address, data and checksum to a multiple of 128. For address 0x40007F with
// data 0 the sum is 64 + 0 + 127 + 0 = 191, 191 % 128 = 63, and 128 - 63 = 65, or 0x41. The mask
// turns 128 into 0 when the sum is already a multiple. The result has no leading 0xF0, because
// withLeadingSysex writes it.
Bytes gsMessage(uint32_t address, std::initializer_list<uint8_t> data) {
    Bytes b;
    b.reserve(16);
    for (uint8_t x : {uint8_t{0x41}, uint8_t{0x10}, uint8_t{0x42}, uint8_t{0x12}, static_cast<uint8_t>(address >> 16),
                      static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)})
        b.push_back(x);
    for (uint8_t x : data) b.push_back(x);
    int sum = 0;
    for (size_t i = 4; i < b.size(); i++) sum += b[i];
    b.push_back(static_cast<uint8_t>((128 - sum % 128) & 0x7F));
    b.push_back(0xF7);
    return b;
}

std::vector<std::string> problems(const LogCapture &log) {
    std::vector<std::string> out;
    for (const LoggedMessage &m : log.lines())
        if (m.kind == MSG_WARNING || m.kind == MSG_ERROR || m.kind == MSG_FATAL) out.push_back(m.text);
    return out;
}

// With GS or XG messages in front, every song of tests/data reads with the same
// warnings as without them, and the messages become their events.
TEST_F(RealSongsTest, SongsWithGsAndXgHeadersReadWithoutNewWarnings) {
    const std::string dir = std::string(KESTRUNE_DATA_DIR) + "/midi";
    std::vector<std::string> files = songFiles(dir);
    if (files.empty()) FAIL() << "no songs in " << dir << ": the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete";
    const std::vector<Bytes> gsHeader = {
        gsMessage(0x40007F, {0x00}), gsMessage(0x400004, {100}), gsMessage(0x401A15, {0x01}),
        gsMessage(0x401300, {8, 25}), gsMessage(0x400130, {4}), gsMessage(0x400150, {4}),
        gsMessage(0x41042A, {20}), {0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'G', 'S', 0x00, 0xF7}};
    const std::vector<Bytes> xgHeader = {{0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                                         {0x43, 0x10, 0x4C, 0x08, 0x03, 0x0E, 0x00, 0xF7},
                                         {0x43, 0x10, 0x4C, 0x08, 0x02, 0x08, 0x44, 0xF7}};
    for (const std::string &path : files) {
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        Bytes file;
        // c is an int so that a 0xFF byte stays distinct from EOF.
        for (int c; (c = fgetc(f)) != EOF;) file.push_back(static_cast<uint8_t>(c));
        fclose(f);

        msgs.clear();
        Song plain = readBytes(file, "plain.mid");
        ASSERT_NE(plain.events, nullptr) << path;
        // Taken now, because msgs is cleared before each changed read.
        const std::vector<std::string> plainProblems = problems(msgs);
        for (const auto *header : {&gsHeader, &xgHeader}) {
            const bool gs = header == &gsHeader;
            const Bytes changed = withLeadingSysex(file, *header);
            ASSERT_FALSE(changed.empty()) << path;
            msgs.clear();
            Song s = readBytes(changed, gs ? "gs.mid" : "xg.mid");
            ASSERT_NE(s.events, nullptr) << path << "\n" << msgs.all();
            EXPECT_EQ(s.countOf(ME_NOTEON), plain.countOf(ME_NOTEON)) << path;
            EXPECT_EQ(s.countOf(ME_RESET), plain.countOf(ME_RESET) + 1) << path;
            if (gs) {
                EXPECT_EQ(s.countOf(ME_DRUMPART), plain.countOf(ME_DRUMPART) + 1) << path;
                EXPECT_EQ(s.countOf(ME_MASTER_VOLUME), plain.countOf(ME_MASTER_VOLUME) + 1) << path;
                EXPECT_EQ(s.countOf(ME_INSERT_TEXT), 1) << path;
                EXPECT_EQ(find_song_info("gs.mid", 0)->manufacturerId, 0x41) << path;
            } else {
                EXPECT_EQ(s.countOf(ME_RANDOM_PAN), plain.countOf(ME_RANDOM_PAN) + 1) << path;
                EXPECT_EQ(s.countOf(ME_KEYSHIFT), plain.countOf(ME_KEYSHIFT) + 1) << path;
                EXPECT_EQ(find_song_info("xg.mid", 0)->manufacturerId, 0x43) << path;
            }
            // The new messages only bring the event list's own notes on the
            // banks and drum sets they select.
            std::vector<std::string> added;
            // Messages are compared by their text, so a known warning that comes more often is not
            // new. rfind at position 0 tests for a prefix.
            for (const std::string &p : problems(msgs))
                if (std::find(plainProblems.begin(), plainProblems.end(), p) == plainProblems.end() &&
                    p.rfind("Tone bank ", 0) != 0 && p.rfind("Drum set ", 0) != 0)
                    added.push_back(p);
            // added.front() is evaluated only when the check fails, and then added has an entry.
            EXPECT_TRUE(added.empty()) << path << (gs ? " (GS)" : " (XG)") << ": " << added.front();
        }
    }
}

}  // namespace
