// The SoundFont structure reader: headers, zones and texts of a small bank,
// the version-1 layout, unknown chunks, and banks that lie about their
// sizes, counts and indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "instruments/banks.h"
#include "instruments/font_file.h"
#include "instruments/font_generators.h"
#include "log_capture.h"
#include "sf_fixture.h"
#include "stream/url.h"

using namespace sftest;

namespace {

// Builds small SoundFont images in memory, alters single chunks of them, and checks what the
// reader leaves in a FontFile and which messages it logs. Parsed reads the bytes in its
// constructor and frees the tables in its destructor, so a LogCapture has to exist before it does.
// A file with the wrong header gives -1, while damaged or missing tables still give 0 along with
// whatever could be read. The last two tests call the reader directly and therefore free the
// FontFile themselves.
struct Parsed {
    FontFile f;
    int result;
    Parsed(const Bytes &b) { result = parseFontBytes(b.data(), b.size(), "t.sf2", &f); }
    ~Parsed() { freeFont(&f); }
};

// Packs each value into two bytes, as the bag tables need. One bag takes two values, a generator
// index and a modulator index, so {0, 0, 1, 0} is two bags that start at generators 0 and 1.
Bytes u16s(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) put16(b, static_cast<uint32_t>(x));
    return b;
}

TEST(FontParser, ReadsHeadersZonesAndWhereTheSamplesLie) {
    LogCapture log;
    Bank bank = fixtureBank();
    Bytes bytes = build(bank);
    Parsed p(bytes);
    ASSERT_EQ(p.result, 0);
    EXPECT_STREQ(p.f.name, "Test Bank");
    EXPECT_EQ(p.f.version, 2);
    EXPECT_EQ(p.f.minor, 1);
    ASSERT_EQ(p.f.presetCount, 5);  // with the terminal record
    EXPECT_STREQ(p.f.presets[3].name, "Drums");
    EXPECT_EQ(p.f.presets[3].bank, 128);
    EXPECT_EQ(p.f.presets[1].preset, 1);
    EXPECT_EQ(p.f.presets[0].zoneCount, 1);
    ASSERT_EQ(p.f.instrumentCount, 5);
    EXPECT_STREQ(p.f.instruments[KIT].name, "Kit");
    ASSERT_EQ(p.f.instruments[KIT].zoneCount, 3);
    const FontZone &z = p.f.instruments[KIT].zones[1];
    ASSERT_EQ(z.count, 3);
    EXPECT_EQ(z.gens[0].oper, GEN_KEY_RANGE);
    // A key range packs two keys into one amount, the low key in the low byte: 42 to 46 is stored
    // as 46 * 256 + 42 = 11818.
    EXPECT_EQ(z.gens[0].amount & 0xFF, 42);
    EXPECT_EQ((z.gens[0].amount >> 8) & 0xFF, 46);
    EXPECT_EQ(z.gens[2].oper, GEN_SAMPLE_ID);
    EXPECT_EQ(z.gens[2].amount, CLICK);
    EXPECT_EQ(p.f.instruments[LEAD].zoneCount, 2);  // the global zone counts as a zone here

    ASSERT_EQ(p.f.sampleCount, 5);  // with "EOS"
    const FontSampleHeader &sine = p.f.samples[SINE];
    EXPECT_STREQ(sine.name, "Sine");
    EXPECT_EQ(sine.start, 0u);
    EXPECT_EQ(sine.end, 1000u);
    EXPECT_EQ(sine.loopStart, 100u);
    EXPECT_EQ(sine.loopEnd, 900u);
    EXPECT_EQ(sine.rate, 44100u);
    EXPECT_EQ(sine.originalPitch, 69);
    // Positions count sample points, not bytes: Sine fills 0 to 999 and 46 guard points follow,
    // which gives 1046.
    EXPECT_EQ(p.f.samples[CLICK].start, 1046u);  // after the 46 guard points
    EXPECT_EQ(p.f.samples[LEFT].type, 4);
    EXPECT_EQ(p.f.samples[RIGHT].link, 2);

    // The recorded position is that of the first sample point in the file.
    ASSERT_GT(p.f.sampleDataPos, 0);
    // Copied byte by byte because the position in the buffer need not suit the alignment of an
    // int16_t.
    int16_t first;
    memcpy(&first, bytes.data() + p.f.sampleDataPos, 2);
    EXPECT_EQ(first, bank.samples[SINE].data[0]);
    size_t points = 0;
    for (const SampleDef &s : bank.samples) points += s.data.size() + 46;
    // The size is in bytes, two for each point, and includes the guard points behind each sample.
    EXPECT_EQ(p.f.sampleDataSize, static_cast<int32_t>(2 * points));
    EXPECT_TRUE(log.texts(MSG_WARNING).empty()) << log.all();
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
}

