// Module to MIDI file conversion: the track plan, the translation of the
// voice-per-channel events of a module song into MIDI messages on 34 tracks,
// the look-ahead that ends unlooped notes where their data runs out and keeps
// pitch slides inside the bend range, and the SMF itself.
//
// Event channel c (one per module voice) is track c, or c + 1 above 24, so
// that tracks 9 and 25 (MIDI channel 10 of both ports) hold no melodic voice:
// track 9 is the drum track, and melodic notes of voice 9 move to a
// "refugee" track that no voice uses.
#include "modules/midi_conversion.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"
#include "engine/tables.h"
#include "core/control.h"
#include "input/compat_mode.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "instruments/pitch_estimate.h"
#include "modules/module_state.h"
#include "modules/modules.h"
#include "modules/voice_layer.h"
#include "output/output.h"
#include "output/song_file_name.h"
#include "platform/output_file.h"
#include "stream/stream_state.h"

// Turns the event list of a module song into a format 1 MIDI file. write_module_as_midi resets the
// shared MidiConversion state, then runs two passes over the events: plan_tracks finds out which
// output tracks are needed, and translate_events appends the messages to one growing buffer per
// track. write_midi_file joins those buffers into the file. Tempo, bend range, current samples and
// sounding notes live in the shared state and change as events are translated, so events must be
// handled in order. Each melodic note-on looks ahead for the point where its sample runs out, and
// later events flush the note-off left pending there.
MidiConversion &midiConversion() { return moduleState().midiConversion; }

