// vtnh inventory: scans page templates and reports the handler names they
// require, the way a host does for every template it loads.
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "tool.hpp"
#include "vtnh.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// A run over at least this many templates shows its progress on a terminal.
constexpr size_t kProgressMinFiles = 100;
// The library keeps at most this many warnings.
constexpr int kWarningCap = 256;

struct Warning {
    std::string text;
    int count;
};

struct Scanned {
    std::string file;
    size_t bytes;
    int nodes;
    std::vector<Warning> warnings;
    bool warnings_full;
};

struct Failure {
    std::string file;
    std::string error;
};

struct Row {
    std::string name;
    int refs;
    const char *kind;  // NULL when the catalogue does not know the name
    bool registered;
    bool builtin;
};

// One progress line on standard error, rewritten in place, when standard
// error is a terminal and the run is long.
class Progress {
public:
    explicit Progress(size_t total) : total_(total), on_(total >= kProgressMinFiles && isatty(STDERR_FILENO)) {}

    void step(size_t index) {
        if (!on_) return;
        auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        std::fprintf(stderr, "\rvtnh: scanning template %zu of %zu", index + 1, total_);
        std::fflush(stderr);
        shown_ = true;
        last_ = now;
    }

    // Removes the line, so that a message can be printed in its place.
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

bool is_template_name(const fs::path &path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".json";
}

// One template to scan, or a path that could not give templates (error set).
struct Entry {
    std::string file;
    std::string error;
};

// Adds the templates that one command-line path names: the file itself, or
// every .json file under the folder, in byte order of their paths. A path
// already added (through another spelling too) is not added again.
void collect(const std::string &arg, std::vector<Entry> &entries, std::set<std::string> &seen) {
    auto add = [&](const std::string &file) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(file, ec);
        std::string id = ec ? file : canonical.string();
        if (seen.insert(id).second) entries.push_back({file, {}});
    };
    struct stat st;
    if (stat(arg.c_str(), &st) != 0) {
        entries.push_back({arg, std::strerror(errno)});
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        add(arg);
        return;
    }
    std::vector<std::string> found;
    std::string list_error;
    std::error_code ec;
    fs::recursive_directory_iterator it(arg, fs::directory_options::none, ec);
    if (ec) list_error = "cannot list the folder: " + ec.message();
    for (const fs::recursive_directory_iterator end; !ec && it != end;) {
        std::error_code dir_ec;
        // Entries that are not folders are read, so that a broken link or
        // an unreadable file with a template name is reported.
        if (!it->is_directory(dir_ec) && is_template_name(it->path())) found.push_back(it->path().string());
        it.increment(ec);
        if (ec) list_error = "cannot list the folder: " + ec.message();
    }
    std::sort(found.begin(), found.end());
    for (const std::string &file : found) add(file);
    if (!list_error.empty())
        entries.push_back({arg, list_error});
    else if (found.empty())
        entries.push_back({arg, "no .json templates in this folder"});
}

// The warnings the library holds, identical texts in a row folded together.
std::vector<Warning> held_warnings() {
    std::vector<Warning> list;
    for (int i = 0; i < vtnh_warning_count(); i++) {
        const char *w = vtnh_warning(i);
        if (!w) continue;
        if (!list.empty() && list.back().text == w)
            list.back().count++;
        else
            list.push_back({w, 1});
    }
    return list;
}

void print_warnings(const Scanned &t) {
    for (const Warning &w : t.warnings) {
        if (w.count > 1)
            std::fprintf(stderr, "vtnh: %s: warning: %s (%d times)\n", t.file.c_str(), w.text.c_str(), w.count);
        else
            std::fprintf(stderr, "vtnh: %s: warning: %s\n", t.file.c_str(), w.text.c_str());
    }
    if (t.warnings_full)
        std::fprintf(stderr, "vtnh: %s: warning: more warnings were dropped (the library keeps %d)\n",
                     t.file.c_str(), kWarningCap);
}

