// The keywords of the configuration language, checked in a fixed order, and
// the numeric form that assigns a patch to the current bank.
#include <cstdlib>
#include <cstring>

#include "stream/file_search.h"
#include "host/config.h"
#include "host/config_internal.h"
#include "common/message.h"
#include "host/options.h"
#include "core/settings.h"
#include "instruments/alt_assign.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "instruments/soundfont_registry.h"

namespace {

// Turns the words of one configuration line into changes to the banks, maps, options, soundfont
// list and search path. dispatchConfigLine compares the first word with the keywords and calls one
// handler, passing the whole word list, so w[0] is the keyword and n counts it too. A "bank n" or
// "drumset n" line leaves its bank in the reader, and the bare numeric lines, comm, timeout,
// undef, altassign and the copy keywords act on that bank, so they must come after it. Handlers
// report bad input as counted errors and return nothing; doSource alone passes back a result,
// which stops nested reads.
bool in0to127(int v) { return v >= 0 && v <= 127; }

// The slot p of the current bank for "comm", "timeout" and "undef"; null
// after reporting why there is none.
ToneBankEntry *currentSlot(ConfigReader &r, int p, const char *keyword) {
    if (!r.bank) {
        configError(r, "Must specify tone bank or drum set before assignment");
        return nullptr;
    }
    if (!in0to127(p)) {
        configError(r, "extension %s must be between 0 and 127", keyword);
        return nullptr;
    }
    return &r.bank->slots[p];
}

void doComm(ConfigReader &r, char **w, int n) {
    if (n != 3) {
        configError(r, "syntax error");
        return;
    }
    if (ToneBankEntry *e = currentSlot(r, parseLeadingInt(w[1]), "comm")) setEntryLabel(e, w[2]);
}

void doTimeout(ConfigReader &r, char **w, int n) {
    if (n != 3) {
        configError(r, "syntax error");
        return;
    }
    if (ToneBankEntry *e = currentSlot(r, parseLeadingInt(w[1]), "timeout")) {
        // Seconds in a byte: longer times are held at the longest that fits.
        int s = parseLeadingInt(w[2]);
        // The field is a signed byte, so the clamp comes before the cast: 300 is stored as 127 and
        // -5 as 0, where a bare cast would turn 300 into 44.
        e->loopLimit = static_cast<int8_t>(s < 0 ? 0 : s > 127 ? 127 : s);
    }
}

// Lays another bank over the current one: filled source slots replace their counterparts, and
// slots empty in the source leave the current bank's entries as they are. The source number is
// taken as written, without the program base, for drum sets too.
void doCopy(ConfigReader &r, char **w, int n, bool fromDrums, const char *keyword) {
    if (n < 2) {
        configError(r, "No %s number given", keyword);
        return;
    }
    int from = parseLeadingInt(w[1]);
    if (!in0to127(from)) {
        configError(r, "extension %s must be between 0 and 127", keyword);
        return;
    }
    if (!r.bank) {
        configError(r, "Must specify tone bank or drum set before assignment");
        return;
    }
    ToneBank *src = findBank(fromDrums, from);
    // A source bank that does not exist, or that is the current bank itself, is no error: the line
    // simply does nothing.
    if (!src || src == r.bank) return;
    for (int i = 0; i < kSlotCount; i++)
        if (src->slots[i].fileName) copyToneBankEntry(&r.bank->slots[i], &src->slots[i]);
}

// Empties a slot by dropping its file name and label; the slot's other fields, such as the loop
// limit set by "timeout", keep their values. A null file name is also what makes doCopy pass over
// the slot.
void doUndef(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No undef number given");
        return;
    }
    int p = parseLeadingInt(w[1]);
    if (!in0to127(p)) {
        configError(r, "extension undef must be between 0 and 127");
        return;
    }
    if (!r.bank) {
        configError(r, "Must specify tone bank or drum set before assignment");
        return;
    }
    ToneBankEntry *e = &r.bank->slots[p];
    free(e->fileName);
    free(e->label);
    // Both pointers must be cleared after the free: a second "undef" of the same slot then frees
    // null, which does nothing, instead of freeing the old memory twice.
    e->fileName = nullptr;
    e->label = nullptr;
}

