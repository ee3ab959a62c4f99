// Temporary option setter until the option scanner lands: -c reads the named
// configuration at the given depth, -4 is rejected, every other letter is
// accepted without effect.
#include "host/config.h"
#include "host/option_setter.h"

int setOption(int letter, const char *arg, int configDepth) {
    if (letter == 'c') return readConfigFile(arg ? arg : "", 0, configDepth) ? 1 : 0;
    if (letter == '4' || letter == '?') return 1;
    return 0;
}
