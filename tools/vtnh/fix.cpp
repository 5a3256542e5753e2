// SPDX-License-Identifier: MIT
// --fix and --fix-dry-run: the edits of the mechanical findings applied to
// a template's bytes, every other byte kept, or shown as a unified diff.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inventory.hpp"

namespace tool {
namespace {

// The edits in order, each one that overlaps an earlier one left out.
std::vector<Edit> ordered(std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.offset < b.offset; });
    std::vector<Edit> out;
    for (Edit &e : edits)
        if (out.empty() || e.offset >= out.back().offset + out.back().length)
            out.push_back(std::move(e));
    return out;
}

std::string applied(const std::string &text, const std::vector<Edit> &edits, size_t from,
                    size_t to) {
    std::string out;
    size_t at = from;
    for (const Edit &e : edits) {
        if (e.offset < from || e.offset >= to) continue;
        out.append(text, at, e.offset - at);
        out += e.text;
        at = e.offset + e.length;
    }
    out.append(text, at, to - at);
    return out;
}

size_t line_start(const std::string &t, size_t at) {
    size_t nl = at == 0 ? std::string::npos : t.rfind('\n', at - 1);
    return nl == std::string::npos ? 0 : nl + 1;
}

size_t line_end(const std::string &t, size_t at) {
    size_t nl = t.find('\n', at);
    return nl == std::string::npos ? t.size() : nl + 1;
}

// The lines of a part, each prefixed, with the mark of a missing final
// line end.
void print_lines(char prefix, const std::string &part) {
    for (size_t i = 0; i < part.size();) {
        size_t e = line_end(part, i);
        std::string line = part.substr(i, e - i);
        std::printf("%c%s", prefix, line.c_str());
        if (line.back() != '\n') std::printf("\n\\ No newline at end of file\n");
        i = e;
    }
}

// A unified diff without context lines: one hunk per run of lines that
// edits touch. The edits do not add or remove line ends.
void print_diff(const std::string &path, const std::string &text, const std::vector<Edit> &edits) {
    std::printf("--- a/%s\n+++ b/%s\n", path.c_str(), path.c_str());
    for (size_t i = 0; i < edits.size();) {
        size_t from = line_start(text, edits[i].offset);
        size_t to = line_end(text, edits[i].offset + edits[i].length);
        size_t j = i + 1;
        while (j < edits.size() && edits[j].offset < to) {
            to = std::max(to, line_end(text, edits[j].offset + edits[j].length));
            j++;
        }
        size_t first = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + from, '\n'));
        std::string old = text.substr(from, to - from);
        size_t count = static_cast<size_t>(std::count(old.begin(), old.end(), '\n')) +
                       (old.back() == '\n' ? 0 : 1);
        std::printf("@@ -%zu,%zu +%zu,%zu @@\n", first, count, first, count);
        print_lines('-', old);
        print_lines('+', applied(text, edits, from, to));
        i = j;
    }
}

// Writes the text in place of the file through a file beside it, with the
// file's permissions; a link keeps being a link, to the file rewritten.
// False with errno set when it cannot.
bool replace_file(const std::string &link, const std::string &text) {
    char *real = realpath(link.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    std::free(real);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::string tmp = path + ".vtnh-fix";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    ok = ok && chmod(tmp.c_str(), st.st_mode & 07777) == 0 &&
         std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        std::remove(tmp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace

void Inventory::apply_fixes(const std::string &file, const std::string &path,
                            const std::string &text, std::vector<Edit> edits) {
    edits = ordered(std::move(edits));
    if (path == "-") {
        error(file + ": standard input cannot be fixed in place");
        fix_failed_ = true;
        return;
    }
    if (o_.fix_dry_run) {
        print_diff(shown(path, true), text, edits);
    } else if (!replace_file(path, applied(text, edits, 0, text.size()))) {
        error(shown(path, true) + ": cannot write the fixes: " + std::strerror(errno));
        fix_failed_ = true;
        return;
    }
    fixed_ += edits.size();
    fixed_files_++;
}

}  // namespace tool
