// The option scanner and the option setter: every command-line option with
// its range checks and messages. Configuration "opt" lines come here too.
#include "host/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stream/file_search.h"
#include "host/config.h"
#include "common/message.h"
#include "host/help_text.h"
#include "host/option_effects.h"
#include "core/settings.h"
#include "host/startup_state.h"

namespace {

// Passes the text through "%s", so a percent sign in it is printed as it stands. The constant 1
// makes setPlayerOption reject the option after this message.
int obsolete(const char *text) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s", text);
    return 1;
}

// atof stops at the first character that cannot belong to the number, so "1.5m" gives 1.5 and text
// without a number gives 0. Very large text can give infinity, so callers bound the result before
// converting it to an integer.
double leadingReal(const char *text) { return text ? atof(text) : 0.0; }

// -B n,m: either part may be left out.
int setBufferFragments(const char *text) {
    PlayerSettings &s = playerSettings();
    // A leading comma means the count was left out and keeps its value: "8,12" sets both fields,
    // ",12" only the second, "8" only the first.
    if (*text != ',') {
        if (setValueInRange(&s.bufferFragments, parseLeadingInt(text), 0, 1000, "Buffer fragments (num)")) return 1;
    }
    if (const char *comma = strchr(text, ',')) {
        if (setValueInRange(&s.fragmentBits, parseLeadingInt(comma + 1), 0, kMaxFragmentBits, "Buffer fragments (bit)")) return 1;
    }
    return 0;
}

int setDrumChannelOption(const char *text) {
    PlayerSettings &s = playerSettings();
    long n = parseLeadingInt(text);
    // This first edit also validates n, so the second cannot fail. For -10, channel 10 leaves
    // drumChannels but joins fixedDrumChannels; the sign is dropped there because the set records
    // that the choice was made, not which way.
    if (editChannelSet(&s.drums.drumChannels, n, "Drum channel")) return 1;
    // Both n and -n fix channel n's drum status; 0 clears the fixed set too.
    return editChannelSet(&s.drums.fixedDrumChannels, n < 0 ? -n : n, "Drum channel");
}

// -I n or n/c.
int setDefaultProgram(const char *text) {
    PlayerSettings &s = playerSettings();
    int32_t program = parseLeadingInt(text);
    if (program < 0 || program > 127) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Default program must be between 0 and 127");
        return 1;
    }
    // "40/3" stores 40 in defaultProgram[2], since channels count from 1 and the array from 0.
    // Without a slash all channels get the program. Both numbers are checked before anything is
    // stored.
    if (const char *slash = strchr(text, '/')) {
        int32_t channel = parseLeadingInt(slash + 1);
        if (channel < 1 || channel > kChannelCount) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Default program channel must be between 1 and %d", kChannelCount);
            return 1;
        }
        s.defaultProgram[channel - 1] = program;
    } else {
        for (int32_t &p : s.defaultProgram) p = program;
    }
    return 0;
}

int setDefaultInstrumentFile(const char *text) {
    size_t length = strlen(text);
    // The comparison is >= because the terminating null needs a place too; the copy below takes
    // length + 1 bytes for it.
    if (length >= sizeof playerSettings().defaultInstrumentFile) {
        // A shortened name would name a different file.
        ctlMessage(MSG_ERROR, LV_NORMAL, "-P: the file name is too long (at most %d characters)",
                   kNameBufferSize - 1);
        return 1;
    }
    memcpy(playerSettings().defaultInstrumentFile, text, length + 1);
    return 0;
}

// -p n, na, a.
int setPolyphony(const char *text) {
    PlayerSettings &s = playerSettings();
    // The letter flips the setting, so giving it twice restores it. "64a" flips it and sets the
    // limit to 64, while "a" alone leaves the limit as it is. Empty text parses as 0 and fails the
    // range check.
    if (strchr(text, 'a')) s.autoReducePolyphony = !s.autoReducePolyphony;
    if (*text != 'a') return setValueInRange(&s.voiceLimit, parseLeadingInt(text), 1, kMaxVoices, "Polyphony");
    return 0;
}

// -q max/fill.
void setAudioBuffer(const char *text) {
    PlayerSettings &s = playerSettings();
    const char *slash = strchr(text, '/');
    // "100/50" sets both values, "100" only the maximum and "/50" only the fill. The texts are
    // stored unparsed, so no number is checked here.
    if (!slash) {
        setSettingText(&s.audioBufferMax, text);
    } else if (slash == text) {
        setSettingText(&s.audioBufferFill, text + 1);
    } else {
        setSettingText(&s.audioBufferMax, std::string(text, static_cast<size_t>(slash - text)).c_str());
        setSettingText(&s.audioBufferFill, slash + 1);
    }
}

