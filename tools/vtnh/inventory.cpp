// vtnh inventory: scans page templates and reports the handler names they
// require, the way a host does for every template it loads, and where in
// the templates each problem stands.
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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "template.hpp"
#include "text.hpp"
#include "tool.hpp"
#include "vtnh.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// A run over at least this many templates shows its progress on a terminal.
constexpr size_t kProgressMinFiles = 100;
// The library keeps at most this many warnings.
constexpr int kWarningCap = VTNH_MAX_WARNINGS;
// The table's name column is at most this many cells wide.
constexpr size_t kNameColumnCap = 60;
// The library's texts are at most this long (the scan refuses longer ones
// before reading them).
constexpr size_t kMaxTemplateBytes = VTNH_MAX_JSON_BYTES;

// One progress line on standard error, rewritten in place, when standard
// error is a terminal and the run is long.
class Progress {
public:
    explicit Progress(size_t total)
        : total_(total), on_(total >= kProgressMinFiles && isatty(STDERR_FILENO)) {}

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
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".json";
}

// One template to scan, or a path that could not give templates (error set).
struct Entry {
    std::string file;
    std::string error;
};

// Adds the templates that one command-line path names: standard input for
// "-", the file itself, or every .json file under the folder, in byte order of their paths. A path
// already added (through another spelling too) is not added again.
void collect(const std::string &arg, std::vector<Entry> &entries, std::set<std::string> &seen) {
    if (arg == "-") {
        if (seen.insert(arg).second) entries.push_back({arg, {}});
        return;
    }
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
        if (!it->is_directory(dir_ec) && is_template_name(it->path()))
            found.push_back(it->path().string());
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

// How a file is named in what the program prints.
std::string display_path(const std::string &file) { return file == "-" ? "<stdin>" : file; }

// One problem or remark, with the place it concerns.
struct Finding {
    std::string file;               // as display_path gives it
    std::optional<Position> where;  // absent for a whole file
    bool error = false;
    std::string check;  // "scan" for the library's warnings, else the program's own check
    std::string name;   // the handler name concerned; empty when none
    std::string text;   // names in it are shown escaped
};

// file:line:col: warning: text, the form editors and CI annotations read.
void print_finding(const Finding &f) {
    std::string place = shown(f.file, true);
    if (f.where)
        place += ":" + std::to_string(f.where->line) + ":" + std::to_string(f.where->column);
    std::fprintf(stderr, "%s: %s: %s\n", place.c_str(), f.error ? "error" : "warning",
                 f.text.c_str());
}

struct Scanned {
    std::string file;
    size_t bytes;
    int nodes;
    std::vector<Finding> warnings;  // the library's, in its order
    bool warnings_full;
};

struct WhereHit {
    std::string name;
    std::string file;
    Position where;
};

struct Row {
    std::string name;
    int refs;
    const char *kind;  // NULL when the catalogue does not know the name
    bool registered;
    bool builtin;
    bool known;  // in the catalogue, or registered
};

struct Totals {
    size_t scanned = 0;
    size_t failed = 0;
    size_t bytes = 0;
    int nodes = 0;
    int empty = 0;
    int distinct = 0;
    int missing = 0;
    int unknown = 0;
};

// Everything the inventory reads before it drives the library.
struct InventoryInputs {
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, size_t>> app_names;  // name and its line in --registered
};

// The names of the --registered file: one a line, white space around a name
// ignored, '#' at the start of a line or after white space begins a comment.
std::vector<std::pair<std::string, size_t>> parse_app_names(const std::string &text) {
    std::vector<std::pair<std::string, size_t>> names;
    size_t line = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        line++;
        start = end + 1;
        for (size_t hash = l.find('#'); hash != std::string::npos; hash = l.find('#', hash + 1))
            if (hash == 0 || l[hash - 1] == ' ' || l[hash - 1] == '\t') {
                l.resize(hash);
                break;
            }
        size_t first = l.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        size_t last = l.find_last_not_of(" \t\r");
        names.emplace_back(l.substr(first, last - first + 1), line);
    }
    return names;
}

