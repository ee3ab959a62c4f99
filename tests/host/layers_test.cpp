// The folders of src/ are layers that include one way: each may include the
// folders below it and none above, but for the few named crossings, which
// read a record of another subsystem. A call up goes through a hook that the
// wiring assigns, never through an include.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Bottom first; folders of one rank do not include each other.
const std::map<std::string, int> kRank = {
    {"platform", 0}, {"common", 1}, {"core", 2},   {"stream", 3}, {"textcode", 3},  {"output", 4},
    {"instruments", 5}, {"input", 6}, {"wrd", 7}, {"engine", 8}, {"modules", 9}, {"host", 10},
};

// file -> folder above it that it may include all the same.
const std::set<std::pair<std::string, std::string>> kCrossings = {
    // The instrument-usage listing is an output mode that reads the channel
    // state, the song's compatibility mode and the instrument slots.
    {"output/list_driver.cpp", "engine"},
    {"output/list_driver.cpp", "input"},
    {"output/list_driver.cpp", "instruments"},
    // SoundFont roots use the engine's fine-bend table.
    {"instruments/font_layers.cpp", "engine"},
    // Song reading hands the WRD tracer record its song start and the
    // carriers of WRD arguments.
    {"input/event_array.cpp", "wrd"},
    {"input/read_song.cpp", "wrd"},
};

std::vector<std::string> filesOf(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && (n.substr(n.size() - 2) == ".h" || n.substr(n.size() - 4) == ".cpp" ||
                                 n.substr(n.size() - 4) == ".inc"))
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

TEST(Layers, IncludesRunOneWay) {
    const std::string src = std::string(KESTRUNE_SOURCE_DIR) + "/src/";
    const std::regex include(R"(^\s*#include "([a-z_]+)/)");
    size_t files = 0;
    for (const auto &[folder, rank] : kRank) {
        for (const std::string &name : filesOf(src + folder)) {
            files++;
            std::ifstream in(src + folder + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string target = m[1];
                auto t = kRank.find(target);
                if (t == kRank.end() || target == folder || t->second < rank) continue;
                const std::string file = folder + "/" + name;
                EXPECT_TRUE(kCrossings.count({file, target})) << file << " includes " << target << "/: " << line;
            }
        }
    }
    EXPECT_GT(files, 200u) << "the sources were not found under " << src;
}

// Inside the engine and the output folders the files include one way too: a
// unit is a file's stem (x.h and x.cpp are one), and no unit reaches itself
// through the includes of others.
TEST(Layers, NoIncludeCircleInTheEngineOrTheOutput) {
    const std::string src = std::string(KESTRUNE_SOURCE_DIR) + "/src/";
    const std::regex include(R"re(^\s*#include "((engine|output)/[a-z_0-9]+)\.(h|inc)")re");
    std::map<std::string, std::set<std::string>> edges;
    for (const std::string folder : {"engine", "output"}) {
        for (const std::string &name : filesOf(src + folder)) {
            const std::string unit = folder + "/" + name.substr(0, name.rfind('.'));
            std::set<std::string> &to = edges[unit];
            std::ifstream in(src + folder + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (std::regex_search(line, m, include) && m[1] != unit) to.insert(m[1]);
            }
        }
    }
    ASSERT_GT(edges.size(), 40u) << "the sources were not found under " << src;
    // Depth-first search; a unit met again while it is on the path closes a circle.
    std::map<std::string, int> mark;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string &)> visit = [&](const std::string &u) {
        mark[u] = 1;
        path.push_back(u);
        for (const std::string &v : edges[u]) {
            if (mark[v] == 1) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), v); it != path.end(); ++it) circle += *it + " -> ";
                ADD_FAILURE() << "include circle: " << circle << v;
            } else if (mark[v] == 0) {
                visit(v);
            }
        }
        path.pop_back();
        mark[u] = 2;
    };
    for (const auto &[unit, to] : edges)
        if (mark[unit] == 0) visit(unit);
}

}  // namespace
