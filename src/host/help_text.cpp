// The version banner and the help text. Help lines are templates: "%%" shows
// one percent sign and each "%s" takes the next of the two values, the
// version and then the program name.
#include "host/help_text.h"

#include <string>

#include "core/control.h"
#include "host/host_interface.h"
#include "core/settings.h"
#include "output/output.h"
#include "platform/platform.h"
#include "wrd/wrd.h"

namespace {

// Room for the longest help line and its end.
constexpr size_t kHelpLineSize = 96;

// The first row's "%s" takes the version, so this table must be added before the usage lines,
// whose own "%s" then gets the program name.
const char kBannerLines[][kHelpLineSize] = {
    "Kestrune version %s -- software MIDI synthesizer",
    "Plays MIDI, Recomposer and tracker-module songs, or converts them to audio files.",
};

// Rows have a fixed size: a literal of more than 95 characters does not compile until
// kHelpLineSize grows. A percent sign to be shown is written twice, as in "100%%", so that it
// cannot pair with the character after it.
const char kUsageLines[][kHelpLineSize] = {
    "",
    "Usage:",
    "  %s [options] filename [...]",
    "",
    "Options:",
    "  -A n    Amplify volume by n percent (may cause clipping)",
    "  -a      Enable the antialiasing filter",
    "  -B n,m  Set number of buffer fragments(n), and buffer size(2^m)",
    "  -C n    Set ratio of sampling and control frequencies",
    "  -c file Read extra configuration file",
    "  -D n    Play drums on channel n",
    "  -E mode Kestrune sequencer extensional modes:",
    "            mode = w/W : Modulation wheel on/off",
    "                   p/P : Portamento on/off",
    "                   v/V : NRPN vibrato on/off",
    "                   s/S : Channel pressure on/off",
    "                   t/T : Text meta events shown while playing on/off",
    "                   o/O : Overlapped voices on/off",
    "                   m<HH> : Default manufacturer ID <HH> (two hex digits, or gs, xg, gm)",
    "                   b<n> : Use tone bank n as the default",
    "                   B<n> : Always use tone bank n",
    "                   F<args> : Effect option (see \"Effect options\" below)",
    "                   default: -E wpvSTo",
    "  -e      Increase thread priority (evil) - be careful!",
    "  -F      Disable/Enable fast panning (toggle on/off, default is on)",
    "  -f      Enable fast decay mode (toggle)",
    "  -h      Display this help message",
    "  -I n    Use program n as the default",
    "  -i mode Select user interface (see below for list)",
    "  -j      Realtime load instrument (toggle on/off)",
    "  -k msec Specify audio queue time limit to reduce voice",
    "  -L dir  Append dir to search path",
    "  -M name Specify PCM filename (*.wav or *.aiff) to be played or:",
    "          \"auto\": play the song's own *.mid.wav or *.mid.aiff",
    "          \"none\": play no PCM file (default)",
    "  -m msec Minimum time for a full volume sustained note to decay, 0 disables",
    "  -O mode Select output mode and format (see below for list)",
    "  -o file Output to another file (Use \"-\" for stdout)",
    "  -P file Use patch file for all programs",
    "  -p n(a) Allow n-voice polyphony.  Optional auto polyphony reduction toggle.",
    "  -p a    Toggle automatic polyphony reduction.  Enabled by default.",
    "  -Q n    Ignore channel n",
    "  -q m/n  Specify audio buffer in seconds",
    "            m: maximum buffer, n: amount filled before playing starts",
    "            (default 5.0/100%%; 100%% is the size of the device's own buffer)",
    "  -R n    Pseudo Reveb (set every instrument's release to n ms",
    "            if n=0, n is set to 800(default)",
    "  -s f    Set sampling frequency to f (Hz or kHz)",
    "  -S n    Cache size (0 means no cache)",
    "  -t code Output text language code:",
    "            code=auto  : chosen from the environment",
    "                 ascii : unreadable characters become '.'",
    "                 nocnv : no conversion",
    "                 1251  : windows-1251 to KOI8-R",
    "                 euc   : EUC-JP",
    "                 jis   : JIS (ISO-2022-JP)",
    "                 sjis  : Shift_JIS",
    "                 utf8  : UTF-8",
    "  -T n    Adjust tempo to n%%; 120=play MOD files with an NTSC Amiga's timing",
    "  -U      Unload instruments from memory between MIDI files",
    "  -W mode Select WRD interface (see below for list)",
    "  -w mode Windows extensional modes:",
    "            mode=r/R : Enable/Disable rcpcv dll",
    "  -x \"configuration-string\"",
    "          Read configuration from command line argument",
    "  -Z file Load frequency table",
};

// The letters are the ones applyFormatModifiers accepts; the part after the comma is what
// selectOutputMode hands to the driver.
const char kFormatLines[][kHelpLineSize] = {
    "",
    "Output format options (append to -O? option):",
    "  `8'     8-bit sample width",
    "  `1'     16-bit sample width",
    "  `l'     linear encoding",
    "  `U'     u-Law encoding",
    "  `A'     A-Law encoding",
    "  `M'     mono",
    "  `S'     stereo",
    "  `s'     signed output",
    "  `u'     unsigned output",
    "  `x'     byte-swapped output",
    "  `,n'    after the letters: FLAC compression level n (-OF, 0..8, default 5)",
    "          or Ogg Vorbis quality n (-Ov, -1..10, default 5): -OF,8  -OFM8,0  -Ov,3.5",
};

// selectInterface applies these letters to the interface record. The last four are toggles there,
// so giving `l' twice leaves looping as it was.
const char kInterfaceOptionLines[][kHelpLineSize] = {
    "",
    "Interface options (append to -i? option):",
    "  `v'     more verbose (cumulative)",
    "  `q'     quieter (cumulative)",
    "  `t'     trace playing",
    "  `l'     loop playing",
    "  `r'     randomize the file list before playing",
    "  `s'     sort the file list before playing",
};

const char kEffectLines[][kHelpLineSize] = {
    "",
    "Effect options:",
    "  -EFdelay=l : left delay",
    "  -EFdelay=r : right delay",
    "  -EFdelay=b : delay rotating between left and right",
    "  -EFdelay=0 : no delay",
    "    (append ,n to set the delay time to n ms)",
    "  -EFchorus=0 : MIDI chorus control off",
    "  -EFchorus=1[,level] : MIDI chorus control on; level 0..127 fixes the chorus level",
    "  -EFchorus=2[,level] : surround chorus; level 0..127 fixes the chorus level",
    "  -EFreverb=0 : MIDI reverb control off",
    "  -EFreverb=1[,level] : MIDI reverb control on; level 0..127 fixes the reverb level",
    "  -EFreverb=2 : global reverb",
    "  -EFns=n : noise-shaping filter of degree n (0..4)",
};

// Adds one template line; `values` are taken in turn by "%s".
void addLine(std::string *out, const char *line, const char *const *values, int *nextValue) {
    // Scans once from left to right, so an inserted value is copied as it is: a "%s" inside a
    // program name is not expanded again.
    for (const char *p = line; *p; p++) {
        // Reading p[1] stays within the text, since p[0] is not the terminator. A lone percent
        // sign falls through to the last branch and is copied.
        if (p[0] == '%' && p[1] == '%') {
            *out += '%';
            // Moves onto the second character of the pair; the loop's own step then passes it.
            // "n%%; 120" comes out as "n%; 120".
            p++;
        } else if (p[0] == '%' && p[1] == 's') {
            *out += *nextValue < 2 ? values[(*nextValue)++] : "";
            // The counter belongs to the caller, so a "%s" in a later line goes on from here. Once
            // both values are used, a further "%s" adds nothing.
            p++;
        } else {
            *out += *p;
        }
    }
    *out += "\r\n";
}

// N is deduced from the table, so rows can be added or removed without keeping a count.
template <size_t N>
void addLines(std::string *out, const char (&lines)[N][kHelpLineSize], const char *const *values, int *nextValue) {
    for (const char *line : lines) addLine(out, line, values, nextValue);
}

// Formats one row of a list: option "O" with id 'w' gives "  -Ow", five spaces and the
// description. The text does not pass through addLine, so a percent sign in a description needs no
// doubling.
void addEntry(std::string *out, const char *option, int id, const char *description) {
    *out += std::string("  -") + option + static_cast<char>(id) + "     " + description + "\r\n";
}

// The lines end in "\r\n" on every system: written as they are, also where
// the stream would turn a line feed into two bytes.
void put(FILE *out, const std::string &text) {
    platform::putText(out, text.c_str());
    // Empties the stream's buffer now, so the text is not held back until later output.
    fflush(out);
}

}  // namespace

