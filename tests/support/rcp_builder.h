// Builds Recomposer files in tests: both formats, a header with its tempo,
// time base, play bias and exclusive templates, and tracks of raw events.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rcpfix {

using Bytes = std::vector<uint8_t>;

// Puts together song files in either of two layouts, chosen by one flag: events of 4 bytes with
// 16-bit track sizes, or events of 6 bytes with 32-bit ones. A track collects its events as raw
// bytes through chained calls and adds its own header only when bytes() is called.
// RcpSong::bytes() then lays out the fixed file header, the templates and the tracks in order,
// numbering them from 1. Settings can therefore change until that moment.
class RcpTrack {
public:
    explicit RcpTrack(bool sixByte) : six_(sixByte) {}
    int channel = 0;  // 0xFF: off
    int key = 0;
    int timeOffset = 0;
    int mode = 0;  // 1: muted
    std::string name;

    // One event: {command, step, a, b} or {command, b, step, a + 256 * gateHigh}.
    RcpTrack &event(int command, int step, int a, int b, int gateHigh = 0) {
        if (six_)
            add({command, b, step & 0xFF, (step >> 8) & 0xFF, a, gateHigh});
        else
            add({command, step, a, b});
        return *this;
    }
    // The step is the time to the next event and the gate the length of the note. A gate of 300
    // splits into 44 and a high byte of 1; the 4-byte form has no place for the high byte, so
    // gates there must stay below 256.
    RcpTrack &note(int key, int step, int gate, int velocity) {
        return event(key, step, gate & 0xFF, velocity, (gate >> 8) & 0xFF);
    }
    RcpTrack &raw(std::vector<int> bytes) {
        add(bytes);
        return *this;
    }
    RcpTrack &loopStart() { return event(0xF9, 0, 0, 0); }
    RcpTrack &loopEnd(int count) { return event(0xF8, count, 0, 0); }
    RcpTrack &measureEnd() { return event(0xFD, 0, 0, 0); }
    RcpTrack &end() { return event(0xFE, 0, 0, 0); }
    // A "same measure" reference to the event at `index` (from the first event).
    RcpTrack &sameMeasure(int index, int kind = 205) {
        const int target = static_cast<int>(offsetOf(index));
        // The 4-byte form stores the byte offset in its last two bytes, low byte first. Event 2
        // lies at 44 + 2 * 4 = 52.
        if (!six_) return event(0xFC, 0, target & 0xFF, target >> 8);
        // For kind 205 the reference is an event number that starts at 48: event 2 lies at 46 + 12
        // = 58, and (58 + 242) / 6 = 50. Other kinds store the byte offset itself.
        const int gate = kind == 205 ? (target + 242) / 6 : target;
        return event(0xFC, 0, gate & 0xFF, 0, gate >> 8);
    }
    // The offset of event `index` from the track's top.
    size_t offsetOf(int index) const { return headerSize() + static_cast<size_t>(index) * (six_ ? 6 : 4); }
    size_t headerSize() const { return six_ ? 46 : 44; }
    // Counts whole events only. Bytes added through raw() in other sizes also put offsetOf() out
    // of step with the events after them.
    int eventCount() const { return static_cast<int>(events_.size() / (six_ ? 6 : 4)); }

    Bytes bytes(int number, long sizeOverride = -1) const {
        Bytes b;
        // The size includes the track's own header. An override changes only the number written,
        // not the bytes that follow it.
        const size_t size = sizeOverride >= 0 ? static_cast<size_t>(sizeOverride) : headerSize() + events_.size();
        b.push_back(static_cast<uint8_t>(size));
        b.push_back(static_cast<uint8_t>(size >> 8));
        if (six_) {
            b.push_back(static_cast<uint8_t>(size >> 16));
            b.push_back(static_cast<uint8_t>(size >> 24));
        }
        b.push_back(static_cast<uint8_t>(number));
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(channel));
        b.push_back(static_cast<uint8_t>(key));
        b.push_back(static_cast<uint8_t>(timeOffset));
        b.push_back(static_cast<uint8_t>(mode));
        std::string n = name;
        // Pads or cuts the name to exactly 36 characters, which the header sizes of 44 and 46
        // depend on.
        n.resize(36, ' ');
        b.insert(b.end(), n.begin(), n.end());
        b.insert(b.end(), events_.begin(), events_.end());
        return b;
    }

