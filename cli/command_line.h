// Joining the program's arguments into the one command line the library splits.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace cli {

// An argument is quoted when it is empty or holds white space. The library's
// splitter keeps no double quote inside a quoted argument, and drops a
// leading one from a bare argument, so such arguments cannot be passed:
// they are reported in *bad and the result is false.
inline bool joinArguments(const std::vector<std::string> &args, std::string *line, std::string *bad) {
    line->clear();
    for (const std::string &a : args) {
        bool blank = a.empty();
        bool quote = false;
        for (char c : a) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') blank = true;
            if (c == '"') quote = true;
        }
        if ((blank && quote) || (!a.empty() && a[0] == '"')) {
            *bad = a;
            return false;
        }
        if (!line->empty()) *line += ' ';
        if (blank)
            *line += '"' + a + '"';
        else
            *line += a;
    }
    return true;
}

// Walks the options as the player reads them: letters followed by ':' in its
// option string take an argument, given in the same word or the next one; the
// first name ends the options. `seen(letter, argument)` gets each option.
// Returns the index of the first name (args.size() when there is none).
template <class F> size_t forEachOption(const std::vector<std::string> &args, F seen) {
    static const char kOptionString[] = "4A:aB:b:C:c:D:d:E:eFfg:hI:i:jk:L:M:m:n:O:o:P:p:Q:q:R:rS:s:t:T:UW:w:x:Z:";
    for (size_t i = 1; i < args.size(); i++) {
        const std::string &a = args[i];
        if (a.size() < 2 || a[0] != '-') return i;
        if (a == "--") return i + 1;
        for (size_t j = 1; j < a.size(); j++) {
            const char *optionEntry = nullptr;
            for (const char *p = kOptionString; *p; p++)
                if (*p == a[j] && *p != ':') optionEntry = p;
            if (!optionEntry || optionEntry[1] != ':') {
                seen(a[j], std::string());
                continue;
            }
            std::string value = j + 1 < a.size() ? a.substr(j + 1) : (i + 1 < args.size() ? args[++i] : "");
            seen(a[j], value);
            break;
        }
    }
    return args.size();
}

// True when the options send the sound to standard output ("-o -"): the
// program's own texts must then stay off it.
inline bool soundGoesToStdout(const std::vector<std::string> &args) {
    bool toStdout = false;
    forEachOption(args, [&](char letter, const std::string &value) {
        if (letter == 'o') toStdout = value == "-";
    });
    return toStdout;
}

// The output mode the options choose (-O's letter, else KESTRUNE_OUTPUT_ID's
// first), or 0 for the library's default, the sound device.
inline char outputModeLetter(const std::vector<std::string> &args) {
    char letter = 0;
    forEachOption(args, [&](char option, const std::string &value) {
        if (option == 'O' && !value.empty()) letter = value[0];
    });
    if (!letter)
        if (const char *id = getenv("KESTRUNE_OUTPUT_ID")) letter = id[0];
    return letter;
}

// True when the options choose the output text code (-t).
inline bool textCodeGiven(const std::vector<std::string> &args) {
    bool given = false;
    forEachOption(args, [&](char letter, const std::string &) {
        if (letter == 't') given = true;
    });
    return given;
}

// The command's own long options, which the player never sees.
struct CommandOptions {
    int jobs = 0;         // --jobs [N]: convert in N worker processes (0: one run, as usual)
    bool worker = false;  // one of those workers, reporting to the command that started it
};

inline bool allDigits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Takes the command's long options out of args, wherever they stand. "--jobs"
// alone means one worker per processor (`processors`). False, with *error set,
// for a long option the command does not know or a count it cannot use.
inline bool takeCommandOptions(std::vector<std::string> *args, int processors, CommandOptions *o, std::string *error) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < args->size(); i++) {
        const std::string &a = (*args)[i];
        if (i == 0 || a.size() < 3 || a.compare(0, 2, "--") != 0) {
            kept.push_back(a);
            continue;
        }
        if (a == "--worker") {
            o->worker = true;
        } else if (a == "--jobs" || a.compare(0, 7, "--jobs=") == 0) {
            std::string n = a.size() > 7 ? a.substr(7) : "";
            if (n.empty() && a == "--jobs" && i + 1 < args->size() && allDigits((*args)[i + 1])) n = (*args)[++i];
            if (n.empty()) {
                o->jobs = processors;
            } else if (!allDigits(n) || n.size() > 4 || std::stoi(n) < 1) {
                *error = "--jobs needs a number of workers from 1 up, not '" + n + "'";
                return false;
            } else {
                o->jobs = std::stoi(n);
            }
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    *args = kept;
    return true;
}

}  // namespace cli
