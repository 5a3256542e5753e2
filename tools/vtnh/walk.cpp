// SPDX-License-Identifier: MIT
// The walk over the command-line paths: every readable folder listed, each
// one that cannot be listed reported under its own path, links to folders
// followed once.
#include "walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tool {
namespace {

// Whether text matches the glob; "*" stops at "/", "**" does not.
bool glob_match(std::string_view g, std::string_view t) {
    while (!g.empty()) {
        if (g.substr(0, 2) == "**") {
            std::string_view rest = g.substr(2);
            // "**/" also matches no folder at all.
            if (rest.substr(0, 1) == "/" && glob_match(rest.substr(1), t)) return true;
            for (size_t i = 0; i <= t.size(); i++)
                if (glob_match(rest, t.substr(i))) return true;
            return false;
        }
        if (g[0] == '*') {
            for (size_t i = 0; i <= t.size(); i++) {
                if (glob_match(g.substr(1), t.substr(i))) return true;
                // The rest may match right before a slash, but the star cannot take the slash
                // itself: "*.json" does not match "a/b.json".
                if (i < t.size() && t[i] == '/') break;
            }
            return false;
        }
        if (t.empty()) return false;
        if (g[0] == '[') {
            // The search starts at 2 so that a "]" right after the "[" is a member of the set.
            // Without a closing bracket the "[" is compared as a plain character below.
            size_t close = g.find(']', 2);
            if (close != std::string_view::npos) {
                std::string_view set = g.substr(1, close - 1);
                bool negate = !set.empty() && (set[0] == '!' || set[0] == '^');
                if (negate) set.remove_prefix(1);
                bool hit = false;
                for (size_t i = 0; i < set.size(); i++) {
                    // A "-" needs a character on both sides to form a range; in "[a-c_]" the range
                    // takes three characters and "_" stands alone, while in "[a-]" the "-" is
                    // literal.
                    if (i + 2 < set.size() && set[i + 1] == '-') {
                        hit = hit || (t[0] >= set[i] && t[0] <= set[i + 2]);
                        i += 2;
                    } else {
                        hit = hit || t[0] == set[i];
                    }
                }
                // Fails for a miss in a plain set and for a hit in a negated one. Even a negated
                // set does not take a slash.
                if (hit == negate || t[0] == '/') return false;
                g.remove_prefix(close + 1);
                t.remove_prefix(1);
                continue;
            }
        }
        if (g[0] == '?' ? t[0] == '/' : g[0] != t[0]) return false;
        g.remove_prefix(1);
        t.remove_prefix(1);
    }
    // The whole text must be used up: "a" does not match "a.json".
    return t.empty();
}

bool is_template_name(std::string_view name) {
    if (name.size() < 5) return false;
    std::string ext(name.substr(name.size() - 5));
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext == ".json";
}

using FolderId = std::pair<dev_t, ino_t>;

// unique_ptr does not call this for a null pointer, so a failed opendir() is not closed.
struct DirClose {
    void operator()(DIR *d) const { closedir(d); }
};

// A depth-first walk that leaves template paths in found and failures in problems. It keeps
// references to both constructor arguments, which must outlive it.
class Walk {
public:
    Walk(const Ignores &ignores, std::vector<Entry> &problems)
        : ignores_(ignores), problems_(problems) {}

    // Lists one folder and every folder below it.
    void folder(const std::string &path, const std::string &rel, FolderId id) {
        // Marked before its members are read, so that a link met further down already finds this
        // folder known.
        visited_.insert(id);
        ancestors_.push_back(id);
        errno = 0;
        std::unique_ptr<DIR, DirClose> dir(opendir(path.c_str()));
        if (!dir) {
            problems_.push_back(
                {path, std::string("cannot list the folder: ") + std::strerror(errno)});
            ancestors_.pop_back();
            return;
        }
        std::vector<std::string> names;
        for (;;) {
            // readdir() returns null both at the end and on failure; only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            dirent *e = readdir(dir.get());
            if (!e) break;
            std::string_view n = e->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
        }
        // Names read before the failure are still walked below.
        if (errno != 0)
            problems_.push_back(
                {path, std::string("cannot list the folder: ") + std::strerror(errno)});
        // Closed before going deeper, so that nested folders do not each hold a descriptor open.
        dir.reset();
        // readdir() gives no fixed order; sorting makes it repeatable which of several links to
        // one folder is followed.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) member(path, rel, name);
        ancestors_.pop_back();
    }

