// Defaults of the GS reverb, chorus and delay records.
#include "input/gs_effects.h"

#include <cstring>

#include "input/compat_mode.h"

namespace {
GsReverbParams gReverb;
GsChorusParams gChorus;
GsDelayParams gDelay;
}  // namespace

GsReverbParams *reverb_params() { return &gReverb; }
GsChorusParams *chorus_params() { return &gChorus; }
GsDelayParams *delay_params() { return &gDelay; }

void reset_gs_effects() {
    gReverb = GsReverbParams{4, 0, 64, 64, 0, 0};

    memset(&gChorus, 0, sizeof gChorus);
    gChorus.level[0] = 64;
    gChorus.feedback[0] = 8;
    gChorus.delay[0] = 80;
    gChorus.rate[0] = 3;
    gChorus.depth[0] = 19;

    // The derived values other than the feedback amount keep what they had.
    gDelay.level = 64;
    gDelay.levelCenter = 127;
    gDelay.levelLeft = currentCompatMode() == COMPAT_XG ? 127 : 0;
    gDelay.levelRight = currentCompatMode() == COMPAT_XG ? 127 : 0;
    gDelay.timeCenter = 340;
    gDelay.timeRatioLeft = 0.0;
    gDelay.timeRatioRight = 0.0;
    gDelay.feedback = 64;
    gDelay.feedbackAmount = 0;
}
