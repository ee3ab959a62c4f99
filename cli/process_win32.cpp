// Worker processes on Windows: CreateProcess with a pipe for the child's
// standard output, PeekNamedPipe, and a console break for each child's own
// process group.
#include <windows.h>

#include <atomic>
#include <string>

#include "command_line.h"
#include "process.h"

namespace cli {

// Runs workers through CreateProcess, with each child's standard output on an anonymous pipe. A
// Child owns the process and thread handles and the pipe's read end; readAvailable closes that end
// and nulls it once the output is over, while finishChild releases whatever remains and deletes
// the Child. Since these pipes are read without overlapped input, PeekNamedPipe is asked first
// wherever a read could block. Console breaks are counted in gBreaks for breakRequested.
struct Child {
    PROCESS_INFORMATION info{};
    HANDLE out = nullptr;  // read end of the child's standard output
};

Child *spawnChild(const std::string &program, const std::vector<std::string> &args) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return nullptr;
    // The security attributes made both ends inheritable; the worker should get just the write
    // end, or it would hold its own pipe open for reading.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string line, bad;
    if (!joinArguments(args, &line, &bad)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return nullptr;
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    Child *c = new Child;
    // A group of its own, so that a break reaches each worker only through
    // the command, which then reports what was stopped.
    BOOL ok = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                             nullptr, &si, &c->info);
    // The child has its own copy by now; with this one open, PeekNamedPipe would never fail to
    // signal the end of output.
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        delete c;
        return nullptr;
    }
    c->out = readEnd;
    return c;
}

bool readAvailable(Child *child, std::string *out) {
    if (!child->out) return false;
    for (;;) {
        DWORD avail = 0;
        // Fails once the write end is closed and the pipe is empty, which is the normal way out of
        // the loop.
        if (!PeekNamedPipe(child->out, nullptr, 0, nullptr, &avail, nullptr)) break;
        if (avail == 0) return true;
        char buf[4096];
        DWORD got = 0;
        // Asking for no more than avail keeps ReadFile from blocking: 10000 waiting bytes are
        // taken as 4096, 4096 and 1808.
        if (!ReadFile(child->out, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0) break;
        out->append(buf, got);
    }
    CloseHandle(child->out);
    child->out = nullptr;
    return false;
}

void waitForOutput(const std::vector<Child *> &children, int ms) {
    // Pipes cannot be waited on together; a short sleep serves a progress display.
    for (Child *c : children) {
        DWORD avail = 0;
        // A failed peek counts as news too, so that the caller goes on to readAvailable and sees
        // the end.
        if (c && c->out && (!PeekNamedPipe(c->out, nullptr, 0, nullptr, &avail, nullptr) || avail > 0)) return;
    }
    // May return well before ms: a wait of 100 sleeps 20 and comes back even without output.
    Sleep(static_cast<DWORD>(ms < 20 ? ms : 20));
}

int finishChild(Child *child) {
    if (child->out) CloseHandle(child->out);
    WaitForSingleObject(child->info.hProcess, INFINITE);
    DWORD code = 0;
    bool ok = GetExitCodeProcess(child->info.hProcess, &code) != 0;
    CloseHandle(child->info.hProcess);
    CloseHandle(child->info.hThread);
    delete child;
    return ok ? static_cast<int>(code) : -1;
}

void interruptChildren(const std::vector<Child *> &children) {
    // The process id doubles as the group id because of CREATE_NEW_PROCESS_GROUP; CTRL_C_EVENT
    // cannot be aimed at a single group.
    for (Child *c : children)
        if (c) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, c->info.dwProcessId);
}

std::string selfPath(const char *argv0) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // n equal to the buffer size means a truncated path, so argv0 is used instead.
    if (n > 0 && n < sizeof buf) return std::string(buf, n);
    return argv0 ? argv0 : "kestrune.exe";
}

int processorCount() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors > 0 ? static_cast<int>(si.dwNumberOfProcessors) : 1;
}

long long fileSize(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return 0;
    // Widened before the shift: high 1 and low 5 give 4294967301.
    return (static_cast<long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

double nowSeconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

namespace {
std::atomic<int> gBreaks{0};
std::atomic<int> gBreakSignal{0};
BOOL WINAPI onBreak(DWORD event) {
    // Ctrl-C and Ctrl-Break interrupt; closing the console or ending the
    // session terminates.
    int none = 0;
    gBreakSignal.compare_exchange_strong(none, event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 15);
    gBreaks.fetch_add(1);
    return TRUE;
}
}  // namespace

void installBreakCounter() { SetConsoleCtrlHandler(onBreak, TRUE); }

bool breakRequested() { return gBreaks.load() > 0; }
int breakSignal() { return gBreakSignal.load(); }

}  // namespace cli