bool read_inputs(const InventoryOptions &options, InventoryInputs &in) {
    std::set<std::string> seen;
    for (const std::string &arg : options.paths) collect(arg, in.entries, seen);
    if (options.registered) {
        std::string text, err;
        if (!read_text_file(*options.registered, text, err)) {
            error("--registered " + *options.registered + ": " + err);
            return false;
        }
        in.app_names = parse_app_names(text);
    }
    return true;
}

// A handler that stands for one of the app's own: registered, never run.
int app_handler(const char *, void *) { return VTNH_OK; }

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string in_quotes(std::string_view name) { return "\"" + shown(name) + "\""; }

// What the checks know about one handler name; worked out once per name.
struct NameFacts {
    bool known;               // in the catalogue, or registered
    bool missing;             // --registered given and no handler of the name registered
    std::string suggestions;  // "did you mean" candidates, quoted, or empty
};

class Inventory {
public:
    Inventory(const InventoryOptions &options, const InventoryInputs &in) : o_(options), in_(in) {
        where_.insert(options.where.begin(), options.where.end());
    }

    int drive();

private:
    bool register_app_names();
    void scan(const Entry &entry);
    void check_nodes(const std::string &file, const TemplateFacts &facts,
                     std::vector<std::pair<size_t, Finding>> &out,
                     std::vector<std::pair<size_t, std::string>> &hits);
    const NameFacts &name_facts(const std::string &name);
    Finding finding(const std::string &file, bool error, const char *check, const std::string &name,
                    std::string text) const;
    void fail(const std::string &file, std::optional<Position> where, const std::string &text);
    void build_rows();
    void print_table() const;
    void print_where() const;
    bool print_json() const;
    int strict_status() const;

    const InventoryOptions &o_;
    const InventoryInputs &in_;
    std::unordered_set<std::string> where_;
    std::unordered_map<std::string, NameFacts> names_;
    std::vector<std::string> candidates_;  // catalogue and app names, for "did you mean"
    std::vector<Scanned> scanned_;
    std::vector<Finding> failures_;
    std::vector<Finding> findings_;  // the program's own checks, in template and document order
    std::vector<WhereHit> hits_;
    std::vector<Row> rows_;
    Totals totals_;
    size_t pedantic_ = 0;           // findings of the --pedantic checks
    Progress *progress_ = nullptr;  // while the templates are scanned
};

Finding Inventory::finding(const std::string &file, bool error, const char *check,
                           const std::string &name, std::string text) const {
    Finding f;
    f.file = file;
    f.error = error;
    f.check = check;
    f.name = name;
    f.text = std::move(text);
    return f;
}

void Inventory::fail(const std::string &file, std::optional<Position> where,
                     const std::string &text) {
    Finding f = finding(file, true, "read", {}, text);
    f.where = where;
    if (progress_) progress_->clear();
    print_finding(f);
    failures_.push_back(std::move(f));
}

// Registers the app's names that are not registered yet (the built-in
// handlers stay built-in); a name the library refuses is a failure of the
// --registered file at its line.
bool Inventory::register_app_names() {
    bool ok = true;
    for (const auto &[name, line] : in_.app_names) {
        if (vtnh_is_registered(name.c_str()) == 1) continue;
        if (vtnh_register(name.c_str(), app_handler, nullptr) != VTNH_OK) {
            Position p{line, 1};
            fail(*o_.registered, p, vtnh_last_error());
            ok = false;
        }
    }
    return ok;
}

const NameFacts &Inventory::name_facts(const std::string &name) {
    auto it = names_.find(name);
    if (it != names_.end()) return it->second;
    bool registered = vtnh_is_registered(name.c_str()) == 1;
    NameFacts f{
        vtnh_known_kind(name.c_str()) != nullptr || registered, o_.registered && !registered, {}};
    if (!f.known && o_.pedantic) {
        for (const std::string &c : candidates_)
            if (one_edit_apart(name, c) || equal_ignoring_case(name, c))
                f.suggestions += (f.suggestions.empty() ? "" : " or ") + in_quotes(c);
    }
    return names_.emplace(name, std::move(f)).first->second;
}