struct Totals {
    size_t templates = 0;
    size_t failed = 0;
    size_t bytes = 0;
    int nodes = 0;
    int empty = 0;
    int distinct = 0;
    int missing = 0;
    int unknown = 0;
};

void print_table(const std::vector<Row> &rows, const Totals &t) {
    if (rows.empty()) {
        std::printf("No handler names required.\n\n");
    } else {
        size_t w_name = 4, w_refs = 4, w_kind = 4;
        for (const Row &r : rows) {
            w_name = std::max(w_name, r.name.size());
            w_refs = std::max(w_refs, std::to_string(r.refs).size());
            w_kind = std::max(w_kind, std::strlen(r.kind ? r.kind : "unknown"));
        }
        std::printf("%-*s  %*s  %-*s  %s\n", static_cast<int>(w_name), "NAME", static_cast<int>(w_refs), "REFS",
                    static_cast<int>(w_kind), "KIND", "HANDLER");
        for (const Row &r : rows)
            std::printf("%-*s  %*d  %-*s  %s\n", static_cast<int>(w_name), r.name.c_str(), static_cast<int>(w_refs),
                        r.refs, static_cast<int>(w_kind), r.kind ? r.kind : "unknown",
                        r.builtin ? "built-in" : r.registered ? "registered" : "missing");
        std::printf("\n");
    }
    std::printf("%zu template%s", t.templates, t.templates == 1 ? "" : "s");
    if (t.failed) std::printf(" (%zu failed)", t.failed);
    std::printf(", %zu bytes, %d handler node%s (%d empty), %d distinct name%s, %d missing, %d unknown\n", t.bytes,
                t.nodes, t.nodes == 1 ? "" : "s", t.empty, t.distinct, t.distinct == 1 ? "" : "s", t.missing,
                t.unknown);
}

bool print_json(const std::vector<Scanned> &scanned, const std::vector<Failure> &failures,
                const std::vector<Row> &rows, const Totals &t) {
    yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
    if (!doc) return false;
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);

    yyjson_mut_val *templates = yyjson_mut_arr(doc);
    for (const Scanned &s : scanned) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, templates);
        yyjson_mut_obj_add_strcpy(doc, o, "file", s.file.c_str());
        yyjson_mut_obj_add_uint(doc, o, "bytes", s.bytes);
        yyjson_mut_obj_add_int(doc, o, "handler_nodes", s.nodes);
        yyjson_mut_val *warnings = yyjson_mut_obj_add_arr(doc, o, "warnings");
        for (const Warning &w : s.warnings) {
            yyjson_mut_val *wo = yyjson_mut_arr_add_obj(doc, warnings);
            yyjson_mut_obj_add_strcpy(doc, wo, "text", w.text.c_str());
            yyjson_mut_obj_add_int(doc, wo, "count", w.count);
        }
        yyjson_mut_obj_add_bool(doc, o, "warnings_dropped", s.warnings_full);
    }
    yyjson_mut_obj_add_val(doc, root, "templates", templates);

    yyjson_mut_val *fails = yyjson_mut_obj_add_arr(doc, root, "failures");
    for (const Failure &f : failures) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, fails);
        yyjson_mut_obj_add_strcpy(doc, o, "file", f.file.c_str());
        yyjson_mut_obj_add_strcpy(doc, o, "error", f.error.c_str());
    }

    yyjson_mut_val *handlers = yyjson_mut_obj_add_arr(doc, root, "handlers");
    for (const Row &r : rows) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, handlers);
        yyjson_mut_obj_add_strcpy(doc, o, "name", r.name.c_str());
        yyjson_mut_obj_add_int(doc, o, "refs", r.refs);
        if (r.kind)
            yyjson_mut_obj_add_str(doc, o, "kind", r.kind);
        else
            yyjson_mut_obj_add_null(doc, o, "kind");
        yyjson_mut_obj_add_bool(doc, o, "registered", r.registered);
        yyjson_mut_obj_add_bool(doc, o, "builtin", r.builtin);
    }

    yyjson_mut_val *sum = yyjson_mut_obj_add_obj(doc, root, "summary");
    yyjson_mut_obj_add_uint(doc, sum, "templates", t.templates);
    yyjson_mut_obj_add_uint(doc, sum, "failed", t.failed);
    yyjson_mut_obj_add_uint(doc, sum, "bytes", t.bytes);
    yyjson_mut_obj_add_int(doc, sum, "handler_nodes", t.nodes);
    yyjson_mut_obj_add_int(doc, sum, "empty_nodes", t.empty);
    yyjson_mut_obj_add_int(doc, sum, "distinct_names", t.distinct);
    yyjson_mut_obj_add_int(doc, sum, "missing", t.missing);
    yyjson_mut_obj_add_int(doc, sum, "unknown", t.unknown);

    size_t len = 0;
    char *text = yyjson_mut_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES | YYJSON_WRITE_ALLOW_INVALID_UNICODE, &len);
    yyjson_mut_doc_free(doc);
    if (!text) return false;
    std::fwrite(text, 1, len, stdout);
    std::fputc('\n', stdout);
    std::free(text);
    return true;
}

}  // namespace