int setReleaseOverride(const char *text) {
    int32_t ms = parseLeadingInt(text);
    // Handled ahead of the range check, which would reject -1. A given 0 is replaced by 800
    // further down, so this branch is the only way this option stores 0.
    if (ms == -1) {
        playerSettings().releaseOverride = 0;
        return 0;
    }
    if (setValueInRange(&playerSettings().releaseOverride, ms, 0, 5000, "Modify Release")) return 1;
    if (playerSettings().releaseOverride == 0) playerSettings().releaseOverride = 800;
    return 0;
}

// -S n, nk, nm: a suffix allows fractions.
void setCacheSize(const char *text) {
    size_t length = strlen(text);
    // Only the last character selects the scale: "1.5k" becomes 1.5 * 1024 = 1536 bytes. Without a
    // suffix the text is read as a whole number, so "1.5" gives 1.
    char last = length ? text[length - 1] : '\0';
    double scale = 0;
    if (last == 'k' || last == 'K') scale = 1024.0;
    if (last == 'm' || last == 'M') scale = 1048576.0;
    if (scale == 0) {
        playerSettings().cacheSize = parseLeadingInt(text);
        return;
    }
    double bytes = leadingReal(text) * scale;
    // Kept within the 32-bit range so the conversion is defined for any text.
    if (!(bytes < 2147483647.0)) bytes = bytes > 0 ? 2147483647.0 : 0.0;
    // A NaN has already become 0 in the step above, because every ordered comparison with it is
    // false. Only large negative values are left to bound here.
    if (bytes < -2147483648.0) bytes = -2147483648.0;
    playerSettings().cacheSize = static_cast<int32_t>(bytes);
}

// -s f: below 100 the value is in kilohertz.
int setOutputRate(const char *text) {
    double rate = leadingReal(text);
    // "44.1" becomes 44100 while "48000" stays as it is. Negative input is scaled too, but still
    // fails the lower limit of 4000.
    if (rate < 100) rate *= 1000;
    // Whatever the text, the conversion stays defined; out-of-range values fail the check below.
    if (!(rate > -2147483648.0 && rate < 2147483647.0)) rate = -1;
    return setValueInRange(&playerSettings().outputRate, static_cast<long>(rate), 4000, 65000, "Resampling frequency");
}

int setModuleTempo(const char *text) {
    // Checked in a local first, so a rejected value leaves the factor alone. The lower limit of 10
    // also rules out a division by zero. The factor is the inverse of the percentage: 200 gives
    // 0.5 and 50 gives 2.0.
    int32_t percent = 0;
    if (setValueInRange(&percent, parseLeadingInt(text), 10, 400, "Tempo adjust")) return 1;
    playerSettings().moduleTempoFactor = 100.0 / percent;
    return 0;
}

int rejectWindowsModes(const char *text) {
    int errors = 0;
    for (const char *p = text; *p; p++) {
        if (*p == 'r' || *p == 'R')
            ctlMessage(MSG_ERROR, LV_NORMAL, "-w%c option is not supported", *p);
        else
            ctlMessage(MSG_ERROR, LV_NORMAL, "-w: Illegal mode `%c'", *p);
        errors++;
    }
    return errors;
}

// -x: \0 \\ \a \b \f \n \r \t \v; a backslash before any other character
// yields that character. A decoded \0 ends the text.
std::string decodeEscapes(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (*p != '\\' || p[1] == '\0') {
            out += *p;
            continue;
        }
        // Advancing here consumes the escaped character, so after a double backslash a following n
        // is a plain letter and does not become a line end.
        char c = *++p;
        switch (c) {
        case '0': return out;
        case 'a': c = '\a'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'v': c = '\v'; break;
        default: break;
        }
        out += c;
    }
    return out;
}