void doAltAssign(ConfigReader &r, char **w, int n) {
    if (!r.bank) {
        configError(r, "Must specify tone bank or drum set before altassign");
        return;
    }
    if (n < 2) {
        configError(r, "No alternate assignment");
        return;
    }
    if (!r.bankIsDrum) {
        configWarning(r, LV_NORMAL, "Warning: Not a drumset altassign (ignored)");
        return;
    }
    // The existing groups go in and the result takes their place, so the bank must hold the
    // returned pointer from here on.
    r.bank->exclusiveGroups = parseAltAssign(r.bank->exclusiveGroups, w + 1, n - 1);
}

// Runs a command line option from inside a file. The reader's depth goes along with it, since an
// option can itself read a configuration and has to count towards the same nesting limit.
void doOpt(ConfigReader &r, char **w, int n) {
    if (n != 2 && n != 3) {
        configError(r, "Syntax error");
        return;
    }
    const char *word = w[1];
    if (*word == '-') word++;
    int letter = static_cast<unsigned char>(*word);
    int kind = optionArgumentKind(letter);
    if (kind < 0) {
        configError(r, "Invalid command line option");
        return;
    }
    const char *arg = "";
    // An option that takes an argument accepts it as the next word or joined to the letter: for
    // such a letter x, "opt -x50" and "opt x 50" both give "50", and a lone "opt x" gives an empty
    // string. For other kinds the argument stays empty and a third word is ignored.
    if (kind == 1) arg = n == 3 ? w[2] : word + 1;
    int rejected = setPlayerOption(letter, arg, r.depth);
    // A positive result is added as a number of errors, a negative one counts as a single error.
    if (rejected) r.errors += rejected > 0 ? rejected : 1;
}

void doSoundFont(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No soundfont file given");
        return;
    }
    // -1 stands for "not given" and is passed on as such to addSoundFont.
    int order = -1, cutoff = -1, reso = -1, amp = -1;
    for (int i = 2; i < n; i++) {
        const char *word = w[i];
        // "remove" takes effect as soon as it is met, and options read before it on the line are
        // dropped.
        if (strcmp(word, "remove") == 0) {
            removeSoundFont(w[1]);
            return;
        }
        const char *eq = strchr(word, '=');
        if (!eq) {
            configError(r, "bad patch option %s", word);
            break;
        }
        size_t len = static_cast<size_t>(eq - word);
        const char *v = eq + 1;
        int *target = nullptr;
        const char *name = nullptr;
        // The length is compared as well as the letters because the name ends at '=' and not at a
        // null; without it "orders=1" would pass as "order".
        if (len == 5 && memcmp(word, "order", 5) == 0) {
            target = &order;
            name = "order";
        } else if (len == 6 && memcmp(word, "cutoff", 6) == 0) {
            target = &cutoff;
            name = "cutoff";
        } else if (len == 4 && memcmp(word, "reso", 4) == 0) {
            target = &reso;
            name = "reso";
        } else if (len == 3 && memcmp(word, "amp", 3) == 0) {
            amp = parseLeadingInt(v);
            continue;
        } else {
            // An unknown name with a value is skipped without a message, while a word with no '='
            // is an error.
            continue;
        }
        if (!startsWithDigit(v)) {
            configError(r, "%s must be a digit", name);
            break;
        }
        *target = parseLeadingInt(v);
    }
    // Also reached after a bad option, with the values read up to there: "order=1 cutoff=x reso=0"
    // counts an error and adds the font with order 1 and cutoff and reso still -1.
    addSoundFont(w[1], order, cutoff, reso, amp);
}

void doFont(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "no font command");
        return;
    }
    if (strcmp(w[1], "exclude") == 0) {
        if (n < 3) {
            configError(r, "No bank/preset/key is given");
            return;
        }
        int bank = parseLeadingInt(w[2]);
        // Presets count from the program base, bank and key do not: with a base of 1, "font
        // exclude 0 5" means bank 0, preset 4, and -1 for the key left out.
        int preset = n > 3 ? numberLessBase(w[3]) : -1;
        int key = n > 4 ? parseLeadingInt(w[4]) : -1;
        if (excludeFontPreset(bank, preset, key)) configError(r, "No soundfont is given");
    } else if (strcmp(w[1], "order") == 0) {
        if (n < 4) {
            configError(r, "No order/bank is given");
            return;
        }
        // Here the order comes first and the bank second, so each later word sits one place
        // further on than in "exclude".
        int order = parseLeadingInt(w[2]);
        int bank = parseLeadingInt(w[3]);
        int preset = n > 4 ? numberLessBase(w[4]) : -1;
        int key = n > 5 ? parseLeadingInt(w[5]) : -1;
        if (setFontPresetOrder(bank, preset, key, order)) configError(r, "No soundfont is given");
    }
}