// programName must be set before this call; runMainSequence does that first.
void writeVersionBanner(FILE *out) {
    // Order matters, because addLine hands the values out by position; its limit of 2 must match
    // this array's length.
    const char *values[2] = {kVersionText, playerSettings().programName};
    int next = 0;
    std::string text;
    addLines(&text, kBannerLines, values, &next);
    put(out, text);
}

// Collects the whole text in one string and writes it once at the end. The WRD and interface lists
// come from the tables that selectWrdTracer and selectInterface search, so the help names what
// those options can find.
void writeHelpText(FILE *out) {
    const char *values[2] = {kVersionText, playerSettings().programName};
    // One counter serves all the tables below: the banner uses value 0, the version, and the usage
    // line value 1, the program name. The later tables hold no "%s".
    int next = 0;
    std::string text;
    addLines(&text, kBannerLines, values, &next);
    addLines(&text, kUsageLines, values, &next);
    text += "\r\nAvailable WRD interfaces (-W option):\r\n";
    for (const WrdTracer *const *t = wrdt_list; *t; t++) addEntry(&text, "W", (*t)->id, (*t)->description);
    text += "\r\nAvailable output modes (-O option):\r\n";
    for (OutputDriver **d = play_mode_list(); *d; d++) addEntry(&text, "O", (*d)->id, (*d)->description);
    // The rates in force now: a host (the kestrune command, say) may have set its own.
    text += "\r\nSampling frequency when neither -s nor a configuration (opt -s) sets one:\r\n ";
    // Goes through the drivers a second time and puts the rates on one line: a PCM driver with id
    // 'w' and rate 44100 adds " -Ow 44100 Hz". Drivers without ODF_PCM, and one with id 'm', are
    // left out.
    for (OutputDriver **d = play_mode_list(); *d; d++)
        if (((*d)->flags & ODF_PCM) && (*d)->id != 'm')
            text += " -O" + std::string(1, static_cast<char>((*d)->id)) + " " + std::to_string((*d)->rate) + " Hz";
    text += "\r\n";
    addLines(&text, kFormatLines, values, &next);
    text += "\r\nAvailable interfaces (-i option):\r\n";
    for (const ControlInterface *const *c = ctl_list; *c; c++) addEntry(&text, "i", (*c)->id, (*c)->description);
    addLines(&text, kInterfaceOptionLines, values, &next);
    addLines(&text, kEffectLines, values, &next);
    put(out, text);
}