// The program's own findings on the nodes of one template, each with the
// offset it concerns: names that fail --strict, the --pedantic checks.
void Inventory::check_nodes(const std::string &file, const TemplateFacts &facts,
                            std::vector<std::pair<size_t, Finding>> &out,
                            std::vector<std::pair<size_t, std::string>> &hits) {
    bool pedantic_error = o_.strict;
    for (const HandlerNode &n : facts.nodes) {
        if (n.name.empty()) continue;
        if (where_.count(n.name)) hits.emplace_back(n.object, n.name);
        const NameFacts &nf = name_facts(n.name);
        std::string did_you_mean =
            nf.suggestions.empty() ? "" : "; did you mean " + nf.suggestions + "?";
        bool reported = false;
        if (o_.strict && (nf.missing || !nf.known)) {
            std::string text = "handler " + in_quotes(n.name);
            if (nf.missing) text += " is not registered by the app";
            if (nf.missing && !nf.known) text += " and";
            if (!nf.known) text += " is unknown to the catalogue";
            out.emplace_back(n.value, finding(file, true, nf.missing ? "missing" : "unknown",
                                              n.name, text + did_you_mean));
            reported = true;
        }
        if (!o_.pedantic) continue;
        if (!reported && !did_you_mean.empty())
            out.emplace_back(
                n.value, finding(file, pedantic_error, "near-miss", n.name,
                                 "handler " + in_quotes(n.name) + " is unknown" + did_you_mean));
        if (n.source == HandlerNode::Source::number || n.source == HandlerNode::Source::boolean)
            out.emplace_back(
                n.value,
                finding(file, pedantic_error, "scalar-name", n.name,
                        "handler name " + shown(n.name) + " is a " +
                            (n.source == HandlerNode::Source::number ? "number" : "boolean") +
                            ", not a string"));
        bool leading = is_ascii_space(n.name.front()), trailing = is_ascii_space(n.name.back());
        if (n.source == HandlerNode::Source::string && (leading || trailing))
            out.emplace_back(n.value, finding(file, pedantic_error, "white-space", n.name,
                                              "handler name " + in_quotes(n.name) + " has " +
                                                  (leading && trailing ? "leading and trailing"
                                                   : leading           ? "leading"
                                                                       : "trailing") +
                                                  " white space"));
    }
    if (!o_.pedantic) return;
    for (const TypeInOtherCase &t : facts.other_case)
        out.emplace_back(t.object,
                         finding(file, pedantic_error, "type-case", {},
                                 "Type " + in_quotes(t.type) +
                                     " differs from \"NativeHandler\" only in letter case, so this "
                                     "object is no handler node"));
}

// Scans one template with the library, then finds where the library's
// warnings and the program's own findings stand in it.
void Inventory::scan(const Entry &entry) {
    std::string file = display_path(entry.file);
    std::string text, err = entry.error;
    if (!err.empty() || !read_file(entry.file, text, err)) {
        fail(file, std::nullopt, err);
        return;
    }
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        fail(file, LineIndex(text).at(nul),
             "holds a NUL byte at offset " + std::to_string(nul) + " (not a UTF-8 JSON text)");
        return;
    }
    int nodes = vtnh_scan_template(text.c_str());
    if (nodes < 0) err = vtnh_last_error();
    std::vector<std::string> held;
    for (int i = 0; i < vtnh_warning_count(); i++)
        if (const char *w = vtnh_warning(i)) held.emplace_back(w);
    bool full = vtnh_warning_count() >= kWarningCap;
    // Cleared without forgetting the templates scanned so far: every
    // template gets the library's whole warning list to itself.
    if (!held.empty()) vtnh_warnings_clear();

    // The program reads the template again only where it has something to
    // place: a failure, a warning, or a check asked for.
    TemplateFacts facts;
    size_t error_offset = 0;
    bool wanted = nodes < 0 || !held.empty() || !where_.empty() || o_.strict || o_.pedantic;
    bool readable =
        wanted && text.size() <= kMaxTemplateBytes && read_template(text, facts, error_offset);
    LineIndex lines(text);
    if (nodes < 0) {
        std::optional<Position> where;
        if (wanted && text.size() <= kMaxTemplateBytes && !readable) where = lines.at(error_offset);
        fail(file, where, err);
        return;
    }

    // The library's warnings, each at the place the same walk finds for it
    // (the walk meets them in the same order); unplaced if the two differ.
    bool placed = readable && held.size() <= facts.warnings.size() &&
                  (held.size() == facts.warnings.size() || full);
    for (size_t i = 0; placed && i < held.size(); i++) placed = facts.warnings[i].text == held[i];
    std::vector<std::pair<size_t, Finding>> found;
    Scanned s{file, text.size(), nodes, {}, full};
    for (size_t i = 0; i < held.size(); i++) {
        s.warnings.push_back(finding(file, false, "scan", {}, held[i]));
        if (placed) found.emplace_back(facts.warnings[i].offset, s.warnings.back());
    }
    std::vector<std::pair<size_t, std::string>> hits;
    if (readable) check_nodes(file, facts, found, hits);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[offset, f] : found) f.where = lines.at(offset);
    for (auto &[offset, name] : hits) hits_.push_back({name, file, lines.at(offset)});
    if (placed)
        for (size_t i = 0; i < held.size(); i++)
            s.warnings[i].where = lines.at(facts.warnings[i].offset);

    if (!found.empty() || !s.warnings.empty() || full) progress_->clear();
    if (!placed)
        for (const Finding &f : s.warnings) print_finding(f);
    for (auto &[offset, f] : found) {
        print_finding(f);
        if (f.check == "scan") continue;
        if (f.check != "missing" && f.check != "unknown") pedantic_++;
        findings_.push_back(std::move(f));
    }
    if (full)
        std::fprintf(stderr, "%s: warning: more warnings were dropped (the library keeps %d)\n",
                     shown(file, true).c_str(), kWarningCap);
    totals_.bytes += s.bytes;
    scanned_.push_back(std::move(s));
}