void doProgbase(ConfigReader &r, char **w, int n) {
    if (n < 2 || !startsWithDigit(w[1])) {
        configError(r, "syntax error");
        return;
    }
    // The base is kept outside the reader, so it also holds in files read after this one. Numbers
    // already converted keep their slots; only later lines count from the new base.
    programBase() = clampProgramBase(parseLeadingInt(w[1]));
}

void doMap(ConfigReader &r, char **w, int n) {
    if (n != 6) {
        configError(r, "syntax error");
        return;
    }
    int map = mapIdFromName(w[1]);
    if (!map) {
        configError(r, "Invalid map name: %s", w[1]);
        return;
    }
    // Drum maps name drum sets first, tone maps name programs second: those
    // count from the program base.
    bool drum = mapIsDrum(map);
    // With a base of 1, a drum map line ending "1 35 1 36" gives 0, 35, 0, 36, and a tone map line
    // ending "0 1 8 1" gives 0, 0, 8, 0. The range check follows the subtraction, so a program
    // written as 0 is then refused as -1.
    int a = drum ? numberLessBase(w[2]) : parseLeadingInt(w[2]);
    int b = drum ? parseLeadingInt(w[3]) : numberLessBase(w[3]);
    int c = drum ? numberLessBase(w[4]) : parseLeadingInt(w[4]);
    int d = drum ? parseLeadingInt(w[5]) : numberLessBase(w[5]);
    if (!in0to127(a) || !in0to127(b) || !in0to127(c) || !in0to127(d)) {
        configError(r, "Invalid parameter");
        return;
    }
    setMapEntry(map, a, b, c, d);
}

void doDir(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No directory given");
        return;
    }
    for (int i = 1; i < n; i++) addToPathList(w[i]);
}

int doSource(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No file name given");
        return 0;
    }
    for (int i = 1; i < n; i++) {
        int result = readConfigFile(w[i], 0, r.depth + 1);
        // A loop is passed up at once, leaving the remaining names unread. Any other failure
        // counts as one error here and the next file is still read.
        if (result == 2) return 2;
        if (result != 0) r.errors++;
    }
    return 0;
}

void doDefault(ConfigReader &r, char **w, int n) {
    if (n != 2) {
        configError(r, "Must specify exactly one patch name");
        return;
    }
    char *buf = playerSettings().defaultInstrumentFile;
    size_t len = strlen(w[1]);
    // A length equal to the buffer size is refused too, because the copy below needs one more byte
    // for the terminator.
    if (len >= sizeof playerSettings().defaultInstrumentFile) {
        // Cutting the name would name another file.
        configError(r, "Patch name is too long (at most %d characters)",
                    static_cast<int>(sizeof playerSettings().defaultInstrumentFile) - 1);
        return;
    }
    memcpy(buf, w[1], len + 1);
}

// With two words the set becomes the current bank; with four or more, one note is defined and the
// current bank stays as it was.
void doDrumset(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No drum set number given");
        return;
    }
    int set = numberLessBase(w[1]);
    if (!in0to127(set)) {
        configError(r, "Drum set must be between %d and %d", programBase(), programBase() + 127);
        return;
    }
    if (n == 2) {
        r.bank = ensureBank(1, set);
        r.bankNumber = set;
        r.bankIsDrum = true;
        return;
    }
    if (n < 4 || !startsWithDigit(w[2])) {
        configError(r, "syntax error");
        return;
    }
    int note = parseLeadingInt(w[2]);
    if (!in0to127(note)) {
        configError(r, "Drum number must be between 0 and 127");
        return;
    }
    // The first three words are stepped over so that the patch name becomes word 0, as
    // defineToneBankEntry expects.
    defineToneBankEntry(r, ensureBank(1, set), note, w + 3, n - 3);
}

