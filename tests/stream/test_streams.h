// Streams for tests: a pipe-like stream that cannot seek or tell, whose
// reads deliver at most `piece` bytes at a time.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stream/url.h"

// Presents a string as a stream that gives short reads and cannot seek. openPipeStream copies the
// text and returns the address of head; pipeRead and pipeClose cast it back to the whole
// structure, so head must stay the first member. Closing frees the copy and the structure.
struct PipeStream {
    UrlStream head;
    std::string *data;
    size_t pos;
    long piece;
};

inline long pipeRead(UrlStream *s, void *buf, long n) {
    auto *p = reinterpret_cast<PipeStream *>(s);
    size_t left = p->data->size() - p->pos;
    // The smallest of n, piece and the bytes left wins; at the end that is 0.
    size_t take = static_cast<size_t>(n < p->piece ? n : p->piece);
    if (take > left) take = left;
    memcpy(buf, p->data->data() + p->pos, take);
    p->pos += take;
    return static_cast<long>(take);
}

inline void pipeClose(UrlStream *s) {
    auto *p = reinterpret_cast<PipeStream *>(s);
    delete p->data;
    delete p;
}

// The null entries leave the stream without seek and tell.
inline const UrlStreamOps kPipeOps = {pipeRead, nullptr, nullptr, nullptr, nullptr, pipeClose};

inline UrlStream *openPipeStream(const std::string &data, long piece = 1 << 20) {
    auto *p = new PipeStream;
    urlInitStream(&p->head, 50);
    p->head.ops = &kPipeOps;
    p->data = new std::string(data);
    p->pos = 0;
    p->piece = piece;
    return &p->head;
}

inline std::string readRest(UrlStream *s) {
    std::string out;
    char buf[97];
    long n;
    while ((n = streamRead(s, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}
