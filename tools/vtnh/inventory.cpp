// SPDX-License-Identifier: MIT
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

#include "findings.hpp"
#include "json_out.hpp"
#include "rules.hpp"
#include "suppress.hpp"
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

// file:line:col: warning: text [rule], the form editors and CI annotations
// read.
void print_finding(const Finding &f) {
    std::string place = shown(f.file, true);
    if (f.where)
        place += ":" + std::to_string(f.where->line) + ":" + std::to_string(f.where->column);
    std::fprintf(stderr, "%s: %s: %s [%s]\n", place.c_str(),
                 f.level == Level::error ? "error" : "warning", f.text.c_str(), f.rule->id);
}

// Whether the library dropped warnings of a template: it keeps at most
// kWarningCap, so a full list says only that some may have been dropped,
// unless the program's own walk counts the warnings.
enum class Dropped { no, yes, unknown };

struct Scanned {
    std::string file;
    size_t bytes;
    int nodes;
    std::vector<Finding> warnings;  // the library's that are reported, in its order
    Dropped dropped;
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
    Inventory(const InventoryOptions &options, const InventoryInputs &in, const RuleSet &rules)
        : o_(options), in_(in), rules_(rules) {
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
    // Adds the finding of an enabled rule at offset to out.
    void add(std::vector<std::pair<size_t, Finding>> &out, size_t offset, const std::string &file,
             const char *rule, const std::string &name, std::string text) const;
    void fail(const std::string &file, std::optional<Position> where, const std::string &text,
              bool of_template);
    void report(Finding f);
    void build_rows();
    void list_failed(const char *what, int code);
    void print_table() const;
    void print_where() const;
    bool print_json() const;
    int error_status() const;

    const InventoryOptions &o_;
    const InventoryInputs &in_;
    const RuleSet &rules_;
    std::unordered_set<std::string> where_;
    std::unordered_map<std::string, NameFacts> names_;
    std::vector<std::string> candidates_;  // catalogue and app names, for "did you mean"
    std::vector<Scanned> scanned_;
    std::vector<Finding> failures_;     // of the templates
    std::vector<Finding> file_errors_;  // of the --registered file
    std::vector<Finding>
        findings_;  // the program's own checks, reported, in template and document order
    std::vector<Finding> results_;          // every finding, suppressed ones too, in the order met
    std::vector<SarifRun::File> files_;     // every file read, in the order met
    std::vector<std::string> list_errors_;  // the lists the library could not build
    std::vector<WhereHit> hits_;
    std::vector<Row> rows_;
    Totals totals_;
    size_t suppressed_ = 0;
    bool rows_whole_ = true;
    bool missing_known_ = true;
    Progress *progress_ = nullptr;  // while the templates are scanned
};

void Inventory::add(std::vector<std::pair<size_t, Finding>> &out, size_t offset,
                    const std::string &file, const char *rule, const std::string &name,
                    std::string text) const {
    const Rule *r = find_rule(rule);
    if (!rules_.on(*r)) return;
    Finding f;
    f.file = file;
    f.rule = r;
    f.level = rules_.level(*r);
    f.name = name;
    f.text = std::move(text);
    out.emplace_back(offset, std::move(f));
}

// Prints a finding that is not suppressed and records it for SARIF.
void Inventory::report(Finding f) {
    if (f.suppressed)
        suppressed_++;
    else
        print_finding(f);
    results_.push_back(std::move(f));
}

void Inventory::fail(const std::string &file, std::optional<Position> where,
                     const std::string &text, bool of_template) {
    Finding f;
    f.file = file;
    f.where = where;
    f.rule = find_rule("read-failure");
    f.level = Level::error;
    f.text = text;
    if (progress_) progress_->clear();
    (of_template ? failures_ : file_errors_).push_back(f);
    report(std::move(f));
}

// Registers the app's names that are not registered yet (the built-in
// handlers stay built-in); a name the library refuses is an error of the
// --registered file at its line, not of a template.
bool Inventory::register_app_names() {
    bool ok = true;
    for (const auto &[name, line] : in_.app_names) {
        if (vtnh_is_registered(name.c_str()) == 1) continue;
        if (vtnh_register(name.c_str(), app_handler, nullptr) != VTNH_OK) {
            Position p{line, 1};
            fail(*o_.registered, p, vtnh_last_error(), false);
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
    if (!f.known && rules_.on(*find_rule("near-miss"))) {
        for (const std::string &c : candidates_)
            if (one_edit_apart(name, c) || equal_ignoring_case(name, c))
                f.suggestions += (f.suggestions.empty() ? "" : " or ") + in_quotes(c);
    }
    return names_.emplace(name, std::move(f)).first->second;
}

const char *empty_text(HandlerNode::Empty e) {
    switch (e) {
        case HandlerNode::Empty::absent:
            return "handler node has no DefaultValue";
        case HandlerNode::Empty::null:
            return "handler node's DefaultValue is null";
        default:
            return "handler node's DefaultValue is empty";
    }
}

// The program's own findings on the nodes of one template, each with the
// offset it concerns.
void Inventory::check_nodes(const std::string &file, const TemplateFacts &facts,
                            std::vector<std::pair<size_t, Finding>> &out,
                            std::vector<std::pair<size_t, std::string>> &hits) {
    for (const HandlerNode &n : facts.nodes) {
        if (n.empty != HandlerNode::Empty::no) {
            add(out, n.value, file, "empty-handler", {},
                std::string(empty_text(n.empty)) + ", so it names no handler");
            continue;
        }
        if (n.name.empty()) continue;
        if (where_.count(n.name)) hits.emplace_back(n.object, n.name);
        const NameFacts &nf = name_facts(n.name);
        std::string did_you_mean =
            nf.suggestions.empty() ? "" : "; did you mean " + nf.suggestions + "?";
        if (n.source == HandlerNode::Source::string && !valid_utf8(n.name))
            add(out, n.value, file, "invalid-utf8", n.name,
                "handler name " + in_quotes(n.name) + " is not valid UTF-8");
        // The suggestion goes with the finding that says the name is unknown,
        // else it is a near-miss finding of its own.
        if (nf.missing)
            add(out, n.value, file, "unregistered-handler", n.name,
                "handler " + in_quotes(n.name) + " is not registered by the app");
        if (!nf.known && rules_.on(*find_rule("unknown-handler")))
            add(out, n.value, file, "unknown-handler", n.name,
                "handler " + in_quotes(n.name) + " is unknown to the catalogue" + did_you_mean);
        else if (!did_you_mean.empty())
            add(out, n.value, file, "near-miss", n.name,
                "handler " + in_quotes(n.name) + " is unknown" + did_you_mean);
        if (n.source == HandlerNode::Source::number || n.source == HandlerNode::Source::boolean)
            add(out, n.value, file, "scalar-name", n.name,
                "handler name " + shown(n.name) + " is a " +
                    (n.source == HandlerNode::Source::number ? "number" : "boolean") +
                    ", not a string");
        bool leading = is_ascii_space(n.name.front()), trailing = is_ascii_space(n.name.back());
        if (n.source == HandlerNode::Source::string && (leading || trailing))
            add(out, n.value, file, "white-space", n.name,
                "handler name " + in_quotes(n.name) + " has " +
                    (leading && trailing ? "leading and trailing"
                     : leading           ? "leading"
                                         : "trailing") +
                    " white space");
    }
    for (const TypeRemark &t : facts.types) {
        std::string type = "Type " + in_quotes(t.type);
        switch (t.kind) {
            case TypeRemark::Kind::prefix:
                add(out, t.object, file, "type-prefix", {},
                    type +
                        " is read as \"NativeHandler\" because it begins with it, so this "
                        "object is a handler node");
                break;
            case TypeRemark::Kind::other_case:
                add(out, t.object, file, "type-case", {},
                    type +
                        " differs from \"NativeHandler\" only in letter case, so this object is no "
                        "handler node");
                break;
            case TypeRemark::Kind::typo:
                add(out, t.object, file, "type-typo", {},
                    type +
                        " is one edit from \"NativeHandler\", so this object is no handler "
                        "node; did you mean \"NativeHandler\"?");
                break;
        }
    }
    for (const IgnoredMember &m : facts.ignored)
        add(out, m.offset, file, "duplicate-member", {},
            "member " + in_quotes(m.key) + " is one of " + std::to_string(m.times) +
                " of that name in this object; only the last one counts, this one is ignored");
}

// Scans one template with the library, then finds where the library's
// warnings and the program's own findings stand in it.
void Inventory::scan(const Entry &entry) {
    std::string file = display_path(entry.file);
    files_.push_back({file, std::nullopt, true});
    std::string text, err = entry.error;
    if (!err.empty() || !read_file(entry.file, text, err)) {
        fail(file, std::nullopt, err, true);
        return;
    }
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        fail(file, LineIndex(text).at(nul),
             "holds a NUL byte at offset " + std::to_string(nul) + " (not a UTF-8 JSON text)",
             true);
        return;
    }
    int nodes = vtnh_scan_template(text.c_str());
    if (nodes < 0) err = vtnh_last_error();
    std::vector<std::string> held;
    for (int i = 0; i < vtnh_warning_count(); i++)
        if (const char *w = vtnh_warning(i)) held.emplace_back(w);
    bool full = held.size() >= static_cast<size_t>(kWarningCap);
    // Cleared without forgetting the templates scanned so far: every
    // template gets the library's whole warning list to itself.
    if (!held.empty()) vtnh_warnings_clear();

    TemplateFacts facts;
    size_t error_offset = 0;
    bool readable = text.size() <= kMaxTemplateBytes && read_template(text, facts, error_offset);
    LineIndex lines(text);
    if (nodes < 0) {
        std::optional<Position> where;
        if (text.size() <= kMaxTemplateBytes && !readable) where = lines.at(error_offset);
        fail(file, where, err, true);
        return;
    }

    // The library's warnings, each at the place of the walk's warning of the
    // same text that comes next (the walk meets them in the same order); one
    // the walk does not find stays without a place.
    std::vector<std::optional<size_t>> placed(held.size());
    size_t next = 0, matched = 0;
    for (size_t i = 0; readable && i < held.size(); i++) {
        size_t j = next;
        while (j < facts.warnings.size() && facts.warnings[j].text != held[i]) j++;
        if (j == facts.warnings.size()) continue;
        placed[i] = facts.warnings[j].offset;
        next = j + 1;
        matched++;
    }
    Dropped dropped = Dropped::no;
    if (full) {
        bool counted = readable && matched == held.size();
        dropped = !counted                              ? Dropped::unknown
                  : facts.warnings.size() > held.size() ? Dropped::yes
                                                        : Dropped::no;
    }

    std::vector<std::pair<size_t, Finding>> found;
    std::vector<std::pair<size_t, std::string>> hits;
    std::vector<Finding> unplaced;
    Scanned s{file, text.size(), nodes, {}, dropped};
    for (size_t i = 0; i < held.size(); i++) {
        const Rule *rule = rule_of_scan_warning(held[i]);
        if (!rule) rule = find_rule("root-not-object");
        if (!rules_.on(*rule)) continue;
        Finding f;
        f.file = file;
        f.rule = rule;
        f.level = rules_.level(*rule);
        f.text = held[i];
        if (placed[i])
            found.emplace_back(*placed[i], std::move(f));
        else
            unplaced.push_back(std::move(f));
    }
    std::vector<std::pair<size_t, std::string>> bad;
    std::optional<Suppressions> silenced;
    if (readable) {
        check_nodes(file, facts, found, hits);
        silenced.emplace(text, facts.comments, bad);
        for (const auto &[offset, id] : bad)
            add(found, offset, file, "bad-suppression", {},
                "vtnh-disable comment names " + in_quotes(id) + ", which is no rule");
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[offset, f] : found) f.where = lines.at(offset);
    for (auto &[offset, name] : hits) hits_.push_back({name, file, lines.at(offset)});

    if (!found.empty() || !unplaced.empty() || full) progress_->clear();
    for (Finding &f : unplaced) {
        f.suppressed = silenced && silenced->silences(*f.rule, f.where);
        if (!f.suppressed) s.warnings.push_back(f);
        report(std::move(f));
    }
    for (auto &[offset, f] : found) {
        f.suppressed = silenced && silenced->silences(*f.rule, f.where);
        if (!f.suppressed)
            (std::strcmp(f.rule->check, "scan") == 0 ? s.warnings : findings_).push_back(f);
        report(std::move(f));
    }
    if (dropped == Dropped::yes)
        std::fprintf(stderr, "%s: warning: more warnings were dropped (the library keeps %d)\n",
                     shown(file, true).c_str(), kWarningCap);
    else if (dropped == Dropped::unknown)
        std::fprintf(stderr,
                     "%s: warning: the library kept %d warnings, its most; more may have been "
                     "dropped\n",
                     shown(file, true).c_str(), kWarningCap);
    totals_.bytes += s.bytes;
    files_.back().bytes = s.bytes;
    scanned_.push_back(std::move(s));
}

// A list the library could not build: said on standard error, and the run
// fails.
void Inventory::list_failed(const char *what, int code) {
    const char *last = vtnh_last_error();
    std::string why = last && *last ? last : vtnh_strerror(code);
    list_errors_.push_back(std::string("cannot list the ") + what + ": " + why);
    error(list_errors_.back());
}

void Inventory::build_rows() {
    int count = vtnh_required_count();
    if (count < 0) {
        list_failed("required handler names", count);
        rows_whole_ = false;
    }
    for (int i = 0; i < count; i++) {
        const char *name = vtnh_required(i);
        if (!name) {
            list_failed("required handler names", VTNH_ERR_OOM);
            rows_whole_ = false;
            rows_.clear();
            break;
        }
        bool registered = vtnh_is_registered(name) == 1;
        const char *kind = vtnh_known_kind(name);
        Row r{name,       vtnh_required_refs(name),   kind,
              registered, vtnh_is_builtin(name) == 1, kind || registered};
        if (!r.known) totals_.unknown++;
        rows_.push_back(std::move(r));
    }
    if (!rows_whole_) totals_.unknown = 0;
    totals_.scanned = scanned_.size();
    totals_.failed = failures_.size();
    totals_.nodes = vtnh_scan_node_count();
    totals_.empty = vtnh_scan_empty_count();
    totals_.distinct = static_cast<int>(rows_.size());
    totals_.missing = vtnh_missing_count();
    if (totals_.missing < 0) {
        list_failed("missing handler names", totals_.missing);
        missing_known_ = false;
        totals_.missing = 0;
    }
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
    // A count the library could not give is shown as "?".
    auto count = [](bool known, int n) { return known ? std::to_string(n) : std::string("?"); };
    std::printf(
        "templates: %zu scanned, %zu failed; %zu bytes, %d handler node%s (%d empty), %s distinct "
        "name%s, "
        "%s missing, %s unknown\n",
        t.scanned, t.failed, t.bytes, t.nodes, plural(t.nodes), t.empty,
        count(rows_whole_, t.distinct).c_str(), rows_whole_ ? plural(t.distinct) : "s",
        count(missing_known_, t.missing).c_str(), count(rows_whole_, t.unknown).c_str());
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
            yyjson_mut_obj_add_str(doc, wo, "rule", w.rule->id);
            yyjson_mut_obj_add_str(doc, wo, "severity",
                                   w.level == Level::error ? "error" : "warning");
        }
        // Known to be dropped, known not to be, or unknown (null).
        if (s.dropped == Dropped::unknown)
            yyjson_mut_obj_add_null(doc, o, "warnings_dropped");
        else
            yyjson_mut_obj_add_bool(doc, o, "warnings_dropped", s.dropped == Dropped::yes);
    }