// -Z: up to 128 whole numbers separated by commas, blanks or line ends; a
// line with a '#' anywhere in it is skipped.
int loadFrequencyTable(const char *fileName) {
    FILE *f = fopen(fileName, "r");
    if (!f) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't read %s %s\n", fileName, strerror(errno));
        return 1;
    }
    PlayerSettings &s = playerSettings();
    int count = 0;
    std::string line;
    bool atEnd = false;
    while (count < 128 && !atEnd) {
        line.clear();
        int c;
        while ((c = getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
        // Must be set before the '#' test, whose continue goes straight to the loop condition. A
        // last line without a line end is still parsed, because the flag is only looked at
        // afterwards.
        atEnd = c == EOF;
        if (line.find('#') != std::string::npos) continue;
        const char *p = line.c_str();
        while (count < 128) {
            // Runs of separators count as one, so "440, 450" gives two entries. A word without
            // leading digits still takes an entry, with the value 0.
            p += strspn(p, ", \t\r");
            if (!*p) break;
            s.freqTable[count++] = parseLeadingInt(p);
            p += strcspn(p, ", \t\r");
        }
    }
    bool failed = ferror(f) != 0;
    // Saved before fclose, which may change errno; the stream's error flag has to be read before
    // closing as well.
    int err = errno;
    fclose(f);
    if (failed) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't read %s %s\n", fileName, strerror(err));
        return 1;
    }
    if (count > 0) s.freqTableFromFile = true;
    return 0;
}

}  // namespace

// Zero is excluded because strchr would find the string's terminator, and ':' because it is a
// marker in the list. Reading at[1] stays in bounds, since after the last letter it is the
// terminator.
int optionArgumentKind(int letter) {
    if (letter <= 0 || letter == ':' || letter > 0x7F) return -1;
    const char *at = strchr(kOptionString, letter);
    if (!at) return -1;
    return at[1] == ':' ? 1 : 0;
}

int32_t parseLeadingInt(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p))) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        // Bounding at every digit keeps the product from overflowing however long the text is. The
        // bound is one above INT32_MAX so that -2147483648 can still be reached; a positive value
        // is cut to 2147483647 below.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// The value arrives as long and is narrowed only after the check, so the limits must themselves
// fit in 32 bits. On failure the target keeps its old value.
int setValueInRange(int32_t *target, long value, long lower, long upper, const char *name) {
    if (value < lower || value > upper) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s must be between %ld and %ld", name, lower, upper);
        return 1;
    }
    *target = static_cast<int32_t>(value);
    return 0;
}

int editChannelSet(uint32_t *set, long n, const char *name) {
    if (n == 0) {
        *set = 0;
    } else if (n >= 1 && n <= kChannelCount) {
        *set |= channelBit(static_cast<int>(n));
    } else if (n <= -1 && n >= -kChannelCount) {
        *set &= ~channelBit(static_cast<int>(-n));
    } else {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s must be between 1 and %d, or between -1 and -%d, or 0\r\n", name,
                   kChannelCount, kChannelCount);
        return 1;
    }
    return 0;
}

// Each call returns one letter and keeps its place in `s`. For "-aA 50" the first call returns 'a'
// with bundlePos 2; the second returns 'A' with argument "50" and moves nextIndex on by two.
int scanNextOption(OptionScanner &s, int argc, char **argv, const char *optionString) {
    s.argument = nullptr;
    if (s.bundlePos == 0) {
        if (s.nextIndex >= argc || !argv[s.nextIndex]) return -1;
        const char *arg = argv[s.nextIndex];
        // A lone "-" is a file name (standard input), not an option.
        if (arg[0] != '-' || arg[1] == '\0') return -1;
        if (strcmp(arg, "--") == 0) {
            s.nextIndex++;
            return -1;
        }
        s.bundlePos = 1;
    }
    const char *arg = argv[s.nextIndex];
    int letter = static_cast<unsigned char>(arg[s.bundlePos++]);
    bool bundleEnds = arg[s.bundlePos] == '\0';
    // ':' is in the option string only as a marker, so it must not be looked up as a letter.
    const char *optionEntry = letter != ':' ? strchr(optionString, letter) : nullptr;
    auto nextArgument = [&s] {
        s.nextIndex++;
        s.bundlePos = 0;
    };
    if (!optionEntry) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: illegal option -- %c", playerSettings().programName, letter);
        if (bundleEnds) nextArgument();
        return '?';
    }
    if (optionEntry[1] != ':') {
        if (bundleEnds) nextArgument();
        return letter;
    }
    // Whatever follows the letter is its argument, even if it spells options: "-pa" passes "a" to
    // -p. Otherwise the next argument is taken even when it starts with '-', which lets "-Q -3"
    // work. The pointer refers into argv and is not a copy.
    if (!bundleEnds) {
        s.argument = arg + s.bundlePos;
    } else if (s.nextIndex + 1 < argc && argv[s.nextIndex + 1]) {
        s.argument = argv[++s.nextIndex];
    } else {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: option requires an argument -- %c", playerSettings().programName, letter);
        nextArgument();
        return '?';
    }
    nextArgument();
    return letter;
}