namespace {

constexpr int kDefaultBendRange = 24;
constexpr int kWheelCentre = 8192;
constexpr int32_t kMaxVarlen = 0x0FFFFFFF;

// The range test relies on the order of the event codes. The channel limit keeps trackOfChannel
// within the tracks that the 32 voices map to.
bool isChannelEvent(const SeqEvent &e) { return e.code >= ME_NOTEOFF && e.code <= ME_PATCH_OFFS && e.chan < 32; }
bool isNoteEvent(int code) { return code == ME_NOTEON || code == ME_NOTEOFF || code == ME_KEYPRESSURE; }

// Moves a note by whole octaves until it fits a MIDI data byte, so its pitch class is kept: -1
// becomes 11 and 130 becomes 118.
int foldNote(int n) {
    while (n < 0) n += 12;
    while (n > 127) n -= 12;
    return n;
}

// A range of at least 1 keeps the divisions by bendRange valid. With 24 semitones, one semitone is
// 8191 / 24, about 341.3 wheel units.
void setBendRange(int range) {
    MidiConversion &mc = midiConversion();
    mc.bendRange = range < 1 ? 1 : range;
    mc.wheelUnitsPerSemitone = 8191.0f / static_cast<float>(mc.bendRange);
    mc.semitonesPerWheelUnit = static_cast<float>(mc.bendRange) / 8191.0f;
}

void append(MidiTrack &t, const uint8_t *bytes, size_t n) {
    if (t.length + n > t.capacity) {
        // Capacity doubles from 1024, and doubles again while the new bytes still do not fit.
        size_t capacity = t.capacity ? t.capacity * 2 : 1024;
        while (capacity < t.length + n) capacity *= 2;
        t.data = static_cast<uint8_t *>(safe_realloc(t.data, capacity));
        t.capacity = capacity;
    }
    memcpy(t.data + t.length, bytes, n);
    t.length += n;
}

// One event (a delta time and its bytes) at output time `time` (ticks, with
// their fraction): the delta is what lies between the track's last time and
// `time`, truncated, and the last time becomes `time` truncated. An event a
// fraction of a tick before an early note-off written at a rounded time thus
// follows it at delta 0.
void putEvent(MidiTrack &t, double time, const uint8_t *bytes, size_t n) {
    uint8_t delta[4];
    append(t, delta, static_cast<size_t>(write_varlen(delta, static_cast<long>(time - t.lastTime))));
    append(t, bytes, n);
    // Deltas are measured from the truncated time, so dropped fractions do not add up: events at
    // 10.6 and 21.2 get deltas 10 and 11, which ends at tick 21.
    t.lastTime = static_cast<int32_t>(time);
}

// The notes a chord adds to a note message: same status and third byte, at delta 0.
void putChordNotes(MidiTrack &t, int chord, uint8_t status, int note, uint8_t third) {
    if (chord < 0 || chord >= 12) return;
    for (int interval : kTriadIntervals[chord / 3][chord % 3]) {
        // Interval 0 is the played note itself, which the caller has already written.
        if (interval == 0) continue;
        // The leading 0 is the delta time. These bytes bypass putEvent, so the track's last time
        // stays that of the main note.
        const uint8_t b[4] = {0, status, static_cast<uint8_t>(foldNote(note + interval)), third};
        append(t, b, sizeof b);
    }
}

// Event stamps count output samples, and this converts them to source ticks. With tempo 500000,
// rate 32000 and a division of 24, a tick lasts 16000 / 24, about 666.7 samples.
double samplesPerSourceTick() {
    const MidiConversion &mc = midiConversion();
    return static_cast<double>(mc.tempo) * mc.outputRate / 1000000.0 / mc.division;
}

// This is an integer division, so the ratio is exact only when the source division divides
// kMidiDivision evenly.
int ticksPerSourceTick() { return kMidiDivision / midiConversion().division; }

int expressionFor(int received, const ModuleSampleSettings &s) {
    // Rounds to the nearest integer with halves going down: 127 at 50 percent is 63.5 and gives
    // 63.
    const double e = std::ceil(received * s.volumePercent / 100.0 - 0.5);
    if (e > 127) return 127;
    return e < 0 ? 0 : static_cast<int>(e);
}

// A module pitch-wheel value in output wheel units: the module's bend range
// (the data entry it set) scaled to ours, plus the sample's fine tuning.
int32_t outputWheel(int32_t w, int sample) {
    const MidiConversion &mc = midiConversion();
    // The result is relative to the centre and may lie far outside the wheel's range; callers deal
    // with that. With a module range of 128 and ours at 24, w = 8256 is 64 units up, or one
    // semitone, and gives 64 * 128 / 24 = 341 units before fine tuning.
    return static_cast<int32_t>(std::ceil((w - kWheelCentre) * static_cast<double>(mc.dataEntryValue) / mc.bendRange - 0.5)) +
           mc.samples[sample].fineTune;
}

// Frequency of `note` bent by `wheel` output units, in Hz.
double bentFrequency(int note, int32_t wheel) {
    // The factor is ln 2 / 12, one equal-tempered semitone, and 13.75 Hz belongs to note 9. Note
    // 69 without bend is 60 semitones higher, five octaves, hence 440 Hz.
    return 13.75 * std::exp(0.0577622652 * (note + wheel * static_cast<double>(midiConversion().bendRange) / 8191.0 - 9));
}

const Sample *sampleOf(int patch) {
    if (patch <= 0 || patch >= kSpecialPatchCount || !specialPatches()[patch] || !specialPatches()[patch]->samples) return nullptr;
    return specialPatches()[patch]->samples;
}

// Measures how the note-on at events[i] will sound: sets the track's slide
// transpose and wheel offset, and an early note-off where unlooped data ends.
void look_ahead_note(const SeqEvent *events, int i, int channel, int track, int note, int sample) {
    MidiConversion &mc = midiConversion();
    const SeqEvent &on = events[i];
    const Sample *sp = sampleOf(sample);
    // The shift drops the 12 fraction bits of dataEnd, leaving whole sample frames.
    const double dataFrames = sp ? static_cast<double>(sp->dataEnd >> 12) : 0.0;
    const double rate = sp ? sp->recordedRate : 0.0;

    int32_t u = 0, lowest = 0, highest = 0;
    double f;
    // A wheel event directly before the note-on, on the same channel, gives the bend the note
    // starts with. The extremes always include 0, so the centre position counts towards the range
    // as well.
    if (i > 0 && events[i - 1].code == ME_PITCHWHEEL && events[i - 1].chan == channel) {
        u = outputWheel(events[i - 1].data1 + 128 * events[i - 1].data2, sample);
        f = bentFrequency(on.data1, u);
        lowest = u < 0 ? u : 0;
        highest = u > 0 ? u : 0;
    } else {
        f = builtinNoteFrequency(on.data1) / 1000.0;
    }
    // k is the number of sample frames used up per output sample. 65.40639 Hz is note 36, where
    // the sample runs at its recorded rate: a rate of 16000 at output rate 32000 gives 0.5 there
    // and 1.0 an octave higher.
    float k = static_cast<float>(rate * f / (mc.outputRate * 65.40639));

    double total = 0.0;
    bool exceeded = false;
    int32_t endPoint = 0;
    int32_t from = on.stamp;
    // Adds the frames played between two stamps at a constant pitch. The first segment to pass the
    // end of the data fixes endPoint by interpolation: from 1000 to 2000 at k = 0.5 uses 500
    // frames, and with 400 in the sample the overshoot of 100 puts the end at 2000 - 1000 * 100 /
    // 500 = 1800.
    auto addSegment = [&](int32_t to) {
        const double length = static_cast<double>(to) - from;
        const double frames = length * k;
        total += frames;
        if (sp && !exceeded && total > dataFrames && frames > 0) {
            exceeded = true;
            endPoint = static_cast<int32_t>(std::ceil(to - length * (total - dataFrames) / frames - 0.5));
        }
        from = to;
    };
    int j = i + 1;
    // The scan ends at this key's note-off, at an all-notes-off or at ME_EOT, which therefore has
    // to close the list. Another note-on of the channel does not stop it.
    for (; events[j].code != ME_EOT; j++) {
        const SeqEvent &e = events[j];
        if (!isChannelEvent(e) || e.chan != channel) continue;
        if (e.code == ME_ALL_NOTES_OFF) break;
        if (e.code == ME_NOTEOFF && e.data1 == on.data1) break;
        if (e.code == ME_PITCHWHEEL) {
            // The stretch up to this wheel event was played at the old pitch, so it is added
            // before k changes.
            addSegment(e.stamp);
            u = outputWheel(e.data1 + 128 * e.data2, sample);
            if (u < lowest) lowest = u;
            if (u > highest) highest = u;
            f = bentFrequency(on.data1, u);
            k = static_cast<float>(rate * f / (mc.outputRate * 65.40639));
        }
    }
    // Closes the last segment at the event that ended the scan. For a note without wheel events it
    // is the only segment.
    addSegment(events[j].stamp);

    MidiTrack &t = midiConversion().tracks[track];
    int up = 0, down = 0;
    // A slide that leaves the wheel's range is met by transposing the note and offsetting the
    // wheel the other way. At range 24 a peak of 10000 is 1809 units too high, about 5.3
    // semitones: the note goes up by 6 and the wheel down by 2047, so the peak becomes 7953.
    if (highest > 8191) up = static_cast<int>(std::ceil((highest - 8191) * static_cast<double>(mc.bendRange) / 8191.0));
    if (lowest < -8191) down = static_cast<int>(std::floor((lowest + 8191) * static_cast<double>(mc.bendRange) / 8191.0));
    if (up || down) {
        // One transposition can serve only one direction, so the larger excess wins and a tie goes
        // to the downward one.
        t.slideTranspose = std::abs(up) > std::abs(down) ? up : down;
        t.wheelOffset = -static_cast<int>(t.slideTranspose * mc.wheelUnitsPerSemitone);
        mc.slidesBeyond2Octaves++;
        // 16382 units is the whole span of the wheel, so no transposition can fit a wider slide.
        if (highest - lowest > 16382) mc.slidesBeyond4Octaves++;
    } else {
        t.slideTranspose = 0;
        t.wheelOffset = 0;
    }

    MidiTrack &source = mc.tracks[trackOfChannel(channel)];
    if (sp && !(sp->modeFlags & SMODE_LOOP) && total > dataFrames) {
        // The pending note-off is stored on the voice's own track, while pendingTrack names the
        // track its note is written to; for a refugee the two differ. A time of 0 means that
        // nothing is pending.
        source.pendingTime = endPoint;
        source.pendingNote = note + t.slideTranspose;
        source.pendingVelocity = on.data2;
        source.pendingTrack = track;
        if (endPoint && endPoint < mc.earliestPending) mc.earliestPending = endPoint;
    } else {
        // Clears what an earlier note of this voice may have left, so that it cannot cut off the
        // new one.
        source.pendingTime = 0;
    }
}

// Writes the pending note-offs that fall due by the stamp of event e, whose output time is T.
// translate_events calls it before translating each event, so the tempo used here still holds for
// the stretch since the previous event.
void flush_early_note_offs(const SeqEvent &e, double T) {
    MidiConversion &mc = midiConversion();
    if (e.stamp < mc.earliestPending) return;
    // The minimum is rebuilt in the loop from the note-offs that stay pending.
    mc.earliestPending = INT32_MAX;
    for (MidiTrack &ct : mc.tracks) {
        if (ct.pendingTime && ct.pendingTime > e.stamp && ct.pendingTime < mc.earliestPending)
            mc.earliestPending = ct.pendingTime;
        if (!ct.pendingTime || ct.pendingTime > e.stamp) continue;
        // Counts back from T to the pending time. With T = 480, a distance of 200 samples, 100
        // samples per source tick and 2 output ticks per source tick, the note-off lands at 480 -
        // 4 = 476.
        const int32_t time = static_cast<int32_t>(
            std::ceil(T - (static_cast<double>(e.stamp) - ct.pendingTime) * ticksPerSourceTick() / samplesPerSourceTick() - 0.5));
        MidiTrack &target = mc.tracks[ct.pendingTrack];
        const int note = foldNote(ct.pendingNote);
        // Cleared before the checks below, so a note-off that is dropped is not tried again.
        ct.pendingTime = 0;
        // Deltas cannot go backwards, and the track may already have released this note or moved
        // on to another.
        if (time < target.lastTime || target.lastNote != note) continue;
        const uint8_t status = static_cast<uint8_t>(0x80 | (ct.pendingTrack % 16));
        const uint8_t b[3] = {status, static_cast<uint8_t>(note), static_cast<uint8_t>(ct.pendingVelocity)};
        putEvent(target, time, b, sizeof b);
        if (ct.currentSample >= 0 && ct.currentSample < kSampleSettingCount)
            putChordNotes(target, mc.samples[ct.currentSample].chord, status, note, b[2]);
        // With no note marked as sounding, the module's own melodic note-off will write nothing.
        target.lastNote = -1;
        ct.lastSourceNote = -1;
        mc.killedEarly++;
    }
}

// The program change (and bank select) that makes track t play program/bank.
size_t programChange(MidiTrack &t, int ch, int program, int bank, uint8_t *out) {
    // Returns the number of bytes put in `out`, at most 10, or 0 when the track already plays this
    // program. The bank select goes first because a synth applies it at the next program change;
    // the zeros that end its two messages are delta times.
    size_t n = 0;
    if (program == t.program && bank == t.bank) return 0;
    if (bank != t.bank) {
        const uint8_t b[] = {static_cast<uint8_t>(0xB0 | ch), 0x00, static_cast<uint8_t>(bank), 0x00,
                             static_cast<uint8_t>(0xB0 | ch), 0x20, 0x00, 0x00};
        memcpy(out, b, sizeof b);
        n = sizeof b;
    }
    out[n++] = static_cast<uint8_t>(0xC0 | ch);
    out[n++] = static_cast<uint8_t>(program);
    t.program = program;
    t.bank = bank;
    return n;
}

// One event of the main pass.
void translateEvent(const SeqEvent *events, int i, double T) {
    MidiConversion &mc = midiConversion();
    const SeqEvent &e = events[i];
    uint8_t out[24];
    size_t n = 0;

    // Tempo is handled ahead of the channel test because its `chan` field carries the low tempo
    // byte. The bytes 7, 161, 32 make 7 * 65536 + 161 * 256 + 32 = 500000 microseconds per quarter
    // note.
    if (e.code == ME_TEMPO) {
        if (mc.firstUsedTrack < 0) return;
        const uint8_t b[6] = {0xFF, 0x51, 0x03, e.data1, e.data2, e.chan};
        putEvent(mc.tracks[mc.firstUsedTrack], T, b, sizeof b);
        const int32_t tempo = e.chan + 256 * e.data2 + 65536 * e.data1;
        // At least 1, because samplesPerSourceTick is used as a divisor.
        mc.tempo = tempo > 0 ? tempo : 1;
        return;
    }
    if (!isChannelEvent(e)) return;
    const int u = trackOfChannel(e.chan);
    MidiTrack &src = mc.tracks[u];
    // plan_tracks set this flag; a voice that plays no note needs no controllers or programs
    // either.
    if (!src.hasNotes) return;
    const int s = src.currentSample;
    const ModuleSampleSettings &ss = mc.samples[s];
    const bool note = isNoteEvent(e.code);
    if (note && ss.isSkipped) return;
    if (e.code == ME_SET_PATCH && mc.samples[e.data1].isSkipped) return;

    // Melodic events of the voice on the drum track go to the refugee track, as do a drum voice's
    // non-note events there. Drum samples on other voices go to the drum track. ME_SET_PATCH is
    // routed in its own case, because its target depends on the new sample.
    int t = u;
    bool redirected = false;
    if (e.code != ME_SET_PATCH) {
        if (u == kDrumTrack && (!ss.isDrum || !note)) {
            t = mc.refugeeTrack;
        } else if (ss.isDrum && u != kDrumTrack) {
            t = kDrumTrack;
            redirected = true;
        }
    }
    // No refugee track was free, so the event has nowhere to go.
    if (t < 0) return;
    int ch = t % 16;
    bool suppressed = false;
    int writtenNote = -1;
    int expression = -1;

    switch (e.code) {
    case ME_NOTEON: {
        if (!ss.isDrum) {
            // Must run before the note number is worked out, since it sets the slideTranspose used
            // on the next line.
            look_ahead_note(events, i, e.chan, t, e.data1 + ss.transpose, s);
            writtenNote = foldNote(e.data1 + ss.transpose + mc.tracks[t].slideTranspose);
            expression = expressionFor(src.receivedExpression, ss);
            if (expression != mc.tracks[t].lastExpression) {
                // The expression change goes into the same buffer ahead of the note-on, and its
                // last byte is the note-on's delta time.
                const uint8_t b[4] = {static_cast<uint8_t>(0xB0 | ch), 0x0B, static_cast<uint8_t>(expression), 0x00};
                memcpy(out, b, sizeof b);
                n = sizeof b;
                mc.tracks[t].lastExpression = expression;
            }
        } else {
            // On the drum channel the note number picks the instrument, so the sample's program
            // becomes the note and its pitch is ignored.
            writtenNote = ss.program;
        }
        out[n++] = static_cast<uint8_t>(0x90 | ch);
        out[n++] = static_cast<uint8_t>(writtenNote);
        out[n++] = e.data2;
        mc.tracks[t].lastNote = writtenNote;
        src.lastSourceNote = writtenNote;
        break;
    }
    case ME_NOTEOFF:
        // Uses the slideTranspose left by the note-on, so that the release names the same key.
        writtenNote = ss.isDrum ? ss.program : foldNote(e.data1 + ss.transpose + mc.tracks[t].slideTranspose);
        // A note that already ended where its data ran out.
        if (ss.isDrum || mc.tracks[t].lastNote != -1) {
            out[n++] = static_cast<uint8_t>(0x80 | ch);
            out[n++] = static_cast<uint8_t>(writtenNote);
            out[n++] = e.data2;
        }
        mc.tracks[t].lastNote = -1;
        src.lastSourceNote = -1;
        break;
    case ME_KEYPRESSURE:
        writtenNote = ss.isDrum ? ss.program : foldNote(e.data1 + ss.transpose + mc.tracks[t].slideTranspose);
        out[n++] = static_cast<uint8_t>(0xA0 | ch);
        out[n++] = static_cast<uint8_t>(writtenNote);
        out[n++] = e.data2;
        break;
    case ME_PITCHWHEEL: {
        int32_t v = outputWheel(e.data1 + 128 * e.data2, s) + mc.tracks[t].wheelOffset;
        // A value still out of range is folded into the outer half of the wheel on the same side,
        // so it fits 14 bits: 10000 % 8191 = 1809, plus 4096 gives 5905, and -10000 gives -5905.
        if (v >= 8192) v = (v % 8191) % 4095 + 4096;
        if (v < -8191) v = -(((-v) % 8191) % 4095 + 4096);
        v += kWheelCentre;
        out[n++] = static_cast<uint8_t>(0xE0 | ch);
        out[n++] = static_cast<uint8_t>(v & 0x7F);
        out[n++] = static_cast<uint8_t>((v >> 7) & 0x7F);
        break;
    }
    case ME_MAINVOLUME:
    case ME_PAN:
        out[n++] = static_cast<uint8_t>(0xB0 | ch);
        out[n++] = e.code == ME_MAINVOLUME ? 0x07 : 0x0A;
        out[n++] = e.data1;
        break;
    case ME_EXPRESSION:
        // The unscaled value is kept for note-ons, which scale it again by the volume of the
        // sample then in use.
        src.receivedExpression = e.data1;
        expression = expressionFor(e.data1, ss);
        if (expression == mc.tracks[t].lastExpression) {
            suppressed = true;
        } else {
            out[n++] = static_cast<uint8_t>(0xB0 | ch);
            out[n++] = 0x0B;
            out[n++] = static_cast<uint8_t>(expression);
        }
        break;
    case ME_DATA_ENTRY_MSB: {
        int value = e.data1;
        // RPN 0/0 is the pitch bend range. dataEntryValue keeps the module's own figure, which
        // outputWheel needs for scaling, while the file gets the capped one: 128 is written as 24.
        if (mc.rpnLsb == 0 && mc.rpnMsb == 0) {
            // The bend range: modules ask for 128 semitones, a MIDI synth gives 24 at most.
            mc.dataEntryValue = e.data1;
            setBendRange(e.data1 < kDefaultBendRange ? e.data1 : kDefaultBendRange);
            value = mc.bendRange;
        }
        out[n++] = static_cast<uint8_t>(0xB0 | ch);
        out[n++] = 0x06;
        out[n++] = static_cast<uint8_t>(value & 0x7F);
        break;
    }
    case ME_RPN_LSB:
    case ME_RPN_MSB:
        if (e.code == ME_RPN_LSB)
            mc.rpnLsb = e.data1;
        else
            mc.rpnMsb = e.data1;
        out[n++] = static_cast<uint8_t>(0xB0 | ch);
        out[n++] = e.code == ME_RPN_LSB ? 0x64 : 0x65;
        out[n++] = e.data1;
        break;
    case ME_ALL_NOTES_OFF:
        out[n++] = static_cast<uint8_t>(0xB0 | ch);
        out[n++] = 0x7B;
        out[n++] = 0x00;
        break;
    case ME_SET_PATCH: {
        const int s2 = e.data1;
        const ModuleSampleSettings &ns = mc.samples[s2];
        // From here on the voice's notes and controllers use the settings of this sample.
        src.currentSample = s2;
        if (!ns.isDrum) {
            t = u == kDrumTrack ? mc.refugeeTrack : u;
            if (t < 0) return;
            ch = t % 16;
            n = programChange(mc.tracks[t], ch, ns.program, ns.bank, out);
        } else {
            t = kDrumTrack;
            ch = t % 16;
            MidiTrack &drums = mc.tracks[kDrumTrack];
            drums.program = ns.program;
            // For drums the bank selects the kit, sent as a program change on channel 10, and only
            // when it differs from the kit already set.
            if (ns.bank != drums.bank) {
                out[n++] = 0xC9;
                out[n++] = static_cast<uint8_t>(ns.bank);
                drums.bank = ns.bank;
            }
        }
        break;
    }
    default:
        return;
    }

    // Drum voices share this one channel, so the expression, bend or pan of one would change the
    // sound of the others.
    const bool quietOnDrums =
        t == kDrumTrack && (e.code == ME_EXPRESSION || e.code == ME_PITCHWHEEL || e.code == ME_PAN);
    MidiTrack &target = mc.tracks[t];
    if (n > 0 && !quietOnDrums && !suppressed) {
        // A note message is the last three bytes of `out`, even behind an expression change, which
        // is why the chord notes take their status and third byte from the end.
        putEvent(target, T, out, n);
        if (note && ss.chord >= 0 && writtenNote >= 0)
            putChordNotes(target, ss.chord, out[n - 3], writtenNote, out[n - 1]);
        // The track now plays at this expression: a later change back to the
        // value before it is written, and note-ons at it write none.
        if (e.code == ME_EXPRESSION) target.lastExpression = expression;
    }
    // A drum voice's controllers stay on its own track as well.
    if (redirected && n > 0 && !note && u != mc.refugeeTrack) {
        if (e.code == ME_EXPRESSION) {
            // Expression is copied only while the voice has a note sounding and only when the
            // value changes.
            if (src.lastSourceNote == -1 || expression == src.lastExpression) return;
            src.lastExpression = expression;
        }
        // Only the first status byte gets the voice's own channel. That is enough, because a
        // redirected non-note event is a single message.
        out[0] = static_cast<uint8_t>((out[0] & 0xF0) | (u % 16));
        putEvent(src, T, out, n);
    }
}

}  // namespace

