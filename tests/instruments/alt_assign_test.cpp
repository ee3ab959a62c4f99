// Exclusive-note groups: note words, ranges, "clear" and the look-up order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/alt_assign.h"

namespace {

// Feeds lists of words to parseAltAssign and checks the groups it returns through altAssignHas,
// findAltAssignGroup and the next links. Each call may put a new head in front of the list or drop
// the list, so the returned pointer has to replace the old one. The words are taken by value here,
// and the char pointers refer to that copy, which lives only until the call returns.
AltAssignGroup *parse(AltAssignGroup *list, std::vector<std::string> words) {
    std::vector<char *> ptrs;
    for (auto &w : words) ptrs.push_back(&w[0]);
    return parseAltAssign(list, ptrs.data(), static_cast<int>(ptrs.size()));
}

// Probes notes 0 to 127 in rising order, so the result is sorted whatever order the words came in:
// 44, 42, 46 reads back as 42, 44, 46.
std::vector<int> notesOf(const AltAssignGroup *g) {
    std::vector<int> out;
    for (int n = 0; n < 128; n++)
        if (altAssignHas(g, n)) out.push_back(n);
    return out;
}

std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; i++) v.push_back(i);
    return v;
}

}  // namespace

TEST(AltAssignTest, WordsAndRanges) {
    // Reversed ends are swapped, an open end runs to the edge of 0..127, and larger values are
    // cut: 126-200 leaves 126 and 127, a lone 300 becomes 127.
    struct Case {
        std::vector<std::string> words;
        std::vector<int> notes;
    } cases[] = {
        {{"42"}, {42}},
        {{"35-37"}, {35, 36, 37}},
        {{"37-35"}, {35, 36, 37}},
        {{"120-"}, range(120, 127)},
        {{"-3"}, {0, 1, 2, 3}},
        {{"126-200"}, {126, 127}},
        {{"300"}, {127}},
        {{"44", "42", "46"}, {42, 44, 46}},
    };
    for (const Case &c : cases) {
        AltAssignGroup *g = parse(nullptr, c.words);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(notesOf(g), c.notes) << c.words[0];
        EXPECT_EQ(g->next, nullptr);
        freeAltAssign(g);
    }
}

TEST(AltAssignTest, OneGroupFromSeveralWords) {
    // 35-37, -40 and 42 make one group holding notes 0..40 and 42.
    AltAssignGroup *g = parse(nullptr, {"35-37", "-40", "42"});
    std::vector<int> want = range(0, 40);
    want.push_back(42);
    EXPECT_EQ(notesOf(g), want);
    EXPECT_EQ(g->next, nullptr);
    freeAltAssign(g);
}

TEST(AltAssignTest, NewestGroupFirstAndClear) {
    AltAssignGroup *list = parse(nullptr, {"42", "44", "46"});
    list = parse(list, {"46-47"});
    EXPECT_EQ(findAltAssignGroup(list, 46), list) << "the newest group wins";
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(findAltAssignGroup(list, 42), list->next);
    EXPECT_EQ(findAltAssignGroup(list, 43), nullptr);
    EXPECT_EQ(findAltAssignGroup(list, -1), nullptr);
    EXPECT_EQ(findAltAssignGroup(list, 128), nullptr);

    list = parse(list, {"clear", "80", "81"});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr) << "clear dropped the older groups";
    EXPECT_EQ(notesOf(list), (std::vector<int>{80, 81}));

    // With no words after "clear" no group is made, so the list ends as null and nothing is left
    // to free.
    list = parse(list, {"clear"});
    EXPECT_EQ(list, nullptr);
}
