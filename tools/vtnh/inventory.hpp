// SPDX-License-Identifier: MIT
// The inner parts of vtnh inventory: what one run keeps while it scans the
// templates, and the steps that fill and print it. Each step lives in the
// file of its concern: inventory.cpp drives the library, scanning.cpp reads
// one template, checks.cpp holds the program's own checks, report_text.cpp
// and report_json.cpp print, fix.cpp rewrites.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "findings.hpp"
#include "rules.hpp"
#include "template.hpp"
#include "text.hpp"
#include "tool.hpp"
#include "walk.hpp"

namespace tool {

// Whether the library's warning list (at most 256) had no room for every
// warning of a template; the located scan reports them all the same.
enum class Dropped { no, yes };

struct Scanned {
    std::string file;
    size_t bytes;
    int nodes;
    std::vector<Finding> warnings;  // the library's that are reported, in its order
    Dropped dropped;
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

// What the checks know about one handler name; worked out once per name.
struct NameFacts {
    bool known = false;       // in the catalogue, or registered
    bool missing = false;     // --registered given and no handler of the name registered
    bool utf8 = true;         // valid UTF-8
    std::string quoted;       // in quotes, shown escaped
    std::string odd;          // its invisible or unusual white space, named; empty when none
    std::string suggestions;  // "did you mean" candidates, quoted, or empty
};

// A change to one template's bytes: the bytes at offset replaced.
struct Edit {
    size_t offset;
    size_t length;
    std::string text;
};

// A finding before it is placed: the offset it concerns, the offset where
// its node begins (suppression comments cover the node's lines), and the
// edit that fixes it, if it has one.
struct Placed {
    size_t offset;
    size_t scope;
    Finding finding;
    std::optional<Edit> fix;
};

// The findings that a file's reading gives: those placed in the text, and
// those of the whole file.
struct FileFindings {
    std::vector<Placed> placed;
    std::vector<Finding> whole;
};

// inputs.cpp: the templates to scan and the app's names; false, with a
// message, when the --registered file cannot be read.
bool read_inputs(const InventoryOptions &options, InventoryInputs &in);

class Inventory {
public:
    Inventory(const InventoryOptions &options, const InventoryInputs &in, const RuleSet &rules);
    int drive();

private:
    // inventory.cpp
    bool register_app_names();
    void fail(const std::string &file, std::optional<Position> where, const std::string &text,
              bool of_template);
    void report(Finding f);
    void build_rows();
    void list_failed(const char *what, int code);
    bool print_output();
    int error_status() const;
    int warning_status() const;

    // scanning.cpp
    void scan(const Entry &entry);
    bool read_entry(const Entry &entry, const std::string &file, std::string &text);
    Dropped library_warnings(const std::string &file, size_t kept, const TemplateFacts &facts,
                             FileFindings &out);
    void settle(const std::string &file, const std::string &text, const TemplateFacts *facts,
                FileFindings &found, Scanned &s);

    // checks.cpp
    void check_nodes(const std::string &file, const std::string &text, const TemplateFacts &facts,
                     std::vector<Placed> &out);
    void check_name(const std::string &file, const std::string &text, const HandlerNode &n,
                    std::vector<Placed> &out);
    void check_types(const std::string &file, const std::string &text, const TemplateFacts &facts,
                     std::vector<Placed> &out);
    const NameFacts &name_facts(const std::string &name);
    // Adds the finding of an enabled rule at offset to out; false when the
    // rule is off.
    bool add(std::vector<Placed> &out, size_t offset, size_t scope, const std::string &file,
             const char *rule, const std::string &name, std::string text) const;

    // report_text.cpp and report_json.cpp
    void print_table() const;
    void print_where() const;
    bool print_json() const;

    // fix.cpp
    void apply_fixes(const std::string &file, const std::string &path, const std::string &text,
                     std::vector<Edit> edits);

    const InventoryOptions &o_;
    const InventoryInputs &in_;
    const RuleSet &rules_;
    std::unordered_set<std::string> where_;
    std::unordered_map<std::string, NameFacts> names_;
    std::vector<std::u32string> candidates_;    // catalogue and app names, for "did you mean"
    std::vector<std::string> candidate_texts_;  // the same, as UTF-8
    std::vector<Scanned> scanned_;
    std::vector<Finding> failures_;     // of the templates
    std::vector<Finding> file_errors_;  // of the --registered file
    // The program's own checks, reported, in template and document order.
    std::vector<Finding> findings_;
    std::vector<Finding> results_;          // every finding, suppressed ones too, in the order met
    std::vector<SarifRun::File> files_;     // every file read, in the order met
    std::vector<std::string> list_errors_;  // the lists the library could not build
    std::vector<std::string> dropped_;      // the templates whose warnings were dropped
    std::vector<Finding> hits_;             // --where
    std::vector<Row> rows_;
    Totals totals_;
    size_t suppressed_ = 0;
    size_t warnings_ = 0;  // reported at the warning level
    size_t fixed_ = 0;     // findings fixed, in fixed_files_ files
    size_t fixed_files_ = 0;
    bool fix_failed_ = false;
    bool rows_whole_ = true;
    bool missing_known_ = true;
    bool color_ = false;
    StructureRules structure_;            // the rules on that read the template's structure
    class Progress *progress_ = nullptr;  // while the templates are scanned
};

// report_text.cpp
class Progress {
public:
    explicit Progress(size_t total);
    void step(size_t index);
    // Removes the line, so that a message can be printed in its place.
    void clear();

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
    long long last_ = 0;  // steady clock, milliseconds
};

// file:line:col: warning: text [rule], the form editors and CI annotations
// read; coloured on a terminal.
void print_finding(const Finding &f, bool color);

// Whether findings are coloured: --color, NO_COLOR and whether standard
// error is a terminal.
bool use_color(const std::string &choice);

const char *plural(long n);
std::string in_quotes(std::string_view name);

}  // namespace tool