void Inventory::build_rows() {
    int count = vtnh_required_count();
    for (int i = 0; i < count; i++) {
        const char *name = vtnh_required(i);
        if (!name) continue;
        bool registered = vtnh_is_registered(name) == 1;
        const char *kind = vtnh_known_kind(name);
        Row r{name,       vtnh_required_refs(name),   kind,
              registered, vtnh_is_builtin(name) == 1, kind || registered};
        if (!r.known) totals_.unknown++;
        rows_.push_back(std::move(r));
    }
    totals_.scanned = scanned_.size();
    totals_.failed = failures_.size();
    totals_.nodes = vtnh_scan_node_count();
    totals_.empty = vtnh_scan_empty_count();
    totals_.distinct = static_cast<int>(rows_.size());
    totals_.missing = vtnh_missing_count();
}

const char *kind_column(const Row &r) { return r.kind ? r.kind : r.registered ? "app" : "unknown"; }

const char *handler_column(const Row &r) {
    return r.builtin ? "built-in" : r.registered ? "registered" : "missing";
}

const char *plural(long n) { return n == 1 ? "" : "s"; }

void Inventory::print_table() const {
    if (rows_.empty()) {
        std::printf("No handler names required.\n\n");
    } else {
        std::vector<std::string> cells;
        size_t w_name = 4, w_refs = 4, w_kind = 4;
        for (const Row &r : rows_) {
            cells.push_back(fit(shown(r.name), kNameColumnCap));
            w_name = std::max(w_name, display_width(cells.back()));
            w_refs = std::max(w_refs, std::to_string(r.refs).size());
            w_kind = std::max(w_kind, std::strlen(kind_column(r)));
        }
        std::printf("%-*s  %*s  %-*s  %s\n", static_cast<int>(w_name), "NAME",
                    static_cast<int>(w_refs), "REFS", static_cast<int>(w_kind), "KIND", "HANDLER");
        for (size_t i = 0; i < rows_.size(); i++) {
            const Row &r = rows_[i];
            std::string pad(w_name - display_width(cells[i]), ' ');
            std::printf("%s%s  %*d  %-*s  %s\n", cells[i].c_str(), pad.c_str(),
                        static_cast<int>(w_refs), r.refs, static_cast<int>(w_kind), kind_column(r),
                        handler_column(r));
        }
        std::printf("\n");
    }
    const Totals &t = totals_;
    std::printf(
        "templates: %zu scanned, %zu failed; %zu bytes, %d handler node%s (%d empty), %d distinct "
        "name%s, "
        "%d missing, %d unknown\n",
        t.scanned, t.failed, t.bytes, t.nodes, plural(t.nodes), t.empty, t.distinct,
        plural(t.distinct), t.missing, t.unknown);
}

