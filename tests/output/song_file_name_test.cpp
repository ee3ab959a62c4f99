// Per-song output file names.
#include <gtest/gtest.h>

#include "output/output.h"
#include "output/song_file_name.h"

// The tables pair a song name, a file format and sample encoding flags with the output name that
// perSongFileName must return. The rows fix how the extension is chosen, which characters of the
// name become '_' and which part of the path stays as it is. An upper-case song extension gives an
// upper-case output extension, whatever the case of the rest of the name. Inner dots survive for
// Wav but become '_' for the other formats tested with them.
TEST(SongFileName, ExtensionReplaced) {
    const uint32_t s16 = ENC_16BIT | ENC_SIGNED;
    struct Case {
        const char *song;
        FileFormat f;
        // For Raw the flags choose the extension: 16-bit signed gives "sw", and without ENC_16BIT
        // or ENC_SIGNED the samples are unsigned bytes, "ub". The Wav, Au and Aiff rows take
        // theirs from the format alone.
        uint32_t enc;
        const char *expect;
    } cases[] = {
        {"song.mid", FileFormat::Wav, s16, "song.wav"},
        {"SONG.MID", FileFormat::Wav, s16, "SONG.WAV"},
        {"Song.mid", FileFormat::Wav, s16, "Song.wav"},
        {"a.b.mid", FileFormat::Au, ENC_ULAW | ENC_MONO, "a_b.au"},
        {"a.b.mid", FileFormat::Wav, s16, "a.b.wav"},
        {"a.b.MID", FileFormat::Aiff, s16, "a_b.AIFF"},
        {"x.mid.gz", FileFormat::Aiff, s16, "x.aiff"},
        {"X.MID.GZ", FileFormat::Aiff, s16, "X.AIFF"},
        {"x.gz", FileFormat::Wav, s16, "x.wav"},
        {"x.mid", FileFormat::Raw, ENC_MONO, "x.ub"},
        {"x.mid", FileFormat::Raw, s16, "x.sw"},
        {"x.mid", FileFormat::Raw, ENC_16BIT, "x.uw"},
        {"x.mid", FileFormat::Raw, ENC_SIGNED, "x.sb"},
        {"X.MID", FileFormat::Raw, s16, "X.SW"},
        {"x.mid", FileFormat::Raw, ENC_ULAW, "x.ul"},
        {"x.mid", FileFormat::Raw, ENC_ALAW, "x.raw"},
        {"noext", FileFormat::Wav, s16, "noext.wav"},
        {"noext", FileFormat::Au, ENC_ULAW, "noext.au"},
        {"file:x.mid", FileFormat::Wav, s16, "x.wav"},
        {"", FileFormat::Wav, s16, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(perSongFileName(c.song, c.f, c.enc), c.expect) << c.song;
    // A null name gives the same empty result as an empty one, not a bare extension.
    EXPECT_EQ(perSongFileName(nullptr, FileFormat::Wav, s16), "");
}

// Only the part after the last slash is rewritten: "a#b/song#2.mid" keeps its '#' in the folder
// and loses the one in the file name. The encoding is fixed at 16-bit signed, so the Raw row ends
// in ".sw".
TEST(SongFileName, DirectoryStaysAsItIs) {
    const uint32_t s16 = ENC_16BIT | ENC_SIGNED;
    struct Case {
        const char *song;
        FileFormat f;
        const char *expect;
    } cases[] = {
        {"music/song.mid", FileFormat::Wav, "music/song.wav"},
        // Dots and '#' in directory names are not touched.
        {"my.music/v1.2/a.b.mid", FileFormat::Au, "my.music/v1.2/a_b.au"},
        {"/abs/dir.x/song.mid.gz", FileFormat::Raw, "/abs/dir.x/song.sw"},
        {"dir/noext", FileFormat::Aiff, "dir/noext.aiff"},
        {"dir.d/noext", FileFormat::Aiff, "dir.d/noext.aiff"},
        {"a#b/song#2.mid", FileFormat::Wav, "a#b/song_2.wav"},
    };
    for (const auto &c : cases) EXPECT_EQ(perSongFileName(c.song, c.f, s16), c.expect) << c.song;
}

// The archive's name and the member's path are joined into one file name beside the archive. In
// "songs/pack.zip#sub/dir/x.MID" the '#' and both later slashes become '_', while the slash after
// "songs" stays. Backslashes and colons inside the member's path are replaced too, but a leading
// "mail:" is dropped.
TEST(SongFileName, ArchiveMembersStayInTheArchivesFolder) {
    const uint32_t s16 = ENC_16BIT | ENC_SIGNED;
    struct Case {
        const char *song;
        FileFormat f;
        const char *expect;
    } cases[] = {
        {"songs/pack.zip#sub/dir/x.MID", FileFormat::Wav, "songs/pack.zip_sub_dir_x.WAV"},
        {"songs/pack.zip#sub/dir/x.MID", FileFormat::Au, "songs/pack_zip_sub_dir_x.AU"},
        {"pack.lzh#a\\b.mid", FileFormat::Wav, "pack.lzh_a_b.wav"},
        {"d/pack.tar.gz#c:x.mid", FileFormat::Wav, "d/pack.tar.gz_c_x.wav"},
        // Climbing out of the folder is impossible: separators become '_'.
        {"d/pack.zip#../../evil.mid", FileFormat::Wav, "d/pack.zip_.._.._evil.wav"},
        {"/abs/pack.tgz#/etc/passwd", FileFormat::Raw, "/abs/pack_tgz__etc_passwd.sw"},
        // A member without an extension keeps the archive's name whole.
        {"d/pack.zip#readme", FileFormat::Wav, "d/pack.zip_readme.wav"},
        {"d/pack.zip#song.mid.gz", FileFormat::Aiff, "d/pack_zip_song.aiff"},
        {"mail:box/letter.mime#part.mid", FileFormat::Wav, "box/letter.mime_part.wav"},
    };
    for (const auto &c : cases) EXPECT_EQ(perSongFileName(c.song, c.f, s16), c.expect) << c.song;
}
