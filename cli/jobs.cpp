// Batch conversion on every core. The songs go to the workers largest first,
// in shares that shrink as the list empties; every worker is this program
// again with --worker, and their tagged lines (see
// worker.cpp) are gathered into one progress line, the song texts of each
// song in one piece, the problems with the song's name, and a summary.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "jobs.h"
#include "process.h"
#include "terminal.h"

namespace cli {

namespace {

struct Song {
    std::string name;
    long long size = 0;
    bool started = false;
    bool finished = false;
    bool failed = false;
    bool stopped = false;  // a break stopped it in the middle
    int seconds = 0;       // length, once known
};

struct Worker {
    Child *child = nullptr;
    std::vector<size_t> songs;  // indexes into the song table, in play order
    size_t next = 0;            // the next of them to start
    long long load = 0;
    std::string pending;        // a partial line
    std::string texts;          // song texts of the current song
    int current = 0;            // seconds into the current song
    int exitStatus = 0;
    bool done = false;
};

std::string clockText(double seconds) {
    long s = static_cast<long>(seconds);
    char buf[32];
    if (s >= 3600)
        snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

class Batch {
public:
    Batch(std::vector<Song> songs, bool terminal) : songs_(std::move(songs)), terminal_(terminal) {}

    std::vector<Song> &songs() { return songs_; }
    void setParallel(size_t n) { parallel_ = n; }
    std::vector<Worker> &workers() { return workers_; }
    void begin() { start_ = nowSeconds(); }

    void take(Worker &w, const std::string &data) {
        w.pending += data;
        size_t at;
        while ((at = w.pending.find('\n')) != std::string::npos) {
            std::string line = w.pending.substr(0, at);
            w.pending.erase(0, at + 1);
            // A Windows worker's standard output ends its lines with CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 2 && line[1] == ' ') line_(w, line[0], line.substr(2));
        }
    }

    // The song a worker plays now: the one it announced last.
    Song *currentSong(Worker &w) {
        if (w.next == 0) return nullptr;
        return &songs_[w.songs[w.next - 1]];
    }

    void endSong(Worker &w) {
        Song *s = currentSong(w);
        if (s && s->started && !s->finished) {
            s->finished = true;
            if (!s->failed && !s->stopped) audioDone_ += s->seconds;
        }
        w.current = 0;
        if (!w.texts.empty()) {
            closeLine();
            fputs(w.texts.c_str(), stdout);
            fflush(stdout);
            w.texts.clear();
        }
    }

    void workerEnded(Worker &w) {
        endSong(w);
        // What the worker never reached (its run ended early) is left over:
        // the summary names it as not converted.
        for (size_t k : w.songs) songs_[k].finished = true;
        w.done = true;
    }

    // A break: the songs being converted now stop where they are.
    void stopCurrentSongs() {
        for (Worker &w : workers_) {
            Song *s = w.done ? nullptr : currentSong(w);
            if (s && s->started && !s->finished) s->stopped = true;
        }
    }

    void progress(bool force) {
        if (!terminal_) return;
        double now = nowSeconds();
        if (!force && now - lastShown_ < 0.2) return;
        lastShown_ = now;
        fprintf(stderr, "\r\033[K%s", statusText(now).c_str());
        fflush(stderr);
        lineOpen_ = true;
    }

    void closeLine() {
        if (!lineOpen_) return;
        fputs("\r\033[K", stderr);
        lineOpen_ = false;
    }

    // The summary; returns the exit status.
    int summary(bool interrupted) {
        closeLine();
        double elapsed = nowSeconds() - start_;
        std::vector<std::string> failed, missing, stopped;
        size_t converted = 0;
        for (const Song &s : songs_) {
            if (!s.started)
                missing.push_back(s.name);
            else if (s.stopped)
                stopped.push_back(s.name);
            else if (s.failed)
                failed.push_back(s.name);
            else
                converted++;
        }
        fprintf(stderr, "%zu of %zu files converted in %.1f s: %s of audio, %.1fx real time, %zu workers\n", converted,
                songs_.size(), elapsed, clockText(audioDone_).c_str(), elapsed > 0 ? audioDone_ / elapsed : 0.0,
                parallel_);
        for (const std::string &n : failed) fprintf(stderr, "failed: %s\n", n.c_str());
        for (const std::string &n : stopped)
            fprintf(stderr, "stopped in the middle: %s (its output file is complete up to there, its header says so)\n",
                    n.c_str());
        if (interrupted) {
            fprintf(stderr, "interrupted: %zu files not started\n", missing.size());
        } else {
            for (const std::string &n : missing) fprintf(stderr, "not converted: %s\n", n.c_str());
        }
        int workerFailures = 0;
        for (const Worker &w : workers_)
            if (w.exitStatus != 0) workerFailures++;
        return failed.empty() && missing.empty() && !interrupted && workerFailures == 0 ? 0 : 1;
    }

private:
    void line_(Worker &w, char tag, const std::string &text) {
        switch (tag) {
        case 'F': {
            endSong(w);
            // The worker plays its share in the order given; the file name
            // message announces the next of them.
            if (w.next < w.songs.size()) {
                Song &s = songs_[w.songs[w.next++]];
                s.started = true;
            }
            break;
        }
        case 'L':
            if (text == "-1")
                if (Song *s = currentSong(w)) s->failed = true;
            break;
        case 'T':
            if (Song *s = currentSong(w)) s->seconds = atoi(text.c_str());
            break;
        case 'C':
            w.current = atoi(text.c_str());
            progress(false);
            break;
        case 'P':
            endSong(w);
            progress(true);
            break;
        case 'E': {
            closeLine();
            Song *s = currentSong(w);
            // Name the song, unless the library's text already does.
            if (s && !s->finished && text.find(s->name) == std::string::npos)
                fprintf(stderr, "%s: %s\n", s->name.c_str(), text.c_str());
            else
                fprintf(stderr, "%s\n", text.c_str());
            fflush(stderr);
            break;
        }
        case 'X':
            w.texts += text + "\n";
            break;
        default:
            break;
        }
    }

    std::string statusText(double now) const {
        size_t done = 0, failed = 0;
        for (const Song &s : songs_) {
            if (s.finished) done++;
            if (s.failed) failed++;
        }
        double audio = audioDone_;
        for (const Worker &w : workers_)
            if (!w.done) audio += w.current;
        double elapsed = now - start_;
        std::string t = "[" + std::to_string(done) + "/" + std::to_string(songs_.size()) + " files]  " +
                        clockText(audio) + " of audio";
        if (elapsed > 0.5) {
            char rt[32];
            snprintf(rt, sizeof rt, "  %.1fx real time", audio / elapsed);
            t += rt;
        }
        if (failed) t += "  (" + std::to_string(failed) + " failed)";
        return t;
    }

    std::vector<Song> songs_;
    std::vector<Worker> workers_;
    bool terminal_;
    bool lineOpen_ = false;
    double start_ = 0;
    double lastShown_ = 0;
    double audioDone_ = 0;
    size_t parallel_ = 1;
};

// Whether the options name an output file (-o).
bool namesOutputFile(const std::vector<std::string> &args) {
    bool named = false;
    forEachOption(args, [&](char option, const std::string &) {
        if (option == 'o') named = true;
    });
    return named;
}

}  // namespace

int runJobs(const std::vector<std::string> &args, int jobs) {
    const bool namedFile = namesOutputFile(args);
    const char out = outputModeLetter(args);
    if (out == 0 || out == 'd') {
        fprintf(stderr, "%s: --jobs converts songs to files: choose a file output with -O (w, a, u, r, F, v, l or m)\n",
                args[0].c_str());
        return 2;
    }
    if (namedFile) {
        fprintf(stderr, "%s: --jobs writes one file per song, named after it: leave out -o\n", args[0].c_str());
        return 2;
    }
    const size_t first = forEachOption(args, [](char, const std::string &) {});
    std::vector<std::string> options(args.begin() + 1, args.begin() + static_cast<long>(first));
    std::vector<Song> songs;
    for (size_t i = first; i < args.size(); i++) {
        Song s;
        s.name = args[i];
        s.size = fileSize(s.name);
        songs.push_back(s);
    }
    if (songs.empty()) {
        fprintf(stderr, "%s: --jobs: no songs to convert\n", args[0].c_str());
        return 2;
    }

    Batch batch(songs, stderrIsTerminal());
    const size_t parallel = std::min<size_t>(static_cast<size_t>(jobs), batch.songs().size());
    batch.setParallel(parallel);
    // Largest first, in shares that shrink as the list empties (half the rest
    // over the workers each time), so that the last workers end close
    // together although a file's size only hints at its length.
    std::vector<size_t> order(batch.songs().size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return batch.songs()[a].size > batch.songs()[b].size; });
    size_t nextSong = 0;
    // Workers are never moved once started: the table has room for one per song.
    batch.workers().reserve(order.size());

