// The kestrune command: plays or converts songs through the library's public
// API, shows what the library reports in a form a person wants to read, and
// steers a playing song from the keyboard.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "defaults.h"
#include "jobs.h"
#include "kestrune.h"
#include "process.h"
#include "terminal.h"

namespace {

// What the user asked for, read from the arguments the library will scan too.
struct Wishes {
    bool traceGiven = false;    // an -i option with 't' (the library toggles tracing itself)
    bool verboseGiven = false;  // an -i option with 'v'
    bool quietGiven = false;    // an -i option with 'q'
    bool screenTracer = false;  // -Wt or -Ww: a WRD tracer draws on the terminal
    bool help = false;          // -h
};

Wishes readWishes(const std::vector<std::string> &args) {
    Wishes w;
    cli::forEachOption(args, [&](char letter, const std::string &value) {
        if (letter == 'W' && !value.empty()) w.screenTracer = value[0] == 't' || value[0] == 'w';
        if (letter == 'h') w.help = true;
        // -i takes the interface letter, then its option letters.
        if (letter != 'i' || value.size() < 2) return;
        const std::string mods = value.substr(1);
        w.traceGiven |= mods.find('t') != std::string::npos;
        w.verboseGiven |= mods.find('v') != std::string::npos;
        w.quietGiven |= mods.find('q') != std::string::npos;
    });
    return w;
}

std::string clock(int seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
    return buf;
}

// The engine's reports at the end of a song (the playing time, the notes cut
// and lost, the memory blocks left free): detail for -iv.
bool isEndOfSongReport(const char *text) {
    static const char *const kPrefixes[] = {"Playing time: ", "Notes cut: ", "Notes lost totally: "};
    for (const char *p : kPrefixes)
        if (strncmp(text, p, strlen(p)) == 0) return true;
    return strstr(text, " memory blocks are free") != nullptr;
}

// "×" where the terminal shows UTF-8, else "x".
const char *timesSign() {
#ifndef _WIN32
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *v = getenv(name);
        if (!v || !*v) continue;
        return strstr(v, "UTF-8") || strstr(v, "utf-8") || strstr(v, "UTF8") || strstr(v, "utf8") ? "\xC3\x97" : "x";
    }
#endif
    return "x";
}

struct Display {
    cli::Lock lock;
    bool terminal = false;  // standard error is a terminal: live progress line
    bool showProgress = false;
    bool converting = false;  // the sound goes to a file: show the part done and the speed
    double songStart = -1;     // when the current song's rendering started (nowSeconds)
    double lastShown = 0;
    bool showInfo = true;
    bool verboseWarnings = false;  // -iv: warnings of the verbose level too
    bool lineOpen = false;  // a progress line waits to be overwritten
    std::string lyricLine;
    int total = -1;
    int current = 0;
    int voices = 0;
    bool paused = false;
    int amplification = -1;  // percent, once the player reported it
    int key = 0;             // semitones asked for with the keys
    int tempo = 0;           // steps asked for with the keys
    int files = 0;
    int failures = 0;
    std::string fileName;
    // Song texts, lyrics and listings: standard output, unless the sound goes there.
    FILE *textStream = stdout;

