// The sample map of module-to-MIDI conversion: a text file beside the MIDI
// file that says, per module sample, which program (or drum note) plays it,
// with a transpose, a fine tuning, a volume percentage and an optional chord.
// The first conversion writes it from estimates; the user may edit it.
//
//   # Sample	Program		Transpose	FineTuning	%Volume
//
//   3		48M1		-12		!0.000000	100
//
// Program field: "!" skips the sample, "bank/program" selects a bank, "*"
// marks a drum sample (the program is then its drum note), and a chord letter
// (M major, m minor, d diminished, f fourth) with a position digit adds the
// chord's other notes to every note. A fine tuning with "!" is not applied.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/message.h"
#include "instruments/default_instrument.h"
#include "instruments/pitch_estimate.h"
#include "modules/midi_conversion.h"
#include "platform/output_file.h"
#include "stream/stream_state.h"
#include "stream/url.h"

namespace {

constexpr int kMapLineBytes = 256;
constexpr int kFieldBytes = 64;
const char kChordLetters[] = {'M', 'm', 'd', 'f'};

int clampProgram(int v) { return v < 0 ? 0 : (v > 127 ? 127 : v); }

// The first integer in text[0..end), '!' and other marks skipped; 0 when none.
int firstNumber(const char *text, const char *end) {
    for (const char *p = text; p < end; p++) {
        if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p + 1 < end && p[1] >= '0' && p[1] <= '9')) {
            long v = strtol(p, nullptr, 10);
            if (v > 100000) v = 100000;
            if (v < -100000) v = -100000;
            return static_cast<int>(v);
        }
    }
    return 0;
}

// A field that is one integer and nothing else, within a sane range.
bool wholeNumber(const char *text, int *out) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < -100000 || v > 100000) return false;
    *out = static_cast<int>(v);
    return true;
}

bool writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        long n = platform::outWrite(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The estimates of a map that does not exist yet: the sample's pitch gives the
// transpose to note 36 (where a module sample plays unchanged) and a fine tuning.
void estimateSettings() {
    MidiConversion &mc = midiConversion();
    for (int n = 1; n < kSpecialPatchCount; n++) {
        SpecialPatch *sp = specialPatches()[n];
        if (!sp || !sp->samples) continue;
        int chord = -1;
        const double f = estimatePitch(sp->samples, &chord);
        if (!(f > 0.0) || !std::isfinite(f)) continue;
        const double exact = 17.312339782714844 * std::log(f) - 36.37631607055664;
        double rounded = std::ceil(17.312339782714844 * std::log(f) - 36.87631607055664);
        if (rounded < 0) rounded = 0;
        if (rounded > 127) rounded = 127;
        const int note = static_cast<int>(rounded);
        mc.samples[n].fineTune = static_cast<int>((exact - note) * mc.wheelUnitsPerSemitone);
        char line[160];
        snprintf(line, sizeof line, "Sample %3d Freq %10.4f Pitch %3d Transpose %4d", n, f, note, note - 36);
        if (chord >= 0) {
            char more[200];
            snprintf(more, sizeof more, "%s Chord %c Subtype %d", line, kChordLetters[chord / 3], chord % 3);
            ctlMessage(MSG_INFO, LV_NORMAL, "%s", more);
        } else {
            ctlMessage(MSG_INFO, LV_NORMAL, "%s", line);
        }
        mc.samples[n].transpose = note - 36;
        mc.samples[n].chord = chord;
    }
}

}  // namespace

int highestSpecialPatch() {
    for (int n = kSpecialPatchCount - 1; n >= 1; n--)
        if (specialPatches()[n]) return n;
    return 0;
}