    std::vector<std::string> found;

private:
    void member(const std::string &path, const std::string &rel, const std::string &name) {
        std::string child = path + (path.back() == '/' ? "" : "/") + name;
        // Starts empty at the walked folder, so patterns see "sub/a.json" without the command-line
        // path.
        std::string child_rel = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // A link that leads nowhere is read like a file, so that it is
        // reported when its name is a template's; any other failure to
        // look at an entry is reported under its own path.
        errno = 0;
        bool looked = stat(child.c_str(), &st) == 0;
        if (!looked && errno != ENOENT) {
            problems_.push_back({child, std::string("cannot read: ") + std::strerror(errno)});
            return;
        }
        // st is filled only when stat() succeeded.
        bool is_folder = looked && S_ISDIR(st.st_mode);
        // An excluded folder is not entered, so a later "!" pattern for a file inside it has no
        // effect through this path.
        if (ignores_.excluded(child_rel, is_folder)) return;
        if (!is_folder) {
            if (is_template_name(name)) found.push_back(child);
            return;
        }
        FolderId id{st.st_dev, st.st_ino};
        // Must come before the visited_ test: ancestors are in visited_ as well, and the loop
        // would otherwise be skipped without a report.
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
            problems_.push_back(
                {child, "a link to a folder that holds it; its templates are scanned once", true});
            return;
        }
        // A folder reached again through a link was walked already.
        if (visited_.count(id)) return;
        folder(child, child_rel, id);
    }

    const Ignores &ignores_;
    std::vector<Entry> &problems_;
    // The folders from the walked one down to the current one; folder() pops its own on both ways
    // out.
    std::vector<FolderId> ancestors_;
    std::set<FolderId> visited_;
};

}  // namespace

bool Ignores::add(std::string_view p) {
    Pattern pat{{}, false, false, false};
    if (!p.empty() && p[0] == '!') {
        pat.negated = true;
        p.remove_prefix(1);
    }
    // Removed before the slash test below, so "build/" still matches at any depth, while
    // "docs/build" is anchored.
    if (!p.empty() && p.back() == '/') {
        pat.folder_only = true;
        p.remove_suffix(1);
    }
    if (!p.empty() && p[0] == '/') {
        pat.anchored = true;
        p.remove_prefix(1);
    }
    if (p.empty()) return false;
    pat.anchored = pat.anchored || p.find('/') != std::string_view::npos;
    pat.glob = std::string(p);
    patterns_.push_back(std::move(pat));
    return true;
}

bool Ignores::excluded(std::string_view rel, bool folder) const {
    size_t slash = rel.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    bool out = false;
    // Runs through all patterns, as a later match overrides: "*.json" then "!keep.json" leaves
    // "a/keep.json" in.
    for (const Pattern &p : patterns_) {
        if (p.folder_only && !folder) continue;
        if (glob_match(p.glob, p.anchored ? rel : name)) out = !p.negated;
    }
    return out;
}

void collect(const std::string &arg, const Ignores &ignores, std::vector<Entry> &entries,
             std::set<std::string> &seen) {
    if (arg == "-") {
        if (seen.insert(arg).second) entries.push_back({arg, {}});
        return;
    }
    auto add = [&](const std::string &file) {
        char *real = realpath(file.c_str(), nullptr);
        // realpath() fails for a link that leads nowhere; the spelling then serves as the key.
        // Otherwise two spellings of one file share a key, and the first is kept.
        std::string id = real ? real : file;
        std::free(real);
        if (seen.insert(id).second) entries.push_back({file, {}});
    };
    struct stat st;
    if (stat(arg.c_str(), &st) != 0) {
        entries.push_back({arg, std::strerror(errno)});
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A file named directly is added whatever its extension, and ignores are not asked.
        add(arg);
        return;
    }
    std::vector<Entry> problems;
    Walk walk(ignores, problems);
    walk.folder(arg, "", {st.st_dev, st.st_ino});
    // Walk order is not byte order of whole paths: the walk enters folder "a" before file
    // "a.json", yet "a.json" sorts before "a/x.json".
    std::sort(walk.found.begin(), walk.found.end());
    for (const std::string &file : walk.found) add(file);
    // Looks at what the walk found, not at what add() kept, so a folder whose templates were all
    // added earlier is not reported as empty.
    if (walk.found.empty() && problems.empty())
        entries.push_back({arg, "no .json templates in this folder"});
    entries.insert(entries.end(), problems.begin(), problems.end());
}

}  // namespace tool