    void closeLine() {
        if (lineOpen) {
            fputs("\r\033[K", stderr);
            lineOpen = false;
        }
    }
    // While converting: the part done and how many times faster than real
    // time ("  42 %  310× real time"), at most ten times a second.
    // `ended`: the song's end, where the last whole second has no time
    // message of its own.
    std::string conversionText(bool ended = false) {
        std::string text = "  ";
        int done = current;
        if (ended && total > 0 && current >= total - 1) done = total;
        if (total > 0) {
            int percent = static_cast<int>(100.0 * done / total);
            text += std::to_string(percent > 100 ? 100 : percent) + " %";
        } else {
            text += clock(done);
        }
        const double elapsed = songStart >= 0 ? cli::nowSeconds() - songStart : 0;
        if (elapsed > 0.001 && done > 0) {
            char speed[48];
            snprintf(speed, sizeof speed, "  %.0f%s real time", done / elapsed, timesSign());
            text += speed;
        }
        if (paused) text += "  [paused]";
        return text;
    }
    void progress() {
        if (!showProgress) return;
        if (converting) {
            if (terminal) {
                const double now = cli::nowSeconds();
                if (now - lastShown < 0.1 && lineOpen) return;
                lastShown = now;
                fprintf(stderr, "\r\033[K%s", conversionText().c_str());
                lineOpen = true;
            } else if (current % 10 == 0) {
                fprintf(stderr, "%s\n", conversionText().c_str());
            }
            fflush(stderr);
            return;
        }
        std::string text = "  " + clock(current);
        if (total >= 0) text += " / " + clock(total);
        text += "  voices " + std::to_string(voices);
        if (amplification >= 0) text += "  vol " + std::to_string(amplification) + "%";
        if (key) text += std::string("  key ") + (key > 0 ? "+" : "") + std::to_string(key);
        if (tempo) text += std::string("  tempo ") + (tempo > 0 ? "+" : "") + std::to_string(tempo);
        if (paused) text += "  [paused]";
        if (terminal) {
            fprintf(stderr, "\r\033[K%s", text.c_str());
            lineOpen = true;
        } else if (current % 10 == 0) {
            fprintf(stderr, "%s\n", text.c_str());
        }
        fflush(stderr);
    }
    void flushLyrics() {
        if (lyricLine.empty()) return;
        closeLine();
        fprintf(textStream, "%s\n", lyricLine.c_str());
        fflush(textStream);
        lyricLine.clear();
    }
    void lyric(const char *text) {
        for (const char *p = text; *p; p++) {
            if (*p == '\r' || *p == '\n') {
                flushLyrics();
                continue;
            }
            lyricLine += *p;
        }
        // Karaoke syllables arrive without line marks: wrap like a page.
        if (lyricLine.size() > 64) {
            size_t cut = lyricLine.rfind(' ');
            std::string rest = cut != std::string::npos && cut > 0 ? lyricLine.substr(cut + 1) : "";
            if (cut != std::string::npos && cut > 0) lyricLine.resize(cut);
            flushLyrics();
            lyricLine = rest;
        }
    }
};

Display gDisplay;
// News of a song's end for the main thread, which waits for the player.
cli::Wake gPlayerNews;
std::atomic<bool> gSongEnded{false};

void KESTRUNE_CALL onLog(int32_t kind, int32_t level, const char *text) {
    cli::Guard g(gDisplay.lock);
    // Quiet: what the reader tells about a song (its sequence name, texts)
    // waits for a person or a request; errors are always shown, and warnings
    // unless the player files them as detail (a bank a song names that the
    // configuration lacks, say), which waits for -iv.
    const bool problem = kind == KESTRUNE_LOG_WARNING || kind == KESTRUNE_LOG_ERROR || kind == KESTRUNE_LOG_FATAL;
    if (!problem && level >= KESTRUNE_LEVEL_VERBOSE && !gDisplay.showInfo) return;
    if (kind == KESTRUNE_LOG_WARNING && level >= KESTRUNE_LEVEL_VERBOSE && !gDisplay.verboseWarnings) return;
    if (kind == KESTRUNE_LOG_INFO && level >= KESTRUNE_LEVEL_VERBOSE && !gDisplay.verboseWarnings &&
        isEndOfSongReport(text))
        return;
    gDisplay.closeLine();
    // Song texts and listings are the program's output; everything else is a report.
    FILE *to = kind == KESTRUNE_LOG_TEXT ? gDisplay.textStream : stderr;
    size_t n = strlen(text);
#ifdef _WIN32
    // These streams write a line feed as "\r\n": a text that ends in "\r\n"
    // (the -D range error) gives its line feed alone, so it ends once.
    if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n') {
        fwrite(text, 1, n - 2, to);
        fputc('\n', to);
        fflush(to);
        return;
    }
#endif
    fputs(text, to);
    if (n == 0 || text[n - 1] != '\n') fputc('\n', to);
    fflush(to);
}

