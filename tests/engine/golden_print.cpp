// Prints the hashes of the golden scene, so that a build for another
// platform (the 32-bit Windows one, under wine) can be compared with the
// values golden_test.cpp pins.
#include <cinttypes>
#include <cstdio>

#include "golden_scene.h"

int main() {
    printf("stereo %016" PRIx64 "\n", golden::renderScene(false));
    printf("mono %016" PRIx64 "\n", golden::renderScene(true));
    printf("stereo effects %016" PRIx64 "\n", golden::renderScene(false, true));
    printf("mono effects %016" PRIx64 "\n", golden::renderScene(true, true));
    return 0;
}