bool parseSampleMapLine(const char *line) {
    if (!line || line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == '\0') return false;
    // Five fields: sample, program field, transpose, fine tuning, volume percent.
    char fields[5][kFieldBytes];
    const char *p = line;
    for (int f = 0; f < 5; f++) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n') n++;
        if (n == 0 || n >= kFieldBytes) return false;
        memcpy(fields[f], p, n);
        fields[f][n] = '\0';
        p += n;
    }
    int sample = 0, transpose = 0, volume = 0;
    if (!wholeNumber(fields[0], &sample) || !wholeNumber(fields[2], &transpose) || !wholeNumber(fields[4], &volume))
        return false;
    const char *program = fields[1];
    const char *fine = fields[3];
    if (sample < 1 || sample > 255) return false;

    ModuleSampleSettings s = midiConversion().samples[sample];
    const char *end = program + strlen(program);
    s.isSkipped = strchr(program, '!') != nullptr;
    s.isDrum = strchr(program, '*') != nullptr;
    if (const char *slash = strchr(program, '/')) {
        s.bank = clampProgram(firstNumber(program, slash));
        s.program = clampProgram(std::abs(firstNumber(slash + 1, end)));
    } else {
        s.program = clampProgram(std::abs(firstNumber(program, end)));
    }
    s.chord = -1;
    if (!s.isDrum) {
        for (int type = 0; type < 4; type++) {
            const char *at = strchr(program, kChordLetters[type]);
            if (!at) continue;
            int position = 0;
            if (at[1] >= '0' && at[1] <= '9') position = at[1] - '0';
            if (position > 2) return false;
            s.chord = 3 * type + position;
            break;
        }
    }
    s.transpose = transpose;
    s.fineTune = strchr(fine, '!') ? 0 : static_cast<int>(atof(fine) * midiConversion().wheelUnitsPerSemitone);
    s.volumePercent = volume;
    midiConversion().samples[sample] = s;
    return true;
}

std::string sampleMapProgramField(int sample) {
    const ModuleSampleSettings &s = midiConversion().samples[sample];
    std::string field = std::to_string(s.program);
    if (s.chord >= 0 && s.chord < 12) {
        field += kChordLetters[s.chord / 3];
        if (s.chord % 3) field += static_cast<char>('0' + s.chord % 3);
    }
    return field;
}

int write_sample_map(const char *name) {
    int fd = platform::outCreate(name, true, streamState().protectedInputs);
    if (fd < 0) {
        ctlMessage(MSG_INFO, LV_NORMAL, "Could not open cfg file %s for writing", name);
        return 0;
    }
    MidiConversion &mc = midiConversion();
    std::string text = "# Sample\tProgram\t\tTranspose\tFineTuning\t%Volume\n\n";
    const int highest = highestSpecialPatch();
    for (int n = 1; n <= highest; n++) {
        char line[200];
        if (!specialPatches()[n]) {
            snprintf(line, sizeof line, "# %d unused\n", n);
        } else {
            snprintf(line, sizeof line, "%d\t\t%s\t\t%d\t\t!%.6f\t100\n", n, sampleMapProgramField(n).c_str(),
                     mc.samples[n].transpose, mc.samples[n].fineTune * mc.bendRange / 8191.0);
        }
        text += line;
    }
    bool ok = writeAll(fd, text);
    if (platform::outClose(fd) != 0) ok = false;
    if (!ok) ctlMessage(MSG_INFO, LV_NORMAL, "Could not open cfg file %s for writing", name);
    return ok ? 1 : 0;
}

void read_sample_map() {
    const char *name = midiConversion().mapFileName.c_str();
    UrlStream *in = streamOpen(name);
    if (!in) {
        ctlMessage(MSG_INFO, LV_NORMAL, "Couldn't open '%s' cfg file.  Creating %s ...", name, name);
        estimateSettings();
        write_sample_map(name);
        in = streamOpen(name);
    }
    if (!in) {
        ctlMessage(MSG_INFO, LV_NORMAL, "Couldn't open mod cfg file!  Proceeding without it.");
        return;
    }
    char line[kMapLineBytes];
    while (streamGets(in, line, sizeof line)) {
        const size_t n = strlen(line);
        parseSampleMapLine(line);
        // The rest of an over-long line is not a line of its own.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            int c;
            while ((c = streamGetc(in)) != -1 && c != '\n') {
            }
        }
    }
    streamClose(in);
}