private:
    void add(const std::vector<int> &bytes) {
        for (int v : bytes) events_.push_back(static_cast<uint8_t>(v));
    }
    bool six_;
    Bytes events_;
};

class RcpSong {
public:
    explicit RcpSong(bool sixByte = false) : six(sixByte) { memset(templates, 0, sizeof templates); }
    bool six;
    int tempo = 120;
    int timeBase = 48;
    int trackCount = 18;
    int playBias = 0;
    int numerator = 4, denominator = 4;
    std::string title = "Test song";
    std::string memo;
    uint8_t templates[8][24];
    std::vector<RcpTrack> tracks;

    // Adds a track on the next channel, counting from 0. The reference points into a vector, so
    // finish one track before asking for another: growing the vector can move the earlier ones.
    RcpTrack &track() {
        tracks.emplace_back(six);
        tracks.back().channel = static_cast<int>(tracks.size()) - 1;
        return tracks.back();
    }
    // `n` runs from 0 to 7. Values after the 24th are ignored, and a shorter list leaves the rest
    // of the template as it was.
    void setTemplate(int n, const std::vector<int> &bytes) {
        for (size_t i = 0; i < bytes.size() && i < 24; ++i) templates[n][i] = static_cast<uint8_t>(bytes[i]);
    }

    // The file; tracks beyond those given are written as tracks that are off.
    Bytes bytes(bool padTracks = true) const {
        Bytes b(six ? 3224 : 1414, 0);
        const char *signature = six ? "COME ON MUSIC RECOMPOSER RCP3.0" : "RCM-PC98V2.0(C)COME ON MUSIC";
        memcpy(b.data(), signature, strlen(signature));
        // The 64 title bytes end at 96, where the memo starts in the 4-byte format. The 6-byte
        // format starts it 64 bytes later, and its 360 bytes end right at the track count at 520.
        put(b, 32, title, 64);
        put(b, 96 + (six ? 64 : 0), memo, six ? 360 : 336);
        if (six) {
            b[520] = static_cast<uint8_t>(trackCount);
            b[522] = static_cast<uint8_t>(timeBase);
            b[523] = static_cast<uint8_t>(timeBase >> 8);
            b[524] = static_cast<uint8_t>(tempo);
            b[526] = static_cast<uint8_t>(numerator);
            b[527] = static_cast<uint8_t>(denominator);
            b[529] = static_cast<uint8_t>(playBias);
        } else {
            b[448] = static_cast<uint8_t>(timeBase);
            b[449] = static_cast<uint8_t>(tempo);
            b[450] = static_cast<uint8_t>(numerator);
            b[451] = static_cast<uint8_t>(denominator);
            b[453] = static_cast<uint8_t>(playBias);
            b[486] = static_cast<uint8_t>(trackCount);
            b[487] = static_cast<uint8_t>(timeBase >> 8);
        }
        // Eight slots of 48 bytes fill the header exactly to its end: 2840 + 384 = 3224 and 1030 +
        // 384 = 1414. The template takes the second half of its slot; the first half stays zero.
        const size_t at = six ? 2840 : 1030;
        for (int n = 0; n < 8; ++n) memcpy(&b[at + 48 * n + 24], templates[n], 24);
        int number = 0;
        for (const RcpTrack &t : tracks) {
            Bytes tb = t.bytes(++number);
            b.insert(b.end(), tb.begin(), tb.end());
        }
        // Any track count other than 36 pads to 18, whatever number the header states. Tracks
        // beyond the total are still written.
        const int total = trackCount == 36 ? 36 : 18;
        while (padTracks && number < total) {
            RcpTrack off(six);
            off.channel = 0xFF;
            Bytes tb = off.bytes(++number);
            b.insert(b.end(), tb.begin(), tb.end());
        }
        return b;
    }

private:
    static void put(Bytes &b, size_t at, const std::string &text, size_t size) {
        std::string t = text;
        // Cutting as well as padding keeps long text from running into the fields behind it.
        t.resize(size, ' ');
        memcpy(&b[at], t.data(), size);
    }
};

}  // namespace rcpfix
