// Joining the program's arguments into the one command line the library splits.
#pragma once

#include <string>
#include <vector>

namespace cli {

// An argument is quoted when it is empty or holds white space. The library's
// splitter keeps no double quote inside a quoted argument, and drops a
// leading one from a bare argument, so such arguments cannot be passed:
// they are reported in *bad and the result is false.
inline bool joinArguments(const std::vector<std::string> &args, std::string *line, std::string *bad) {
    line->clear();
    for (const std::string &a : args) {
        bool blank = a.empty();
        bool quote = false;
        for (char c : a) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') blank = true;
            if (c == '"') quote = true;
        }
        if ((blank && quote) || (!a.empty() && a[0] == '"')) {
            *bad = a;
            return false;
        }
        if (!line->empty()) *line += ' ';
        if (blank)
            *line += '"' + a + '"';
        else
            *line += a;
    }
    return true;
}

}  // namespace cli
