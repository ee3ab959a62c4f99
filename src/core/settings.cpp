// The one instance of the run settings, with its initial values.
#include "core/settings.h"

#include "core/core_state.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"

// Eight notes a row: note 69, the sixth entry of the ninth row, is 440000, and note 81, twelve
// entries on, is 880000.
const int32_t kBuiltinFreqTable[128] = {
    8176,    8662,    9177,    9723,    10301,   10913,   11562,   12250,    //
    12978,   13750,   14568,   15434,   16352,   17324,   18354,   19445,    //
    20602,   21827,   23125,   24500,   25957,   27500,   29135,   30868,    //
    32703,   34648,   36708,   38891,   41203,   43654,   46249,   48999,    //
    51913,   55000,   58270,   61735,   65406,   69296,   73416,   77782,    //
    82407,   87307,   92499,   97999,   103826,  110000,  116541,  123471,   //
    130813,  138591,  146832,  155563,  164814,  174614,  184997,  195998,   //
    207652,  220000,  233082,  246942,  261626,  277183,  293665,  311127,   //
    329628,  349228,  369994,  391995,  415305,  440000,  466164,  493883,   //
    523251,  554365,  587330,  622254,  659255,  698456,  739989,  783991,   //
    830609,  880000,  932328,  987767,  1046502, 1108731, 1174659, 1244508,  //
    1318510, 1396913, 1479978, 1567982, 1661219, 1760000, 1864655, 1975533,  //
    2093005, 2217461, 2349318, 2489016, 2637020, 2793826, 2959955, 3135963,  //
    3322438, 3520000, 3729310, 3951066, 4186009, 4434922, 4698636, 4978032,  //
    5274041, 5587652, 5919911, 6271927, 6644875, 7040000, 7458620, 7902133,  //
    8372018, 8869844, 9397273, 9956063, 10548082, 11175303, 11839822, 12543854,
};

// freqTable has no initialiser of its own, so without this copy a new object would hold
// indeterminate frequencies.
PlayerSettings::PlayerSettings() { memcpy(freqTable, kBuiltinFreqTable, sizeof freqTable); }


// Clamps only the result and leaves the stored setting alone: -3 reads as 0, 15 as 12.
int32_t fragmentBits() {
    int32_t bits = playerSettings().fragmentBits;
    if (bits < 0) bits = 0;
    if (bits > kMaxFragmentBits) bits = kMaxFragmentBits;
    return bits;
}

void setSettingText(char **slot, const char *text) {
    // Copied before the old text is freed, so `text` may point into the slot's current value.
    char *copy = text ? safe_strdup(text) : nullptr;
    free(*slot);
    *slot = copy;
}

void freeSettingTexts(PlayerSettings &s) {
    // Walks the addresses of the fields so that the nulls land in `s` itself. A new owned char *
    // setting must be added here, or its text leaks on reset and when the player's CoreState is
    // destroyed.
    for (char **text : {&s.outputFileName, &s.pcmFileName, &s.outputTextCode, &s.audioBufferMax, &s.audioBufferFill,
                        &s.wrdTracerOptions}) {
        free(*text);
        *text = nullptr;
    }
}

void resetPlayerSettings() {
    PlayerSettings &s = playerSettings();
    // Must come before the assignment, which overwrites the owned pointers with the nulls of a
    // fresh object and would leak their texts.
    freeSettingTexts(s);
    s = PlayerSettings();
}