// A null argument becomes "", so the helpers below can dereference it without checking.
int setPlayerOption(int letter, const char *argument, int configDepth) {
    PlayerSettings &s = playerSettings();
    const char *arg = argument ? argument : "";
    switch (letter) {
    case '4':
        ctlMessage(MSG_ERROR, LV_NORMAL, "-4 option is not supported");
        return 1;
    case 'A':
        return setValueInRange(&s.amplification, parseLeadingInt(arg), 0, 800, "Amplification");
    case 'a':
        s.antialiasing = true;
        return 0;
    case 'B':
        return setBufferFragments(arg);
    case 'b':
        return obsolete("-b option is obsoleted.  Please use -EFdelay=b");
    case 'C':
        return setValueInRange(&s.controlRatioOption, parseLeadingInt(arg), 1, 255, "Control ratio");
    // kFromCommandLine is -1, so a -c on the command line reads its file at depth 0.
    case 'c':
        // One level below the configuration that gives it, so -c loops end
        // under the same nesting limit as "source".
        if (readConfigFile(arg, 0, configDepth + 1) != 0) return 1;
        startupState().configurationFound = true;
        return 0;
    case 'D':
        return setDrumChannelOption(arg);
    case 'd':
        ctlMessage(MSG_WARNING, LV_NOISY, "-d option is not supported");
        return 0;
    case 'E':
        return setSequencerModes(arg) != 0 ? 1 : 0;
    case 'e':
        s.raisePriority = true;
        return 0;
    case 'F':
        // -F, -f and -j flip their settings, so a second use undoes the first; -a, -e and -U only
        // switch on.
        s.fastPanning = !s.fastPanning;
        return 0;
    case 'f':
        s.fastDecay = !s.fastDecay;
        return 0;
    case 'g':
        return obsolete("-g option is not supported");
    case 'h':
        // The help ends the run, never the host process that loaded us.
        writeHelpText(stdout);
        startupState().helpRequested = true;
        return 0;
    case 'I':
        return setDefaultProgram(arg);
    case 'i':
        return selectInterface(arg);
    case 'j':
        s.loadWhilePlaying = !s.loadWhilePlaying;
        return 0;
    case 'k':
        s.reduceVoiceQueueMs = parseLeadingInt(arg);
        return 0;
    case 'L':
        addToPathList(arg);
        startupState().searchDirGiven = true;
        return 0;
    case 'M':
        setSettingText(&s.pcmFileName, arg);
        return 0;
    case 'm': {
        // A negative time is raised to 0 instead of being rejected.
        int32_t ms = parseLeadingInt(arg);
        s.minSustainDecayMs = ms < 0 ? 0 : ms;
        return 0;
    }
    case 'n':
        return obsolete("-n option is obsoleted.  Please use -EFns=<n>");
    case 'O':
        return selectOutputMode(arg);
    case 'o':
        setSettingText(&s.outputFileName, arg);
        return 0;
    case 'P':
        return setDefaultInstrumentFile(arg);
    case 'p':
        return setPolyphony(arg);
    case 'Q':
        return editChannelSet(&s.quietChannels, parseLeadingInt(arg), "Quiet channel");
    case 'q':
        setAudioBuffer(arg);
        return 0;
    case 'R':
        return setReleaseOverride(arg);
    case 'r':
        return obsolete("-r option is obsoleted.  Please use -EFreverb=1");
    case 'S':
        setCacheSize(arg);
        return 0;
    case 's':
        return setOutputRate(arg);
    case 'T':
        return setModuleTempo(arg);
    case 't':
        setSettingText(&s.outputTextCode, arg);
        return 0;
    case 'U':
        s.unloadAfterSong = true;
        return 0;
    case 'W':
        return selectWrdTracer(arg);
    case 'w':
        return rejectWindowsModes(arg) != 0 ? 1 : 0;
    case 'x':
        // The decoded text is only queued here, in the order the options were given.
        startupState().lateConfigTexts.push_back(decodeEscapes(arg));
        return 0;
    case 'Z':
        return loadFrequencyTable(arg);
    default:
        // '?' from the scanner (already reported) and any letter that is no option.
        return 1;
    }
}
