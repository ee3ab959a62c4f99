// The instrument-usage listing driver ('l').
#pragma once

#include "output/output.h"

// The record of the table, and the calling player's copy of it.
extern const OutputDriver kListRecord;
OutputDriver &listOutputDriver();
