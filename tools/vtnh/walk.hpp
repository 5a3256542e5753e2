// SPDX-License-Identifier: MIT
// The templates that the command-line paths name: standard input, files,
// and every .json file under folders, with ignore patterns.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Patterns in the form of ignore files: "*" and "?" within one name, "**"
// across names, "[...]" a set; a pattern that holds no slash but a final
// one matches a name at any depth, one that does is matched from the top of
// the walked folder; a final "/" matches folders only; "!" brings back what
// an earlier pattern excluded. The last pattern that matches decides.
class Ignores {
public:
    // False for an empty pattern (or one that is only "!" or "/").
    bool add(std::string_view pattern);
    // rel is the path below the walked folder, names separated by "/".
    bool excluded(std::string_view rel, bool folder) const;
    bool empty() const { return patterns_.empty(); }

private:
    struct Pattern {
        std::string glob;  // without "!", the leading "/" and the final "/"
        bool negated;
        bool anchored;  // matched against the whole path, else against each name's tail
        bool folder_only;
    };
    std::vector<Pattern> patterns_;
};

// One template to scan, or a path that could not give templates (error
// set): a folder that cannot be listed, a path that does not exist. A link
// that leads back to a folder it is in is set apart (cycle), so that it can
// be reported without failing the run.
struct Entry {
    std::string file;
    std::string error;
    bool cycle = false;
};

// Adds the templates that one command-line path names: standard input for
// "-", the file itself, or every .json file under the folder (links to
// folders followed once) that ignores do not exclude, in byte order of
// their paths, each error after them. Paths keep the spelling given. A file
// already added (through another spelling too) is not added again.
void collect(const std::string &arg, const Ignores &ignores, std::vector<Entry> &entries,
             std::set<std::string> &seen);

}  // namespace tool