void KESTRUNE_CALL onMessage(int32_t number, const char *text) {
    cli::Guard g(gDisplay.lock);
    Display &d = gDisplay;
    switch (number) {
    case KESTRUNE_MSG_FILE_NAME:
        // Each song starts at its own key and tempo.
        d.fileName = text;
        gSongEnded.store(false, std::memory_order_release);
        d.total = -1;
        d.current = 0;
        d.songStart = cli::nowSeconds();
        d.paused = false;
        d.key = 0;
        d.tempo = 0;
        break;
    case KESTRUNE_MSG_LOAD_RESULT:
        if (strcmp(text, "-1") == 0) {
            d.failures++;
        } else if (strcmp(text, "0") == 0) {
            d.files++;
        }
        break;
    case KESTRUNE_MSG_TOTAL_TIME:
        // Sent when the instruments are loaded and rendering begins.
        d.total = atoi(text);
        d.songStart = cli::nowSeconds();
        if (d.showInfo) {
            d.closeLine();
            fprintf(stderr, "  length %s\n", clock(d.total).c_str());
        }
        break;
    case KESTRUNE_MSG_CURRENT_TIME:
        d.current = atoi(text);
        d.progress();
        break;
    case KESTRUNE_MSG_VOICES:
        d.voices = atoi(text);
        break;
    case KESTRUNE_MSG_LYRIC:
        if (d.showInfo) d.lyric(text);
        break;
    case KESTRUNE_MSG_PAUSE: {
        // "paused:seconds": the place where the song stands.
        d.paused = text[0] == '1';
        const char *colon = strchr(text, ':');
        if (colon) d.current = atoi(colon + 1);
        d.progress();
        break;
    }
    case KESTRUNE_MSG_AMPLIFICATION:
        d.amplification = atoi(text);
        d.progress();
        break;
    case KESTRUNE_MSG_PLAY_END:
        d.flushLyrics();
        if (d.showProgress && d.converting && d.terminal) {
            // Where the conversion ended, and its speed over the whole song.
            fprintf(stderr, "\r\033[K%s", d.conversionText(true).c_str());
            d.lineOpen = true;
        }
        if (d.showProgress && d.lineOpen) {
            fputc('\n', stderr);
            d.lineOpen = false;
        }
        gSongEnded.store(true, std::memory_order_release);
        gPlayerNews.signal();
        break;
    default:
        break;
    }
}

// What the command adds to the player's help text.
const char kCommandHelp[] =
    "\n"
    "The kestrune command:\n"
    "  --jobs [N]  convert the songs in N worker processes (default: one per processor)\n"
    "  WAV, raw, FLAC and Ogg Vorbis files are written at 44100 Hz unless -s or a\n"
    "  configuration (opt -s) sets the rate (the library's own rate for WAV and raw\n"
    "  is 32000 Hz); Sun audio keeps 8000 Hz, AIFF and the sound device their own.\n"
    "  In a terminal, a conversion shows the part done and its speed.\n";

// The player's help lines end in "\r\n"; these end the same way on every
// build (a Windows text stream makes "\r\n" of a line feed itself).
void writeCommandHelp() {
    for (const char *p = kCommandHelp; *p; p++) {
#ifndef _WIN32
        if (*p == '\n') fputc('\r', stdout);
#endif
        fputc(*p, stdout);
    }
    fflush(stdout);
}

const char kKeyHelp[] =
    "keys: space pause, q quit, n next, b previous, <-/-> seek 5 s, +/- volume, k/K key down/up, "
    "[/] tempo, h help";