void doBank(ConfigReader &r, char **w, int n) {
    if (n < 2) {
        configError(r, "No bank number given");
        return;
    }
    int bank = parseLeadingInt(w[1]);
    if (!in0to127(bank)) {
        configError(r, "Tone bank must be between 0 and 127");
        return;
    }
    if (n == 2) {
        r.bank = ensureBank(0, bank);
        r.bankNumber = bank;
        r.bankIsDrum = false;
        return;
    }
    if (n < 4 || !startsWithDigit(w[2])) {
        configError(r, "syntax error");
        return;
    }
    // The base applies the other way round from "drumset": there the set number is shifted and the
    // note is not, here the bank is taken as written and the program is shifted. With a base of 1,
    // "bank 0 1 piano" fills slot 0 of bank 0.
    int prog = numberLessBase(w[2]);
    if (!in0to127(prog)) {
        configError(r, "Program must be between %d and %d", programBase(), programBase() + 127);
        return;
    }
    defineToneBankEntry(r, ensureBank(0, bank), prog, w + 3, n - 3);
}

void doAssignment(ConfigReader &r, char **w, int n) {
    if (!r.bank) {
        configError(r, "Must specify tone bank or drum set before assignment");
        return;
    }
    // The number is the first word itself: a note taken as written in a drum set, a program less
    // the base in a tone bank.
    int i = r.bankIsDrum ? parseLeadingInt(w[0]) : numberLessBase(w[0]);
    if (r.bankIsDrum) {
        if (!in0to127(i)) {
            configError(r, "Drum number must be between 0 and 127");
            return;
        }
    } else {
        if (!in0to127(i)) {
            configError(r, "Program must be between %d and %d", programBase(), programBase() + 127);
            return;
        }
    }
    if (n < 2) {
        configError(r, "syntax error");
        return;
    }
    defineToneBankEntry(r, r.bank, i, w + 1, n - 1);
}

void needWord(ConfigReader &r, int n, const char *message) {
    if (n < 2) configError(r, "%s", message);
}

}  // namespace

int dispatchConfigLine(ConfigReader &r, char **w, int n) {
    const char *k = w[0];
    if (strcmp(k, "comm") == 0) {
        doComm(r, w, n);
    } else if (strcmp(k, "timeout") == 0) {
        doTimeout(r, w, n);
    } else if (strcmp(k, "copydrumset") == 0) {
        doCopy(r, w, n, true, "copydrumset");
    } else if (strcmp(k, "copybank") == 0) {
        doCopy(r, w, n, false, "copybank");
    } else if (strcmp(k, "HTTPproxy") == 0 || strcmp(k, "FTPproxy") == 0) {
        // Nothing is read from the network; the names are accepted and dropped.
        needWord(r, n, "No proxy name given");
    } else if (strcmp(k, "mailaddr") == 0) {
        if (n < 2)
            configError(r, "No mail address given");
        else if (!strchr(w[1], '@'))
            configWarning(r, LV_NOISY, "Warning: Mail address %s is not valid", w[1]);
    } else if (strcmp(k, "opt") == 0) {
        doOpt(r, w, n);
    } else if (strcmp(k, "undef") == 0) {
        doUndef(r, w, n);
    } else if (strcmp(k, "altassign") == 0) {
        doAltAssign(r, w, n);
    } else if (strcmp(k, "soundfont") == 0) {
        doSoundFont(r, w, n);
    } else if (strcmp(k, "font") == 0) {
        doFont(r, w, n);
    } else if (strcmp(k, "progbase") == 0) {
        doProgbase(r, w, n);
    } else if (strcmp(k, "map") == 0) {
        doMap(r, w, n);
    } else if (strcmp(k, "dir") == 0) {
        doDir(r, w, n);
    } else if (strcmp(k, "source") == 0) {
        return doSource(r, w, n);
    } else if (strcmp(k, "default") == 0) {
        doDefault(r, w, n);
    } else if (strcmp(k, "drumset") == 0) {
        doDrumset(r, w, n);
    } else if (strcmp(k, "bank") == 0) {
        doBank(r, w, n);
    } else if (startsWithDigit(k)) {
        doAssignment(r, w, n);
    } else if (!r.extension) {
        // Unknown keywords are errors only on ordinary lines; behind "#extension" they are passed
        // over silently.
        configError(r, "syntax error");
    }
    return 0;
}