TEST(FontParser, SameResultWithOrWithoutModulators) {
    Bank with = fixtureBank();
    Bank without = fixtureBank();
    without.modulators = false;
    Parsed a(build(with)), b(build(without));
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(a.f.presetCount, b.f.presetCount);
    // The last entry is the terminal record, which only closes the zone list of the entry before
    // it, so the loop stops one short.
    for (int i = 0; i < a.f.instrumentCount - 1; i++) {
        ASSERT_EQ(a.f.instruments[i].zoneCount, b.f.instruments[i].zoneCount);
        for (int z = 0; z < a.f.instruments[i].zoneCount; z++) {
            const FontZone &x = a.f.instruments[i].zones[z], &y = b.f.instruments[i].zones[z];
            ASSERT_EQ(x.count, y.count);
            EXPECT_EQ(0, memcmp(x.gens, y.gens, sizeof(FontGenerator) * static_cast<size_t>(x.count)));
        }
    }
}

TEST(FontParser, NotARiffFileOrNotASoundFont) {
    LogCapture log;
    // RIFX differs from RIFF in its last letter only; the rest of the header is valid, so the
    // refusal rests on the tag alone.
    Bytes notRiff = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 's', 'f', 'b', 'k'};
    Parsed a(notRiff);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(log.count("t.sf2: *** not a RIFF file"), 1);
    // The tag is right this time and the form type is wrong, so the first check passes and the
    // second one refuses the file.
    Bytes wave = chunk("RIFF", Bytes{'W', 'A', 'V', 'E'});
    Parsed b(wave);
    EXPECT_EQ(b.result, -1);
    EXPECT_EQ(log.count("t.sf2: *** not a SoundFont file"), 1);
    Parsed c(Bytes{});
    EXPECT_EQ(c.result, -1);
}

TEST(FontParser, UnknownChunksAreSkippedWithAWarning) {
    LogCapture log;
    Bank bank = fixtureBank();
    bank.level0 = chunk("JUNK", Bytes(10, 7));
    Bytes bytes = build(bank);
    // A list of an unknown type, too.
    Bytes odd = list("abcd", {chunk("zzzz", Bytes(4, 1))});
    // The list goes behind the finished image and the size in the RIFF header is not raised. The
    // message expected below therefore also shows that reading goes on past that size.
    bytes.insert(bytes.end(), odd.begin(), odd.end());
    Parsed p(bytes);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(log.count("t.sf2: *** illegal id in level 0: JUNK   10"), 1) << log.all();
    EXPECT_EQ(log.count("t.sf2: *** illegal id in level 1: abcd"), 1) << log.all();
    EXPECT_EQ(p.f.presetCount, 5);
    EXPECT_EQ(p.f.presets[0].zoneCount, 1);
}

TEST(FontParser, InformationTextsAtTheDebugLevel) {
    LogCapture log;  // raises the verbosity to the most detailed level
    Bank bank = fixtureBank();
    bank.info = {{"ICMT", std::string(200, 'c')}, {"ICOP", "Public"}};
    Parsed p(build(bank));
    ASSERT_EQ(p.result, 0);
    // A long text is logged as its first 96 characters followed by dots, while a short one such as
    // "Public" appears whole.
    EXPECT_EQ(log.count("  " + std::string(96, 'c') + "..."), 1) << log.all();
    EXPECT_EQ(log.count("  Public"), 1);
    EXPECT_EQ(log.count("  version 2, minor 1"), 1);
    EXPECT_EQ(log.count("  name Test Bank"), 1);
    EXPECT_EQ(log.count("  Preset 3 (Drums) index=3 bank=128 preset=0"), 1);
    // Lead comes first and has two zones, bags 0 and 1, so the bags of Kit start at 2.
    EXPECT_EQ(log.count("  InstHdr 1 (Kit) bagNdx=2"), 1);
}

