// A player's bank tables: tone banks and drum sets. Entry 0 of each always
// exists; other banks are created on demand and live as long as the player.
// Slot strings (fileName, label) belong to their slot.
#pragma once

#include "instruments/instrument.h"

constexpr int kBankCount = 128;
constexpr int kSlotCount = 128;

using BankTable = ToneBank *[kBankCount];

// The calling thread's player's tone banks and drum sets.
BankTable &toneBanks();
BankTable &drumSets();

// Added to program and drum set numbers in messages, subtracted from them when
// the configuration names them ("progbase").
int &programBase();

// The bank, or null when it does not exist or the number is outside 0..127.
ToneBank *findBank(int isDrum, int number);
// Creates the bank zero-filled when absent; null only for a number outside 0..127.
ToneBank *ensureBank(int isDrum, int number);

// Frees the slot's strings and zero-fills it (the loaded instrument is not
// freed: instruments belong to the patch cache or were released before).
void clearToneBankEntry(ToneBankEntry *e);
// The whole entry, with copies of its strings of its own and `loaded` null.
// The target's old strings are freed first.
void copyToneBankEntry(ToneBankEntry *dst, const ToneBankEntry *src);
// Sets the label to a copy of `text` with every comma turned into a blank.
void setEntryLabel(ToneBankEntry *e, const char *text);

// Frees what the configuration put into the banks: every slot string and every
// exclusive-note group, in all banks. The bank records themselves stay.
void freeToneBankConfig();

// Back to the state at load time: configuration freed, banks other than 0
// deleted, program base 0. For tests and the end of the player.
void resetBankTables();

