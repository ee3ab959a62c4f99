// A Windows host that loads kestrune.dll by name and steers the player on the
// sound device: the scenarios of tests/integration/device_scenarios.h, run
// under wine by tests/device/run-wine-device-tests.sh against the test sound
// server (or with no device at all).
//   kestrune_device_host CONFIG DIR all          every scenario that needs the device
//   kestrune_device_host CONFIG DIR NAME...      the scenarios named (real-time, pause, ...)
//   kestrune_device_host CONFIG DIR nodevice     the run without any device
// CONFIG: the configuration file to name with -c; DIR: an existing folder for
// the songs the scenarios write. Exits 0 when every scenario held.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "integration/device_scenarios.h"

namespace {

template <class F> bool find(HMODULE lib, const char *name, F *out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(lib, name)));
    if (!*out) printf("kestrune.dll has no export %s\n", name);
    return *out != nullptr;
}

int runOne(const char *name, device_scenarios::Outcome (*scenario)(const device_scenarios::Api &, const device_scenarios::Env &),
           const device_scenarios::Api &api, const device_scenarios::Env &env) {
    printf("scenario %s\n", name);
    fflush(stdout);
    device_scenarios::Outcome o = scenario(api, env);
    printf("%s%s %s\n", o.detail.c_str(), o.ok ? "passed" : "FAILED", name);
    fflush(stdout);
    return o.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: kestrune_device_host CONFIG DIR all | nodevice | SCENARIO...\n");
        return 2;
    }
    HMODULE lib = LoadLibraryA("kestrune.dll");
    if (!lib) {
        printf("cannot load kestrune.dll\n");
        return 2;
    }
    device_scenarios::Api api{};
    if (!find(lib, "kestrunePlay", &api.play) || !find(lib, "kestruneControl", &api.control) ||
        !find(lib, "kestrunePlaying", &api.playing) || !find(lib, "kestruneSetOnMessage", &api.setOnMessage) ||
        !find(lib, "kestruneSetOnLog", &api.setOnLog) || !find(lib, "kestruneGetResult", &api.result))
        return 2;

    const device_scenarios::Env env{argv[2], '\\', argv[1]};
    int failures = 0;
    for (int i = 3; i < argc; i++) {
        const std::string want = argv[i];
        if (want == "nodevice") {
            failures += runOne("nodevice", device_scenarios::noDevice, api, env);
            continue;
        }
        bool known = false;
        for (const device_scenarios::Scenario &s : device_scenarios::deviceScenarios()) {
            if (want != "all" && want != s.name) continue;
            known = true;
            failures += runOne(s.name, s.run, api, env);
        }
        if (!known) {
            printf("no scenario %s\n", want.c_str());
            failures++;
        }
    }
    printf("%d scenario%s failed\n", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