TEST(FontParser, OddSizedInformationChunksWithAndWithoutTheirPad) {
    for (bool pad : {true, false}) {
        Bank bank = fixtureBank();
        bank.name = "Odd";  // "Odd" and its terminator: 4 bytes, so give an odd text as well
        bank.info = {{"ICMT", "abc"}};
        Bytes bytes = build(bank);  // the writer pads odd chunks
        if (!pad) {
            // The same bank from a writer that leaves the pad byte out.
            const char needle[] = "ICMT\x03\x00\x00\x00" "abc";
            // The length 11 is 4 bytes of id, 4 of size and 3 of text, and leaves out the
            // literal's own final zero. The literal is written in two parts because "abc" would
            // otherwise be read as more hex digits of the last escape.
            auto at = std::search(bytes.begin(), bytes.end(), needle, needle + 11);
            ASSERT_NE(at, bytes.end());
            bytes.erase(at + 11);
            // The sizes of the lists around it shrink by one.
            uint32_t riff = 0, info = 0;
            // The RIFF size lies at byte 4. The information list is the first chunk after the
            // 12-byte header, so its id is at 12 and its size at 16.
            memcpy(&riff, &bytes[4], 4);
            memcpy(&info, &bytes[16], 4);
            riff--;
            info--;
            memcpy(&bytes[4], &riff, 4);
            memcpy(&bytes[16], &info, 4);
        }
        Parsed p(bytes);
        ASSERT_EQ(p.result, 0);
        EXPECT_STREQ(p.f.name, "Odd");
        EXPECT_EQ(p.f.presetCount, 5) << (pad ? "padded" : "no pad");
        // Zones read correctly behind the odd chunk show that the reader did not slip by a byte,
        // with or without the pad.
        EXPECT_EQ(p.f.presets[3].zoneCount, 1);
    }
}

TEST(FontParser, VersionOneLayoutWithSampleNames) {
    LogCapture log;
    Bank bank = fixtureBank();
    bank.version = 1;
    bank.minor = 0;
    bank.sampleNames = true;
    Parsed p(build(bank));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.f.version, 1);
    // There are four records and not five, because this layout has no closing "EOS" entry.
    ASSERT_EQ(p.f.sampleCount, 4);
    EXPECT_STREQ(p.f.samples[CLICK].name, "Click");
    EXPECT_EQ(p.f.samples[SINE].rate, 44100u);
    // The version 1 headers carry no pitch and no rate, so these are defaults: the same sample has
    // pitch 69 in the version 2 bank.
    EXPECT_EQ(p.f.samples[SINE].originalPitch, 60);
    EXPECT_EQ(p.f.samples[SINE].type, FONT_SAMPLE_MONO) << "the first sample starts at 0: no ROM samples";
    EXPECT_EQ(p.f.samples[SINE].loopStart, 100u);
    // Shifting the loop points is a separate step that parsing does not do: the start goes from
    // 100 to 101 and the end from 900 to 902.
    adjustVersion1Loops(&p.f);
    EXPECT_EQ(p.f.samples[SINE].loopStart, 101u);
    EXPECT_EQ(p.f.samples[SINE].loopEnd, 902u);
    EXPECT_TRUE(log.texts(MSG_WARNING).empty()) << log.all();
}

TEST(FontParser, VersionOneSamplesBeforeTheFirstAtZeroAreRom) {
    Bank bank = fixtureBank();
    bank.version = 1;
    Bytes shdr;
    // A version 1 record is four 32-bit positions: start, end, loop start and loop end. The start
    // at 0 comes third, so the two records ahead of it get the ROM bit 0x8000 on top of the mono
    // type 1, and the other two stay plain mono.
    for (uint32_t start : {100u, 200u, 0u, 300u}) {
        put32(shdr, start);
        put32(shdr, start + 10);
        put32(shdr, start);
        put32(shdr, start + 8);
    }
    bank.replace["shdr"] = shdr;
    Parsed p(build(bank));
    ASSERT_EQ(p.f.sampleCount, 4);
    EXPECT_EQ(p.f.samples[0].type, 0x8001);
    EXPECT_EQ(p.f.samples[1].type, 0x8001);
    EXPECT_EQ(p.f.samples[2].type, 1);
    EXPECT_EQ(p.f.samples[3].type, 1);
}