void freeMidiTracks() {
    for (MidiTrack &t : midiConversion().tracks) {
        free(t.data);
        t.data = nullptr;
        t.length = t.capacity = 0;
    }
}

void resetMidiConversion() {
    // The buffers have to be freed first: the tracks are overwritten below, which would lose the
    // pointers to them.
    freeMidiTracks();
    MidiConversion &mc = midiConversion();
    for (int n = 0; n < kSampleSettingCount; n++) {
        ModuleSampleSettings &s = mc.samples[n];
        // Default programs follow the sample number and start again after 127: 127 gives 127, 128
        // gives 1, and 255 would give 128 and is held at 127.
        s.program = n <= 127 ? n : (n - 127 > 127 ? 127 : n - 127);
        s.bank = 0;
        s.transpose = 0;
        s.fineTune = 0;
        s.volumePercent = 100;
        s.chord = -1;
        s.isDrum = false;
        s.isSkipped = false;
    }
    for (MidiTrack &t : mc.tracks) {
        t = MidiTrack{};
        // Stands for the time before a voice's first patch event, so the settings table must have
        // an entry 255.
        t.currentSample = 255;
        t.lastNote = t.lastSourceNote = -1;
        // No real expression or program equals -1, so the first one of each is written.
        t.lastExpression = -1;
        t.receivedExpression = 127;
        t.program = -1;
        t.pendingTrack = 0;
    }
    mc.usedTracks = 0;
    mc.tempo = 500000;
    mc.dataEntryValue = 128;
    setBendRange(kDefaultBendRange);
    mc.rpnLsb = mc.rpnMsb = 0;
    mc.firstUsedTrack = -1;
    mc.refugeeTrack = -1;
    mc.refugeeNeeded = false;
    mc.earliestPending = INT32_MAX;
    mc.killedEarly = mc.slidesBeyond2Octaves = mc.slidesBeyond4Octaves = 0;
    mc.outputRate = play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 32000;
    mc.division = currentSongInfo() && currentSongInfo()->division > 0 ? currentSongInfo()->division : kModuleDivision;
}