void Inventory::print_where() const {
    for (const WhereHit &h : hits_)
        std::printf("%s:%zu:%zu: %s\n", shown(h.file, true).c_str(), h.where.line, h.where.column,
                    shown(h.name).c_str());
}

// Adds a text member; one that is not UTF-8 is escaped, and the member
// KEY_escaped says so.
void add_text(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const std::string &text) {
    bool escaped = false;
    std::string safe = json_safe(text, escaped);
    yyjson_mut_obj_add(obj, yyjson_mut_strcpy(doc, key),
                       yyjson_mut_strncpy(doc, safe.data(), safe.size()));
    if (escaped)
        yyjson_mut_obj_add(obj, yyjson_mut_strcpy(doc, (std::string(key) + "_escaped").c_str()),
                           yyjson_mut_true(doc));
}

void add_position(yyjson_mut_doc *doc, yyjson_mut_val *obj, const std::optional<Position> &where) {
    if (where) {
        yyjson_mut_obj_add_uint(doc, obj, "line", where->line);
        yyjson_mut_obj_add_uint(doc, obj, "column", where->column);
    } else {
        yyjson_mut_obj_add_null(doc, obj, "line");
        yyjson_mut_obj_add_null(doc, obj, "column");
    }
}

struct MutDocFree {
    void operator()(yyjson_mut_doc *doc) const { yyjson_mut_doc_free(doc); }
};

struct TextFree {
    void operator()(char *text) const { std::free(text); }
};

bool Inventory::print_json() const {
    std::unique_ptr<yyjson_mut_doc, MutDocFree> owner(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *doc = owner.get();
    if (!doc) return false;
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);

    yyjson_mut_val *templates = yyjson_mut_obj_add_arr(doc, root, "templates");
    for (const Scanned &s : scanned_) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, templates);
        add_text(doc, o, "file", s.file);
        yyjson_mut_obj_add_uint(doc, o, "bytes", s.bytes);
        yyjson_mut_obj_add_int(doc, o, "handler_nodes", s.nodes);
        yyjson_mut_val *warnings = yyjson_mut_obj_add_arr(doc, o, "warnings");
        for (const Finding &w : s.warnings) {
            yyjson_mut_val *wo = yyjson_mut_arr_add_obj(doc, warnings);
            add_text(doc, wo, "text", w.text);
            add_position(doc, wo, w.where);
        }
        yyjson_mut_obj_add_bool(doc, o, "warnings_dropped", s.warnings_full);
    }

    yyjson_mut_val *fails = yyjson_mut_obj_add_arr(doc, root, "failures");
    for (const Finding &f : failures_) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, fails);
        add_text(doc, o, "file", f.file);
        add_position(doc, o, f.where);
        add_text(doc, o, "error", f.text);
    }

    yyjson_mut_val *handlers = yyjson_mut_obj_add_arr(doc, root, "handlers");
    for (const Row &r : rows_) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, handlers);
        add_text(doc, o, "name", r.name);
        yyjson_mut_obj_add_int(doc, o, "refs", r.refs);
        if (r.kind)
            yyjson_mut_obj_add_str(doc, o, "kind", r.kind);
        else
            yyjson_mut_obj_add_null(doc, o, "kind");
        yyjson_mut_obj_add_bool(doc, o, "registered", r.registered);
        yyjson_mut_obj_add_bool(doc, o, "builtin", r.builtin);
        yyjson_mut_obj_add_bool(doc, o, "known", r.known);
    }

    yyjson_mut_val *findings = yyjson_mut_obj_add_arr(doc, root, "findings");
    for (const Finding &f : findings_) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, findings);
        add_text(doc, o, "file", f.file);
        add_position(doc, o, f.where);
        yyjson_mut_obj_add_str(doc, o, "severity", f.error ? "error" : "warning");
        yyjson_mut_obj_add_strcpy(doc, o, "check", f.check.c_str());
        if (f.name.empty())
            yyjson_mut_obj_add_null(doc, o, "name");
        else
            add_text(doc, o, "name", f.name);
        add_text(doc, o, "text", f.text);
    }

    yyjson_mut_val *where = yyjson_mut_obj_add_arr(doc, root, "where");
    for (const WhereHit &h : hits_) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, where);
        add_text(doc, o, "name", h.name);
        add_text(doc, o, "file", h.file);
        add_position(doc, o, h.where);
    }

    const Totals &t = totals_;
    yyjson_mut_val *sum = yyjson_mut_obj_add_obj(doc, root, "summary");
    yyjson_mut_obj_add_uint(doc, sum, "scanned", t.scanned);
    yyjson_mut_obj_add_uint(doc, sum, "failed", t.failed);
    yyjson_mut_obj_add_uint(doc, sum, "bytes", t.bytes);
    yyjson_mut_obj_add_int(doc, sum, "handler_nodes", t.nodes);
    yyjson_mut_obj_add_int(doc, sum, "empty_nodes", t.empty);
    yyjson_mut_obj_add_int(doc, sum, "distinct_names", t.distinct);
    yyjson_mut_obj_add_int(doc, sum, "missing", t.missing);
    yyjson_mut_obj_add_int(doc, sum, "unknown", t.unknown);

    size_t len = 0;
    std::unique_ptr<char, TextFree> text(
        yyjson_mut_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, &len));
    // Every text was made UTF-8 above; the check keeps it so whatever slips.
    if (!text || !valid_utf8(std::string_view(text.get(), len))) return false;
    std::fwrite(text.get(), 1, len, stdout);
    std::fputc('\n', stdout);
    return true;
}

