// Two players side by side: each keeps its own module registry, search path,
// archive member lists, stream error code, protected input files and resolved
// text codes, while both work at once on threads of their own.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "archive_fixtures.h"
#include "common/test_dir.h"
#include "host/player.h"
#include "platform/output_file.h"
#include "stream/archive.h"
#include "stream/archive_internal.h"
#include "stream/file_search.h"
#include "stream/stream_state.h"
#include "stream/url.h"
#include "textcode/text_code.h"
#include "textcode/text_code_state.h"

namespace {

struct Side {
    std::string dir;      // holds song.txt and pack.tar
    std::string text;     // what both hold
    std::string archive;  // pack.tar of this side
};

// One player's work, many rounds: what it finds is its own and what the other
// player did never shows.
void work(const Side &own, const Side &other, bool resolveTextCodes, std::string *failure) {
    Player player;
    PlayerBinding bind(player.parts);
    urlRegisterDefaultModules();
    urlRegisterArchiveModule();
    addToPathList(own.dir.c_str());
    platform::protectInputFile(streamState().protectedInputs, (own.dir + "/song.txt").c_str());
    for (int round = 0; round < 200 && failure->empty(); round++) {
        if (resolveTextCodes) resolvedTextCode();
        std::string got;
        {
            ScopedFile f(openFile("song.txt", 0, 0));
            if (!f.get()) {
                *failure = "song.txt not found along the player's own path";
                return;
            }
            got = fixtures::readStream(f.get()->url);
        }
        if (got != own.text) *failure = "song.txt read \"" + got + "\" instead of \"" + own.text + "\"";
        if (fixtures::readMember(own.archive + "#m") != own.text) *failure = "the archive member differs";
        if (!archiveIsListed(own.archive.c_str()) || archiveIsListed(other.archive.c_str()))
            *failure = "the archive cache holds another player's list";
        if (pathListCount() != 1 || own.dir != pathListEntry(0)) *failure = "the search path is not the player's own";
        if (platform::isProtectedInput(streamState().protectedInputs, (other.dir + "/song.txt").c_str()) ||
            !platform::isProtectedInput(streamState().protectedInputs, (own.dir + "/song.txt").c_str()))
            *failure = "the protected inputs are not the player's own";
        if (textCodeState().resolved != resolveTextCodes) *failure = "the resolved text codes are another player's";
        EXPECT_EQ(openFile("nothing-here.txt", 0, 0), nullptr);
        if (lastFileError() != ENOENT) *failure = "the error code is another player's";
        freeArchiveCache();
    }
    // The player's end frees its search path (kept from run to run).
}

}  // namespace

TEST(TwoPlayers, KeepTheirStreamStateApartWhileWorkingAtOnce) {
    ScratchDir dir(ScratchDir::Stay);
    Side a{dir.str() + "/a", "from a", ""}, b{dir.str() + "/b", "from b", ""};
    for (Side *s : {&a, &b}) {
        dir.write(s->dir.substr(dir.str().size() + 1) + "/song.txt", s->text);
        s->archive = dir.write(s->dir.substr(dir.str().size() + 1) + "/pack.tar",
                               fixtures::tarEntry("m", s->text) + std::string(1024, '\0'));
    }
    const int defaultPaths = pathListCount();
    std::string failA, failB;
    std::thread ta(work, std::cref(a), std::cref(b), true, &failA);
    std::thread tb(work, std::cref(b), std::cref(a), false, &failB);
    ta.join();
    tb.join();
    EXPECT_EQ(failA, "");
    EXPECT_EQ(failB, "");
    // The default player saw none of it.
    EXPECT_EQ(pathListCount(), defaultPaths);
    EXPECT_FALSE(archiveIsListed(a.archive.c_str()));
    EXPECT_FALSE(archiveIsListed(b.archive.c_str()));
}