// Writes a MIDI variable-length number, seven bits per byte with the high bit set on all but the
// last, and returns its length. `out` needs room for 4 bytes. For 200 the groups come out low
// first, 72 then 1, and are stored reversed as 0x81 0x48.
int write_varlen(uint8_t *out, long v) {
    if (v < 0) {
        ctlMessage(MSG_INFO, LV_NORMAL, "WTF?  Delta Time = %ld", v);
        v = 0;
    }
    if (v > kMaxVarlen) v = kMaxVarlen;
    uint8_t tmp[4];
    int n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    for (int i = 0; i < n; i++) out[i] = static_cast<uint8_t>(tmp[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

// Follows the patch events as the translation will, to learn what each note needs. `hasNotes`
// marks the voice that plays, `used` the track that receives; they differ for drums and refugees.
void plan_tracks(const SeqEvent *events) {
    MidiConversion &mc = midiConversion();
    for (const SeqEvent *e = events; e->code != ME_EOT; e++) {
        if (!isChannelEvent(*e)) continue;
        MidiTrack &src = mc.tracks[trackOfChannel(e->chan)];
        if (e->code == ME_SET_PATCH) {
            src.currentSample = e->data1;
        } else if (e->code == ME_NOTEON) {
            const ModuleSampleSettings &s = mc.samples[src.currentSample];
            if (s.isSkipped) continue;
            src.hasNotes = true;
            int target = trackOfChannel(e->chan);
            if (s.isDrum) {
                target = kDrumTrack;
            } else if (target == kDrumTrack) {
                mc.refugeeNeeded = true;
                continue;
            }
            if (!mc.tracks[target].used) {
                mc.tracks[target].used = true;
                mc.usedTracks++;
            }
        }
    }
    // Free tracks are known only after the whole scan. The lowest one that is not a drum track
    // becomes the refugee track; if there is none it stays -1.
    for (int t = 0; t < kMidiTracks && mc.refugeeTrack < 0; t++)
        if (!mc.tracks[t].used && t != kDrumTrack && t != kSecondDrumTrack) mc.refugeeTrack = t;
    if (mc.refugeeNeeded && mc.refugeeTrack >= 0 && !mc.tracks[mc.refugeeTrack].used) {
        mc.tracks[mc.refugeeTrack].used = true;
        mc.usedTracks++;
    }
    // The tempo goes to the first track written, the refugee track included.
    for (int t = 0; t < kMidiTracks && mc.firstUsedTrack < 0; t++)
        if (mc.tracks[t].used) mc.firstUsedTrack = t;
    for (int t = 0; t < kMidiTracks; t++) {
        MidiTrack &tr = mc.tracks[t];
        // The translation pass starts again from the first event, so the samples found here must
        // not carry over.
        tr.currentSample = 255;
        if (!tr.used) continue;
        // A port meta event: a port has 16 channels, so track 17 is channel 1 (counted from 0) on
        // port 1.
        const uint8_t port[5] = {0xFF, 0x21, 0x01, static_cast<uint8_t>(t / 16), 0};
        putEvent(tr, 0, port, 4);
    }
    MidiTrack &drums = mc.tracks[kDrumTrack];
    if (drums.used) {
        // Kit 0, volume 127, expression 127 and centred pan, with zero delta times between the
        // messages.
        const uint8_t setup[] = {0xC9, 0x00, 0x00, 0xB9, 0x07, 0x7F, 0x00, 0xB9, 0x0B, 0x7F, 0x00, 0xB9, 0x0A, 0x40};
        putEvent(drums, 0, setup, sizeof setup);
        drums.program = 0;
    }
}

void translate_events(const SeqEvent *events) {
    double T = 0.0;
    int32_t previous = 0;
    for (int i = 0;; i++) {
        const SeqEvent &e = events[i];
        // Time is summed per interval at the tempo then in force, so a tempo event affects only
        // what follows it.
        T += (static_cast<double>(e.stamp) - previous) * ticksPerSourceTick() / samplesPerSourceTick();
        previous = e.stamp;
        // Note-offs due before this event must reach the tracks first. ME_EOT passes here too,
        // which releases those still due at the end.
        flush_early_note_offs(e, T);
        if (e.code == ME_EOT) break;
        translateEvent(events, i, T);
    }
}

void makeMidiOutputNames(const char *songName, const char *outputName) {
    MidiConversion &mc = midiConversion();
    mc.midiFileName = perSongFileNameWithExtension(songName, ".mid");
    mc.mapFileName = perSongFileNameWithExtension(songName, ".m2m");
    if (mc.midiFileName.empty()) mc.midiFileName = "kestrune.mid";
    if (mc.mapFileName.empty()) mc.mapFileName = "kestrune.m2m";
    // A given output name replaces only the MIDI file's name; the map file stays named after the
    // song.
    if (outputName && *outputName) mc.midiFileName = outputName;
}

void write_midi_file() {
    MidiConversion &mc = midiConversion();
    const char *name = mc.midiFileName.c_str();
    const bool toStdout = strcmp(name, "-") == 0;
    const bool named = play_mode() && play_mode()->name && mc.midiFileName == play_mode()->name;
    const int fd = toStdout ? platform::outStdout() : platform::outCreate(name, !named, streamState().protectedInputs);
    if (fd < 0) {
        ctlMessage(MSG_INFO, LV_NORMAL, "Uh oh, can't open '%s' output file.  Bombing out...", name);
        return;
    }
    std::string file;
    // The track count must match the chunks written below, so `usedTracks` has to rise each time a
    // track is marked used.
    const uint8_t header[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, static_cast<uint8_t>(mc.usedTracks >> 8),
                                static_cast<uint8_t>(mc.usedTracks), kMidiDivision >> 8, kMidiDivision & 0xFF};
    file.append(reinterpret_cast<const char *>(header), sizeof header);
    for (int t = 0; t < kMidiTracks; t++) {
        const MidiTrack &tr = mc.tracks[t];
        if (!tr.used) continue;
        // The 4 extra bytes are the end-of-track event with its delta time, appended after the
        // track's data.
        const uint32_t size = static_cast<uint32_t>(tr.length + 4);
        const uint8_t chunk[8] = {'M', 'T', 'r', 'k', static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                  static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        file.append(reinterpret_cast<const char *>(chunk), sizeof chunk);
        if (tr.length) file.append(reinterpret_cast<const char *>(tr.data), tr.length);
        file.append("\x00\xFF\x2F\x00", 4);
        ctlMessage(MSG_INFO, LV_NORMAL, "Track %d Size %d", t, static_cast<int>(size));
    }
    size_t done = 0;
    bool ok = true;
    while (done < file.size()) {
        long w = platform::outWrite(fd, file.data() + done, file.size() - done);
        // An interrupted write is tried again, and a partial one continues from where it stopped.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // Standard output is left open; for a file, a failed close counts as a write error.
    if (!toStdout && platform::outClose(fd) != 0) ok = false;
    if (!ok) ctlMessage(MSG_ERROR, LV_NORMAL, "%s: write: %s", name, strerror(errno));
    ctlMessage(MSG_INFO, LV_NORMAL, "Number of tracks actually used: %d", mc.usedTracks);
    ctlMessage(MSG_INFO, LV_NORMAL, "Track accepting drum refugees: %d", mc.refugeeTrack);
    ctlMessage(MSG_INFO, LV_NORMAL, "Number of unlooped notes killed early: %ld", mc.killedEarly);
    ctlMessage(MSG_INFO, LV_NORMAL, "Number of pitch slides > 2 octaves: %ld", mc.slidesBeyond2Octaves);
    ctlMessage(MSG_INFO, LV_NORMAL, "Number of pitch slides > 4 octaves: %ld", mc.slidesBeyond4Octaves);
}

int32_t write_module_as_midi(const SeqEvent *events, int32_t /*length*/) {
    select_compat_mode(0);
    // Comes before the sample map is read, because it puts the sample settings back to their
    // defaults.
    resetMidiConversion();
    makeMidiOutputNames(currentSongInfo() ? currentSongInfo()->fileName : nullptr, play_mode() ? play_mode()->name : nullptr);
    ctlMessage(MSG_INFO, LV_NORMAL, "Output %s", midiConversion().midiFileName.c_str());
    if (!events || highestSpecialPatch() == 0) {
        ctlMessage(MSG_INFO, LV_NORMAL, "Aborting!  This doesn't look like a MOD file!");
        return CMD_SONG_END;
    }
    read_sample_map();
    plan_tracks(events);
    translate_events(events);
    write_midi_file();
    freeMidiTracks();
    return CMD_SONG_END;
}