    auto add_failures = [&](const char *member, const std::vector<Finding> &list) {
        yyjson_mut_val *fails = yyjson_mut_obj_add_arr(doc, root, member);
        for (const Finding &f : list) {
            yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, fails);
            add_text(doc, o, "file", f.file);
            add_position(doc, o, f.where);
            add_text(doc, o, "error", f.text);
        }
    };
    add_failures("failures", failures_);
    add_failures("registered_errors", file_errors_);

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
        yyjson_mut_obj_add_str(doc, o, "severity", f.level == Level::error ? "error" : "warning");
        yyjson_mut_obj_add_str(doc, o, "check", f.rule->check);
        yyjson_mut_obj_add_str(doc, o, "rule", f.rule->id);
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
    auto add_count = [&](const char *key, bool known, int n) {
        if (known)
            yyjson_mut_obj_add_int(doc, sum, key, n);
        else
            yyjson_mut_obj_add_null(doc, sum, key);
    };
    yyjson_mut_obj_add_uint(doc, sum, "scanned", t.scanned);
    yyjson_mut_obj_add_uint(doc, sum, "failed", t.failed);
    yyjson_mut_obj_add_uint(doc, sum, "bytes", t.bytes);
    yyjson_mut_obj_add_int(doc, sum, "handler_nodes", t.nodes);
    yyjson_mut_obj_add_int(doc, sum, "empty_nodes", t.empty);
    add_count("distinct_names", rows_whole_, t.distinct);
    add_count("missing", missing_known_, t.missing);
    add_count("unknown", rows_whole_, t.unknown);
    yyjson_mut_obj_add_uint(doc, sum, "suppressed", suppressed_);

    // Every text was made UTF-8 above; printing checks it so whatever slips.
    return print_pretty(doc);
}