// The exit status --strict adds, with what it found said on standard error.
int Inventory::strict_status() const {
    if (!o_.strict) return kExitOk;
    int status = kExitOk;
    auto report = [&](const char *what, auto selected) {
        std::string names;
        int n = 0;
        for (const Row &r : rows_)
            if (selected(r)) {
                names += (names.empty() ? "" : ", ") + shown(r.name);
                n++;
            }
        if (n == 0) return;
        error("--strict: " + std::to_string(n) + " required name" + (n == 1 ? " is " : "s are ") +
              what + ": " + names);
        status = kExitFailed;
    };
    report("unknown to the catalogue", [](const Row &r) { return !r.known; });
    if (o_.registered)
        report("not registered by the app", [](const Row &r) { return !r.registered; });
    if (pedantic_ > 0) {
        error("--strict: " + std::to_string(pedantic_) + " --pedantic finding" +
              plural(static_cast<long>(pedantic_)));
        status = kExitFailed;
    }
    return status;
}

int Inventory::drive() {
    // Templates scanned before the library is initialised would be
    // forgotten by the initialisation.
    if (vtnh_init() != 0) {
        error(std::string("cannot initialise the library: ") + vtnh_last_error());
        return kExitFailed;
    }
    register_app_names();
    for (int i = 0; i < vtnh_known_count(); i++) candidates_.emplace_back(vtnh_known_name(i));
    // Each candidate once: an app name that the catalogue also holds is already there.
    for (const auto &[name, line] : in_.app_names)
        if (!vtnh_known_kind(name.c_str())) candidates_.push_back(name);

    Progress progress(in_.entries.size());
    progress_ = &progress;
    for (size_t i = 0; i < in_.entries.size(); i++) {
        progress.step(i);
        scan(in_.entries[i]);
    }
    progress.clear();
    progress_ = nullptr;
    build_rows();

    bool written = true;
    if (o_.json)
        written = print_json();
    else if (!o_.where.empty())
        print_where();
    else
        print_table();
    vtnh_shutdown();
    std::fflush(stdout);
    if (!written) {
        error("the inventory could not be written as JSON (out of memory)");
        return kExitFailed;
    }
    int status = failures_.empty() ? kExitOk : kExitFailed;
    return strict_status() == kExitOk ? status : kExitFailed;
}

}  // namespace

int inventory(const InventoryOptions &options) {
    InventoryInputs in;
    if (!read_inputs(options, in)) return kExitFailed;
    return Inventory(options, in).drive();
}

}  // namespace tool
