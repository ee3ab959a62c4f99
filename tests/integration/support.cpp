// Scratch directories and program runs for the integration tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "host_session.h"

namespace it {

TempDir::TempDir() {
    char tmpl[] = "/tmp/kestrune-it-XXXXXX";
    char *p = mkdtemp(tmpl);
    if (!p) throw std::runtime_error("mkdtemp");
    path_ = p;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void TempDir::write(const std::string &name, const std::string &content) const {
    std::ofstream f(file(name), std::ios::binary);
    f << content;
}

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
