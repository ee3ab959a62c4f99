// The songs of the shared data folder load with plausible lengths and note
// counts (skipped when the folder is absent).
#include "input_test_support.h"

#include <dirent.h>

#include <algorithm>

#include "common/file_search.h"

using namespace testsmf;

namespace {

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
    if (files.empty()) GTEST_SKIP() << "no songs in " << dir;
    for (const std::string &path : files) {
        msgs.clear();
        const bool karaoke = path.size() > 4 && path.compare(path.size() - 4, 4, ".kar") == 0;
        playerSettings.traceTextMeta = karaoke;
        OpenedFile *f = openFile(path.c_str(), 1, 2);
        ASSERT_NE(f, nullptr) << path;
        Song s;
        s.events = read_song(f->url, &s.count, &s.length, path.c_str());
        closeFile(f);
        ASSERT_NE(s.events, nullptr) << path << "\n" << msgs.all();
        const int notes = s.countOf(ME_NOTEON);
        const double seconds = static_cast<double>(s.length) / 44100;
        SongInfo *info = find_song_info(path.c_str(), 0);
        printf("%s: format %d, %d tracks, division %d, %d events, %d notes, %.1f s, title \"%s\"\n", path.c_str(),
               info->format, info->trackCount, info->division, s.count, notes, seconds,
               song_title(info) ? song_title(info) : "");
        EXPECT_GT(notes, 20) << path;
        EXPECT_GT(seconds, 5.0) << path;
        EXPECT_LT(seconds, 20 * 60.0) << path;
        EXPECT_GE(s.countOf(ME_NOTEOFF), notes * 9 / 10) << path;  // almost every note ends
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

}  // namespace
