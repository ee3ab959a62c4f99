// Program runs for the integration tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host_session.h"

namespace it {

// Runs a shell command, replaces `out` with its stdout and stderr as they were interleaved, and
// returns the exit code, or -1 if popen fails or the shell did not exit normally.
int runProgram(const std::string &command, std::string *out) {
    out->clear();
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace it