    installBreakCounter();
    const std::string self = selfPath(args[0].c_str());
    auto startWorker = [&]() {
        const size_t remaining = order.size() - nextSong;
        const size_t share = std::max<size_t>(1, (remaining + 2 * parallel - 1) / (2 * parallel));
        batch.workers().emplace_back();
        Worker &w = batch.workers().back();
        std::vector<std::string> wargs{args[0], "--worker"};
        wargs.insert(wargs.end(), options.begin(), options.end());
        for (size_t i = 0; i < share; i++) {
            w.songs.push_back(order[nextSong]);
            wargs.push_back(batch.songs()[order[nextSong]].name);
            nextSong++;
        }
        w.child = spawnChild(self, wargs);
        if (!w.child) {
            fprintf(stderr, "%s: could not start a worker\n", args[0].c_str());
            w.exitStatus = -1;
            batch.workerEnded(w);
        }
    };
    batch.begin();

    bool interrupted = false;
    for (;;) {
        size_t busy = 0;
        for (const Worker &w : batch.workers())
            if (!w.done) busy++;
        while (!interrupted && busy < parallel && nextSong < order.size()) {
            startWorker();
            if (!batch.workers().back().done) busy++;
        }
        std::vector<Child *> running;
        for (Worker &w : batch.workers())
            if (!w.done) running.push_back(w.child);
        if (running.empty()) break;
        if (breakRequested() && !interrupted) {
            interrupted = true;
            batch.stopCurrentSongs();
            interruptChildren(running);
        }
        waitForOutput(running, 100);
        for (Worker &w : batch.workers()) {
            if (w.done) continue;
            std::string data;
            bool open = readAvailable(w.child, &data);
            if (!data.empty()) batch.take(w, data);
            if (!open) {
                w.exitStatus = finishChild(w.child);
                w.child = nullptr;
                batch.workerEnded(w);
            }
        }
        batch.progress(false);
    }
    const int status = batch.summary(interrupted);
    if (const int sig = interrupted ? breakSignal() : 0) {
        fprintf(stderr, "%s: stopped by %s\n", args[0].c_str(), signalName(sig));
        return 128 + sig;
    }
    return status;
}

}  // namespace cli