TEST(FontParser, SampleNamesInAVersionTwoBankAreObsolete) {
    LogCapture log;
    Bank bank = fixtureBank();
    bank.sampleNames = true;
    Parsed p(build(bank));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(log.count("t.sf2: *** version 2 has obsolete format??"), 1);
    // The name still comes from the sample headers; the extra name table only causes the message.
    EXPECT_STREQ(p.f.samples[SINE].name, "Sine");
}

TEST(FontParser, VersionOneNamesAndHeadersThatDisagree) {
    LogCapture log;
    Bank bank = fixtureBank();
    bank.version = 1;
    bank.sampleNames = true;
    Bytes names;
    putName(names, "Only");
    bank.replace["snam"] = names;
    Parsed p(build(bank));
    // The headers decide how many samples there are; the one name is kept.
    ASSERT_EQ(p.f.sampleCount, 4);
    EXPECT_STREQ(p.f.samples[0].name, "Only");
    // A sample without a name of its own has to hold an empty string, since the table supplies one
    // name for four headers.
    EXPECT_STREQ(p.f.samples[1].name, "");
}

TEST(FontParser, ABagIndexGoingBackLosesThatPresetsZonesOnly) {
    LogCapture log;
    Bank bank = fixtureBank();
    Bytes phdr;
    // Presets starting at bags 0, 2, 1, 3 and the terminal record at 4.
    int bags[] = {0, 2, 1, 3, 4};
    // Each record is 38 bytes: 20 of name, 2 each for preset, bank and first bag, and 12 more that
    // are left at zero.
    for (int i = 0; i < 5; i++) {
        putName(phdr, i < 4 ? "P" + std::to_string(i) : "EOP");
        put16(phdr, static_cast<uint32_t>(i));
        put16(phdr, 0);
        put16(phdr, static_cast<uint32_t>(bags[i]));
        for (int k = 0; k < 12; k++) phdr.push_back(0);
    }
    bank.replace["phdr"] = phdr;
    Parsed p(build(bank));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(log.count("t.sf2: illegal layer numbers -1"), 1) << log.all();
    // A zone count is the next preset's first bag less its own: 2 - 0 = 2, then 1 - 2 = -1, which
    // is refused and leaves 0, then 3 - 1 = 2 and 4 - 3 = 1.
    EXPECT_EQ(p.f.presets[0].zoneCount, 2);
    EXPECT_EQ(p.f.presets[1].zoneCount, 0);
    EXPECT_EQ(p.f.presets[2].zoneCount, 2);
    EXPECT_EQ(p.f.presets[3].zoneCount, 1);
}

TEST(FontParser, AGeneratorIndexGoingBackEndsThatInstrumentsZones) {
    LogCapture log;
    Bank bank = fixtureBank();
    // Instrument bags of the fixture, with the third one pointing back.
    // Bags of Lead (0, 2), Kit (5, 7, 10), Stereo (12, 15), Split (18, 22),
    // the terminal bag (25); Kit's second bag points back to 3.
    bank.replace["ibag"] = u16s({0, 0, 2, 0, 5, 0, 3, 0, 10, 0, 12, 0, 15, 0, 18, 0, 22, 0, 25, 0});
    Parsed p(build(bank));
    // The first zone of Kit would hold 3 - 5 = -2 generators. Counting stops there, so its later
    // bags are not used, while the instruments before and after it keep their zones.
    EXPECT_EQ(log.count("t.sf2: illegal list numbers -2"), 1) << log.all();
    EXPECT_EQ(p.f.instruments[LEAD].zoneCount, 2);
    EXPECT_EQ(p.f.instruments[KIT].zoneCount, 0) << "the zone count breaks at the first bad bag";
    EXPECT_EQ(p.f.instruments[SPLIT].zoneCount, 2);
}

// One damaged table: payload replaces the whole content of the named chunk, and message is matched
// as a part of the logged line.
struct IndexCase {
    const char *name;
    const char *chunk;
    Bytes payload;
    const char *message;
};

TEST(FontParser, IndexesBeyondTheirTablesAreRefused) {
    // A zone ends where the next bag starts, so zones up to bag 1 also need bag 2, which a table
    // of two bags lacks. Generators take 4 bytes each: 12 bytes hold three, too few for a zone
    // that runs from 2 to 5, and 4 bytes hold one, too few for 1 to 2.
    const std::vector<IndexCase> cases = {
        // The terminal preset claims bags that the bag table does not have.
        {"preset bags", "pbag", u16s({0, 0, 1, 0}), "bags 1..2 beyond the 2 bags"},
        // Bags that point past the end of the generator table.
        {"instrument generators", "igen", Bytes(4 * 3, 0), "generators 2..5 beyond the 3 generators"},
        {"preset generators", "pgen", Bytes(4, 0), "generators 1..2 beyond the 1 generators"},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Bank bank = fixtureBank();
        bank.replace[c.chunk] = c.payload;
        Parsed p(build(bank));
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(log.countContaining(c.message), 1) << log.all();
    }
}