void handleKey(int key) {
    switch (key) {
    case ' ':
        kestruneControl(KESTRUNE_CMD_PAUSE_TOGGLE, 0);
        break;
    case 'q':
    case 'Q':
        kestruneControl(KESTRUNE_CMD_QUIT, 0);
        break;
    case 'n':
        kestruneControl(KESTRUNE_CMD_NEXT, 0);
        break;
    case 'b':
        kestruneControl(KESTRUNE_CMD_PREVIOUS, 0);
        break;
    case cli::kKeyRight:
    case 'f':
        kestruneControl(KESTRUNE_CMD_SEEK_AHEAD, 5);
        break;
    case cli::kKeyLeft:
    case 'r':
        kestruneControl(KESTRUNE_CMD_SEEK_BACK, 5);
        break;
    case '+':
    case '=':
    case cli::kKeyUp:
        kestruneControl(KESTRUNE_CMD_VOLUME_DELTA, 10);
        break;
    case '-':
    case cli::kKeyDown:
        kestruneControl(KESTRUNE_CMD_VOLUME_DELTA, -10);
        break;
    case 'K':
    case 'k':
    case ']':
    case '[': {
        // No message reports key and tempo: the command keeps count itself,
        // within the ranges the player keeps them in.
        const bool up = key == 'K' || key == ']';
        if (key == 'K' || key == 'k')
            kestruneControl(up ? KESTRUNE_CMD_KEY_RAISE : KESTRUNE_CMD_KEY_LOWER, 1);
        else
            kestruneControl(up ? KESTRUNE_CMD_TEMPO_FASTER : KESTRUNE_CMD_TEMPO_SLOWER, 1);
        cli::Guard g(gDisplay.lock);
        int &count = (key == 'K' || key == 'k') ? gDisplay.key : gDisplay.tempo;
        const int limit = (key == 'K' || key == 'k') ? 64 : 48;
        count += up ? 1 : -1;
        if (count > limit) count = limit;
        if (count < -limit) count = -limit;
        gDisplay.progress();
        break;
    }
    case 'h':
    case '?': {
        cli::Guard g(gDisplay.lock);
        gDisplay.closeLine();
        fprintf(stderr, "%s\n", kKeyHelp);
        break;
    }
    default:
        break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    cli::CommandOptions command;
    std::string error;
    if (!cli::takeCommandOptions(&args, cli::processorCount(), &command, &error)) {
        fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
    }
    if (command.worker) return cli::runWorker(args);
    if (command.jobs > 0) return cli::runJobs(args, command.jobs);
    cli::applyCommandDefaults();
    Wishes wishes = readWishes(args);
    gDisplay.terminal = cli::stderrIsTerminal();
    const char mode = cli::outputModeLetter(args);
    gDisplay.converting = mode != 0 && mode != 'd';
    if (cli::soundGoesToStdout(args)) gDisplay.textStream = stderr;
    // Reports beyond errors and warnings go to a terminal, or to wherever the
    // user sends them when asking for them with -i options.
    gDisplay.showInfo = !wishes.quietGiven && (gDisplay.terminal || wishes.verboseGiven || wishes.traceGiven);
    gDisplay.verboseWarnings = wishes.verboseGiven;
    // The time messages need tracing on: ask for it when the user did not
    // (toggling it a second time would turn it off) and a person is watching.
    bool addTrace = !wishes.traceGiven && gDisplay.terminal && argc > 1;
    // A WRD tracer that draws on the terminal owns it: no progress line there.
    gDisplay.showProgress = !wishes.quietGiven && !wishes.screenTracer && (wishes.traceGiven || addTrace);
    if (addTrace) args.insert(args.begin() + 1, "-iDt");
    // Song texts in the code the user's locale shows (UTF-8 on a modern
    // terminal), unless the user chose one; a -t of the user's comes later.
    if (argc > 1 && !cli::textCodeGiven(args)) args.insert(args.begin() + 1, "-tauto");

    std::string line, bad;
    if (!cli::joinArguments(args, &line, &bad)) {
        fprintf(stderr,
                "%s: cannot pass the argument '%s' (double quotes are allowed only inside an argument without "
                "blanks)\n",
                argv[0], bad.c_str());
        return 2;
    }
    kestruneSetOnLog(onLog);
    kestruneSetOnMessage(onMessage);
    int32_t started = kestrunePlay(line.c_str());
    if (started != KESTRUNE_PLAY_STARTED) {
        fprintf(stderr, "%s: the player could not start (%d)\n", argv[0], static_cast<int>(started));
        return 2;
    }
    bool keys = cli::stdinIsTerminal() && cli::startKeys();
    if (keys) {
        while (kestrunePlaying() != 0) {
            int k = cli::readKey(gSongEnded.load(std::memory_order_acquire) ? 1 : 50);
            if (k >= 0) handleKey(k);
        }
    } else {
        cli::waitForPlayer(gPlayerNews, gSongEnded);
    }
    if (keys) cli::restoreKeys();
    kestruneSetOnMessage(nullptr);
    kestruneSetOnLog(nullptr);
    {
        cli::Guard g(gDisplay.lock);
        gDisplay.flushLyrics();
        gDisplay.closeLine();
        if (gDisplay.showInfo && gDisplay.files + gDisplay.failures > 1)
            fprintf(stderr, "%d file%s played, %d failed\n", gDisplay.files, gDisplay.files == 1 ? "" : "s",
                    gDisplay.failures);
    }
    if (wishes.help) writeCommandHelp();
    // A signal stops the run, not the process: say so, and end as a shell
    // expects of a program a signal stopped.
    if (const int sig = kestruneGetStopSignal()) {
        fprintf(stderr, "%s: stopped by %s\n", argv[0], cli::signalName(sig));
        return 128 + sig;
    }
    int32_t result = kestruneGetResult();
    if (result != 0) return result;
    return gDisplay.failures ? 1 : 0;
}