int inventory(const InventoryOptions &options) {
    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (const std::string &arg : options.paths) collect(arg, entries, seen);

    // Templates scanned before the library is initialised would be
    // forgotten by the initialisation.
    if (int rc = vtnh_init(); rc != 0) {
        error(std::string("cannot initialise the library: ") + vtnh_last_error());
        return kExitFailed;
    }

    std::vector<Scanned> scanned;
    std::vector<Failure> failures;
    Totals totals;
    Progress progress(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string &file = entries[i].file;
        progress.step(i);
        std::string text, err = entries[i].error;
        if (!err.empty() || !read_text_file(file, text, err)) {
            progress.clear();
            error(file + ": " + err);
            failures.push_back({file, err});
            continue;
        }
        int nodes = vtnh_scan_template(text.c_str());
        if (nodes < 0) err = vtnh_last_error();
        Scanned s{file, text.size(), nodes, held_warnings(), vtnh_warning_count() >= kWarningCap};
        if (!s.warnings.empty() || nodes < 0) progress.clear();
        print_warnings(s);
        // Starting an invocation is what clears the warning list without
        // forgetting the templates scanned so far; every template then gets
        // the library's whole warning list to itself.
        if (vtnh_warning_count() > 0) vtnh_invoke_begin("vtnh-inventory");
        if (nodes < 0) {
            error(file + ": " + err);
            failures.push_back({file, err});
            continue;
        }
        totals.bytes += s.bytes;
        scanned.push_back(std::move(s));
    }
    progress.clear();

    std::vector<Row> rows;
    int count = vtnh_required_count();
    for (int i = 0; i < count; i++) {
        const char *name = vtnh_required(i);
        if (!name) continue;
        Row r{name, vtnh_required_refs(name), vtnh_known_kind(name), vtnh_is_registered(name) == 1,
              vtnh_is_builtin(name) == 1};
        if (!r.kind) totals.unknown++;
        rows.push_back(std::move(r));
    }
    totals.templates = scanned.size();
    totals.failed = failures.size();
    totals.nodes = vtnh_scan_node_count();
    totals.empty = vtnh_scan_empty_count();
    totals.distinct = static_cast<int>(rows.size());
    totals.missing = vtnh_missing_count();

    bool written = true;
    if (options.json)
        written = print_json(scanned, failures, rows, totals);
    else
        print_table(rows, totals);
    vtnh_shutdown();
    std::fflush(stdout);
    if (!written) {
        error("the inventory could not be written as JSON (out of memory)");
        return kExitFailed;
    }

    int status = failures.empty() ? kExitOk : kExitFailed;
    if (options.strict && totals.unknown > 0) {
        std::string names;
        for (const Row &r : rows)
            if (!r.kind) names += (names.empty() ? "" : ", ") + r.name;
        error("--strict: " + std::to_string(totals.unknown) + " required name" + (totals.unknown == 1 ? " is" : "s are") +
              " unknown to the catalogue: " + names);
        status = kExitFailed;
    }
    return status;
}

}  // namespace tool