TEST(FontParser, MissingBagsOrGeneratorsBuildNoZones) {
    for (const char *missing : {"pbag", "pgen", "ibag", "igen"}) {
        LogCapture log;
        Bank bank = fixtureBank();
        bank.omit = {missing};
        Parsed p(build(bank));
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(log.count("t.sf2: *** illegal bags / gens"), 1) << missing;
        // Preset zones stay empty even if only an instrument table is missing, because no zones
        // are built unless all four tables are there.
        EXPECT_EQ(p.f.presets[0].zoneCount, 0);
    }
}

TEST(FontParser, CountsComeFromTheBytesAChunkReallyHolds) {
    LogCapture log;
    Bank bank = fixtureBank();
    // A preset table that claims almost 4 GB, as the last chunk of the file.
    bank.claimedSize["shdr"] = 0xFFFFFF00u;
    Parsed p(build(bank));
    ASSERT_EQ(p.result, 0);
    // Five records of 46 bytes are really there, 230 bytes in all, and the count follows from them
    // and not from the claimed size.
    EXPECT_EQ(p.f.sampleCount, 5);
    EXPECT_EQ(p.f.presets[3].zoneCount, 1);

    // Sample data that claims more than the list holds stops at the list.
    Bank big = fixtureBank();
    // The claim is close to 2 GB. Trusting it would carry the reader over the list that follows,
    // and all presets would be lost.
    big.claimedSize["smpl"] = 0x7FFFFFF0u;
    Parsed q(build(big));
    ASSERT_EQ(q.result, 0);
    EXPECT_EQ(log.countContaining("the sample data ends after"), 1) << log.all();
    EXPECT_EQ(q.f.presetCount, 5) << "the preset list after the sample data is still read";
}

TEST(FontParser, EveryTruncationParsesWhatIsThere) {
    Bytes bytes = build(fixtureBank());
    // Tries every length from nothing to the whole file. From 12 bytes on the RIFF header with its
    // form type is complete, so the result has to be 0 however little follows; shorter inputs are
    // only required to come through without harm.
    for (size_t n = 0; n <= bytes.size(); n++) {
        FontFile f;
        int r = parseFontBytes(bytes.data(), n, "t.sf2", &f);
        if (n >= 12) {
            EXPECT_EQ(r, 0) << n;
        }
        // Written as i + 1 < presetCount so that the terminal record is left out and a count of 0
        // or 1 gives no round at all.
        for (int i = 0; i + 1 < f.presetCount; i++) {
            const FontPresetHeader &h = f.presets[i];
            for (int z = 0; z < h.zoneCount; z++) ASSERT_GE(h.zones[z].count, 0);
        }
        // This also runs after a failed parse, so parseFontBytes has to leave f in a state that
        // freeFont accepts, even for n = 0.
        freeFont(&f);
    }
}

TEST(FontParser, SkipsTheSampleDataOfAFileStream) {
    // Sample data far larger than what the reader takes from a stream: it is
    // passed over by seeking, and the headers behind it are found.
    Bank bank = fixtureBank();
    bank.samples[SINE].data.assign(40u << 20, 100);  // 80 MB of sample data
    ScratchDir dir;
    Bytes bytes = build(bank);
    std::string path = dir.write("big.sf2", std::string(bytes.begin(), bytes.end()));
    bytes.clear();
    UrlStream *s = streamOpen(path.c_str());
    ASSERT_NE(s, nullptr);
    FontFile f;
    // The stream stays with the caller: parseFont reads from it, and the test closes it at the
    // end.
    ASSERT_EQ(parseFont(s, path.c_str(), &f), 0);
    EXPECT_EQ(f.presetCount, 5);
    // The start is in points, so it is 41943040 + 46 = 41943086, about half the byte offset within
    // the sample data.
    EXPECT_EQ(f.samples[CLICK].start, (40u << 20) + 46);
    freeFont(&f);
    streamClose(s);
}

}  // namespace
