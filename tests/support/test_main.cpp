// The main of every test program: the library is wired as it is when a host
// loads it, a log capture may raise the verbosity, then the tests run.
#include <gtest/gtest.h>

#include "core/control.h"
#include "host/wiring.h"
#include "log_capture.h"

namespace {

int32_t setVerbosity(int32_t level) {
    const int32_t old = ctl()->verbosity;
    ctl()->verbosity = level;
    return old;
}

}  // namespace

int main(int argc, char **argv) {
    installServices();
    LogCapture::verbositySetter() = setVerbosity;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
