// A ProTracker module built in the test: a few samples, patterns of notes, an
// order list; and a clean module-reading state for every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "input/event_list.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "modules/voice_layer.h"
#include "stream/url.h"

namespace modfix {

struct Note {
    int row;
    int channel;
    int period;  // 0 = none
    int sample;  // 0 = none
    int effect = 0;
    int param = 0;
};

struct Sample {
    std::string name;
    std::vector<int8_t> data;  // an even number of frames
    int volume = 64;
    int loopStart = 0;   // frames
    int loopLength = 0;  // frames; 0 = no loop
};

// A square wave of `frames` frames with `period` frames per cycle.
inline std::vector<int8_t> square(int frames, int period, int level = 100) {
    std::vector<int8_t> d(frames);
    for (int i = 0; i < frames; i++) d[i] = static_cast<int8_t>((i % period) < period / 2 ? level : -level);
    return d;
}

// A 4-channel "M.K." module: up to 31 samples, 64-row patterns, the order list.
inline std::string buildMod(const std::vector<Sample> &samples, const std::vector<std::vector<Note>> &patterns,
                            const std::vector<int> &order, const std::string &title = "kestrune test") {
    std::string out;
    auto put8 = [&](int v) { out.push_back(static_cast<char>(v & 0xFF)); };
    auto put16 = [&](int v) {
        put8(v >> 8);
        put8(v);
    };
    std::string t = title;
    t.resize(20, '\0');
    out += t;
    for (int i = 0; i < 31; i++) {
        const Sample *s = i < static_cast<int>(samples.size()) ? &samples[i] : nullptr;
        std::string name = s ? s->name : "";
        name.resize(22, '\0');
        out += name;
        put16(s ? static_cast<int>(s->data.size() / 2) : 0);
        put8(0);  // finetune
        put8(s ? s->volume : 0);
        put16(s ? s->loopStart / 2 : 0);
        put16(s && s->loopLength ? s->loopLength / 2 : 1);
    }
    put8(static_cast<int>(order.size()));
    put8(127);
    for (int i = 0; i < 128; i++) put8(i < static_cast<int>(order.size()) ? order[i] : 0);
    out += "M.K.";
    for (const auto &pattern : patterns) {
        std::vector<uint8_t> cells(64 * 4 * 4, 0);
        for (const Note &n : pattern) {
            uint8_t *c = &cells[(n.row * 4 + n.channel) * 4];
            c[0] = static_cast<uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
            c[1] = static_cast<uint8_t>(n.period & 0xFF);
            c[2] = static_cast<uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
            c[3] = static_cast<uint8_t>(n.param);
        }
        out.append(reinterpret_cast<const char *>(cells.data()), cells.size());
    }
    for (const Sample &s : samples) out.append(reinterpret_cast<const char *>(s.data.data()), s.data.size());
    return out;
}

// The small module most tests use: one unlooped and one looped sample, notes
// at rows 0, 16 and 32, a slide at row 48, one pattern played once.
inline std::string smallModule() {
    std::vector<Sample> samples(2);
    samples[0].name = "square lead";
    samples[0].data = square(2000, 20);
    samples[1].name = "looped pad";
    samples[1].data = square(1000, 50);
    samples[1].loopStart = 200;
    samples[1].loopLength = 600;
    std::vector<Note> p = {
        {0, 0, 428, 1}, {16, 1, 856, 2}, {32, 0, 404, 1}, {48, 2, 214, 2, 0x1, 0x04},
    };
    return buildMod(samples, {p}, {0});
}

// Events collected since the set-up (stamp in ticks), as read from the collector.
inline std::vector<SeqEvent> collected() {
    std::vector<SeqEvent> out;
    for (EventNode *n = eventCollector().head; n; n = n->next)
        if (n->event.code != ME_NONE) out.push_back(n->event);
    return out;
}

// A memory stream over a copy of `bytes`, closed by the caller.
inline UrlStream *memoryStream(const std::string &bytes) {
    char *copy = static_cast<char *>(malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    return streamMemOpen(copy, static_cast<long>(bytes.size()), 1);
}

}  // namespace modfix
