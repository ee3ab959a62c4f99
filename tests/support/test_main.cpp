// The main of every test program: the library is wired as it is when a host
// loads it, then the tests run.
#include <gtest/gtest.h>

#include "host/wiring.h"

int main(int argc, char **argv) {
    installServices();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