// The exit status the findings give, with what failed said on standard
// error: a finding at the error level fails the run.
int Inventory::error_status() const {
    std::set<std::string> unknown, unregistered;
    size_t pedantic = 0, others = 0;
    for (const Finding &f : results_) {
        if (f.suppressed || f.level != Level::error || f.rule->group == RuleGroup::always) continue;
        std::string_view id = f.rule->id;
        if (o_.strict && id == "unknown-handler")
            unknown.insert(f.name);
        else if (o_.strict && id == "unregistered-handler")
            unregistered.insert(f.name);
        else if (o_.strict && f.rule->group == RuleGroup::pedantic)
            pedantic++;
        else
            others++;
    }
    auto report = [&](const char *what, const std::set<std::string> &names) {
        std::string list;
        for (const std::string &n : names) list += (list.empty() ? "" : ", ") + shown(n);
        size_t n = names.size();
        error("--strict: " + std::to_string(n) + " required name" + (n == 1 ? " is " : "s are ") +
              what + ": " + list);
    };
    if (!unknown.empty()) report("unknown to the catalogue", unknown);
    if (!unregistered.empty()) report("not registered by the app", unregistered);
    if (pedantic > 0)
        error("--strict: " + std::to_string(pedantic) + " --pedantic finding" +
              plural(static_cast<long>(pedantic)));
    if (others > 0)
        error(std::to_string(others) + " finding" + plural(static_cast<long>(others)) + " at the " +
              "error level (--error)");
    return unknown.empty() && unregistered.empty() && pedantic == 0 && others == 0 ? kExitOk
                                                                                   : kExitFailed;
}

