/*
 * Gives output modes w, r, F and v the rate kFileRate.
 */
#include "defaults.h"

#include <initializer_list>

#include "kestrune.h"

namespace cli {

void applyCommandDefaults() {
    for (char mode : {'w', 'r', 'F', 'v'}) kestruneSetOutputRate(mode, kFileRate);
}

}  // namespace cli
