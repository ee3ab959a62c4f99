// Placeholder until the option scanner lands.
#include "host/main_sequence.h"

#include "host/control.h"

int runMainSequence(int, char **) {
    ctlMessage(MSG_FATAL, LV_NORMAL, "main sequence not built yet");
    return 1;
}
