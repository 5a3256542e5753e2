// SPDX-License-Identifier: MIT
// Files and texts of the command-line host: the error line, reading a file
// or standard input whole, pretty JSON and KEY=VALUE pairs.
#include <yyjson.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "json_out.hpp"
#include "text.hpp"
#include "tool.hpp"

namespace tool {

// Carries bytes and messages between the program and its standard streams or files, with a bool
// for success and, in the readers, a reason in err that the caller prints. Standard output is
// buffered, so a failed write may show only at a flush: flush_stdout keeps the first errno in
// g_stdout_errno, and output_written turns it into the final message. The JSON printers and
// split_pair keep no state.
void error(const std::string &message) { std::fprintf(stderr, "vtnh: %s\n", message.c_str()); }

namespace {
int g_stdout_errno = 0;  // why standard output first failed, when known
}  // namespace

void flush_stdout() {
    // Cleared so that a stale errno is not taken for the cause. When only an earlier write failed,
    // it stays 0 and output_written uses its general wording.
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_stdout_errno == 0)
        g_stdout_errno = errno;
}

bool output_written() {
    flush_stdout();
    bool out_ok = !std::ferror(stdout);
    bool err_ok = std::fflush(stderr) == 0 && !std::ferror(stderr);
    if (!out_ok) {
        error(std::string("cannot write to standard output: ") +
              (g_stdout_errno ? std::strerror(g_stdout_errno) : "an earlier write failed"));
        std::fflush(stderr);
    }
    return out_ok && err_ok;
}

bool read_file(const std::string &path, std::string &out, std::string &err) {
    out.clear();
    FILE *f = stdin;
    if (path != "-") {
        // Checked before opening, because fopen can succeed on a directory and fail only at the
        // first read.
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            err = std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            err = "is a directory";
            return false;
        }
        f = std::fopen(path.c_str(), "rb");
        if (!f) {
            err = std::strerror(errno);
            return false;
        }
        // Read in one piece when the size is known.
        if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    // A short read means either end of file or an error, and only ferror tells them apart; errno
    // is saved before fclose can change it.
    bool failed = std::ferror(f) != 0;
    int saved = errno;
    if (f != stdin) std::fclose(f);
    if (failed) {
        err = std::string("cannot read: ") + std::strerror(saved);
        return false;
    }
    return true;
}

bool read_text_file(const std::string &path, std::string &out, std::string &err) {
    if (!read_file(path, out, err)) return false;
    size_t nul = out.find('\0');
    if (nul != std::string::npos) {
        err = "holds a NUL byte at offset " + std::to_string(nul) + " (not a UTF-8 JSON text)";
        return false;
    }
    return true;
}

std::string pretty_json(const std::string &compact) {
    yyjson_doc *doc = yyjson_read(compact.data(), compact.size(), 0);
    if (!doc) return compact;
    size_t len = 0;
    char *text = yyjson_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
    yyjson_doc_free(doc);
    if (!text) return compact;
    std::string result(text, len);
    std::free(text);
    return result;
}

bool print_pretty(yyjson_mut_doc *doc) {
    size_t len = 0;
    char *text = yyjson_mut_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
    if (!text) return false;
    // Checked before the first byte goes out, so false leaves standard output untouched. A failed
    // write does not change the result; it shows in output_written.
    bool ok = valid_utf8(std::string_view(text, len));
    if (ok) {
        std::fwrite(text, 1, len, stdout);
        std::fputc('\n', stdout);
    }
    std::free(text);
    return ok;
}

bool split_pair(const std::string &text, std::string &key, std::string &value) {
    size_t eq = text.find('=');
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c", "a=" gives an empty value, and "=b"
    // is refused.
    if (eq == std::string::npos || eq == 0) return false;
    key = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

}  // namespace tool
