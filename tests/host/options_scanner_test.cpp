// The option scanner: bundles, arguments, the end of the options and errors.
#include <string>
#include <utility>
#include <vector>

#include "host/options.h"
#include "options_fixture.h"

namespace {

using Scanned = std::vector<std::pair<int, std::string>>;

// What one complete scan produced. The arguments are copied into strings, so the result outlives
// the argument vector it was read from.
struct ScanResult {
    Scanned options;
    // Index into argv with the program name counted as 0. It equals the argument count when no
    // file name follows the options.
    int firstFile;
};

// Takes the arguments by value because argv needs writable character buffers. The pointers refer
// to this local copy, which must not grow or be reassigned while the scan runs.
ScanResult scanAll(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    // Ends the vector with a null pointer, as main receives it.
    argv.push_back(nullptr);
    OptionScanner scanner;
    ScanResult r;
    int letter;
    while ((letter = scanNextOption(scanner, static_cast<int>(args.size()), argv.data())) != -1)
        r.options.emplace_back(letter, scanner.argument ? scanner.argument : "<none>");
    r.firstFile = scanner.nextIndex;
    return r;
}

using OptionScan = OptionsFixture;

}  // namespace

// An option that needs an argument takes the rest of its word if there is any, otherwise the next
// word: "-aA50" gives A the text 50, and "-ab x" gives b the x. Each bad letter yields a question
// mark and one message, and the scan carries on within the same word.
TEST_F(OptionScan, Cases) {
    struct Case {
        std::vector<std::string> args;
        Scanned options;
        int firstFile;
        std::vector<std::string> messages;
    } cases[] = {
        {{"kestrune", "-A", "100", "-ab", "x", "f.mid"}, {{'A', "100"}, {'a', "<none>"}, {'b', "x"}}, 5, {}},
        {{"kestrune", "-aA50", "f.mid", "-U"}, {{'a', "<none>"}, {'A', "50"}}, 2, {}},
        {{"kestrune", "-EFreverb=1,200", "-OwM1"}, {{'E', "Freverb=1,200"}, {'O', "wM1"}}, 3, {}},
        // An argument may itself begin with a dash.
        {{"kestrune", "-R", "-1", "s.mid"}, {{'R', "-1"}}, 3, {}},
        {{"kestrune", "-x", "", "s.mid"}, {{'x', ""}}, 3, {}},
        // A lone "-" is a file name; "--" ends the options and is skipped.
        {{"kestrune", "-a", "-", "-U"}, {{'a', "<none>"}}, 2, {}},
        {{"kestrune", "-a", "--", "-U"}, {{'a', "<none>"}}, 3, {}},
        {{"kestrune"}, {}, 1, {}},
        {{"kestrune", "song.mid", "-a"}, {}, 1, {}},
        {{"kestrune", "-y", "-a"}, {{'?', "<none>"}, {'a', "<none>"}}, 3, {"kestrune: illegal option -- y"}},
        {{"kestrune", "-ay:"}, {{'a', "<none>"}, {'?', "<none>"}, {'?', "<none>"}}, 2,
         {"kestrune: illegal option -- y", "kestrune: illegal option -- :"}},
        {{"kestrune", "-U", "-A"}, {{'U', "<none>"}, {'?', "<none>"}}, 3,
         {"kestrune: option requires an argument -- A"}},
    };
    // The expected messages begin with this name. Setting it once is enough, since scanning alone
    // applies no option and the loop does not reset the settings.
    strcpy(playerSettings().programName, "kestrune");
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        log.clear();
        ScanResult r = scanAll(c.args);
        EXPECT_EQ(r.options, c.options);
        EXPECT_EQ(r.firstFile, c.firstFile);
        EXPECT_EQ(log.texts(), c.messages);
    }
}

TEST_F(OptionScan, EachScannerStartsAfresh) {
    // A scan stopped inside a bundle leaves nothing behind for the next one.
    std::string a0 = "kestrune", a1 = "-aU", b1 = "-A", b2 = "60";
    char *first[] = {&a0[0], &a1[0], nullptr};
    char *second[] = {&a0[0], &b1[0], &b2[0], nullptr};
    OptionScanner one;
    // Stops with the U of "-aU" still unread.
    EXPECT_EQ(scanNextOption(one, 2, first), 'a');
    OptionScanner two;
    // The position inside a word lives in the scanner object, so the new one starts at "-A" of its
    // own vector and not at the leftover U.
    EXPECT_EQ(scanNextOption(two, 3, second), 'A');
    EXPECT_STREQ(two.argument, "60");
    EXPECT_EQ(scanNextOption(two, 3, second), -1);
    EXPECT_EQ(two.nextIndex, 3);
}