int Inventory::drive() {
    // Templates scanned before the library is initialised would be
    // forgotten by the initialisation.
    if (vtnh_init() != 0) {
        error(std::string("cannot initialise the library: ") + vtnh_last_error());
        return kExitFailed;
    }
    if (o_.registered) files_.push_back({*o_.registered, std::nullopt, false});
    register_app_names();
    for (int i = 0; i < vtnh_known_count(); i++) candidates_.emplace_back(vtnh_known_name(i));
    // Each candidate once: an app name that the catalogue also holds is already there.
    for (const auto &[name, line] : in_.app_names)
        if (!vtnh_known_kind(name.c_str())) candidates_.push_back(name);

    Progress progress(o_.quiet ? 0 : in_.entries.size());
    progress_ = &progress;
    for (size_t i = 0; i < in_.entries.size(); i++) {
        progress.step(i);
        scan(in_.entries[i]);
    }
    progress.clear();
    progress_ = nullptr;
    build_rows();

    bool written = true;
    if (o_.format == "json") {
        written = print_json();
    } else if (o_.format == "sarif") {
        SarifRun run{&rules_, files_, &results_, list_errors_};
        written = print_sarif(run);
    } else if (!o_.where.empty()) {
        print_where();
    } else if (!o_.quiet) {
        print_table();
    }
    vtnh_shutdown();
    std::fflush(stdout);
    if (!written) {
        error("the inventory could not be written as " +
              std::string(o_.format == "sarif" ? "SARIF" : "JSON") + " (out of memory)");
        return kExitFailed;
    }
    int status =
        failures_.empty() && file_errors_.empty() && list_errors_.empty() ? kExitOk : kExitFailed;
    return error_status() == kExitOk ? status : kExitFailed;
}

}  // namespace

int inventory(const InventoryOptions &options) {
    InventoryInputs in;
    if (!read_inputs(options, in)) return kExitFailed;
    RuleSet rules(options.pedantic, options.strict);
    for (const auto &[op, id] : options.rule_changes) {
        std::string err;
        const Rule *rule = find_rule(id);
        if (!rule || !rules.change(op, *rule, err)) {
            error(rule ? err : "unknown rule '" + id + "' (see --list-rules)");
            return kExitUsage;
        }
    }
    return Inventory(options, in, rules).drive();
}

}  // namespace tool
