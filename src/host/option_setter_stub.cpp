// Temporary option setter until the option scanner joins this tree: -c reads
// the named configuration one level deeper, -4 is rejected, every other letter
// is accepted without effect.
#include "host/config.h"
#include "host/control.h"
#include "host/option_setter.h"

int setPlayerOption(int letter, const char *argument, int configDepth) {
    const char *arg = argument ? argument : "";
    if (letter == 'c') return readConfigFile(arg, 0, configDepth + 1) != 0 ? 1 : 0;
    if (letter == '4') {
        ctlMessage(MSG_ERROR, LV_NORMAL, "-4 option is not supported");
        return 1;
    }
    return letter == '?' ? 1 : 0;
}
