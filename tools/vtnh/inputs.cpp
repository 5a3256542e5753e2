// SPDX-License-Identifier: MIT
// What vtnh inventory reads before it scans: the configuration file, the
// templates the paths name and the app's handler names.
#include <unistd.h>
#include <yyjson.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inventory.hpp"

namespace tool {
namespace {

namespace fs = std::filesystem;

// Prepares a run in two steps: apply_config merges the configuration file into the options, then
// read_inputs turns those options into template entries and app names. The order matters, since
// the excludes, app names and registered path that read_inputs uses may come from the
// configuration. Options already set keep their weight: a registered path is not replaced, and
// configured rules and ignores go in front of the existing ones. Both steps print their own error
// and return false on failure.
constexpr const char *kConfigNames[] = {".vtnh.json", "vtnh.json"};
// Folders that hold no templates of the app's own: packages and the
// hidden folders of tools and version control. A "!" pattern brings them
// back.
constexpr const char *kDefaultIgnores[] = {"node_modules/", ".*/"};

// The names of the --registered file: one a line, white space around a name
// ignored, '#' at the start of a line or after white space begins a comment.
std::vector<std::pair<std::string, size_t>> parse_app_names(const std::string &text) {
    std::vector<std::pair<std::string, size_t>> names;
    size_t line = 0;
    // The bound is <= so that a last line without a line end is read too. For "a\nb" start goes 0,
    // 2, 4 and the loop stops past size 3; after a final '\n' one empty line is seen and dropped.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        line++;
        start = end + 1;
        // In "a#b # c" the '#' at 1 follows a letter and stays in the name; the one at 4 follows a
        // space and cuts the line to "a#b ", trimmed below.
        for (size_t hash = l.find('#'); hash != std::string::npos; hash = l.find('#', hash + 1))
            if (hash == 0 || l[hash - 1] == ' ' || l[hash - 1] == '\t') {
                l.resize(hash);
                break;
            }
        // '\r' counts as white space, so CRLF files give the same names. Blank lines are skipped
        // after being counted, which keeps later line numbers right.
        size_t first = l.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        size_t last = l.find_last_not_of(" \t\r");
        names.emplace_back(l.substr(first, last - first + 1), line);
    }
    return names;
}

// The configuration file of the working directory or the nearest folder
// above it, up to the top of the repository (the folder that holds .git);
// empty when there is none.
std::string find_config() {
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    if (ec) return {};
    for (;;) {
        for (const char *name : kConfigNames) {
            fs::path p = dir / name;
            if (fs::is_regular_file(p, ec)) return p.string();
        }
        // Tested after the names, so a configuration beside .git is still found. The root folder
        // is its own parent, and that comparison ends the climb there.
        if (fs::exists(dir / ".git", ec) || !dir.has_parent_path() || dir.parent_path() == dir)
            return {};
        dir = dir.parent_path();
    }
}

// Lets unique_ptr free the document on every return path of apply_config; values kept in the
// options are copied out before that.
struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

// Appends to out, keeping what it holds. Items before a wrong one stay in it, so a false result
// has to end the run.
bool string_list(yyjson_val *v, std::vector<std::string> &out) {
    if (!yyjson_is_arr(v)) return false;
    yyjson_val *item;
    size_t idx, max;
    yyjson_arr_foreach(v, idx, max, item) {
        if (!yyjson_is_str(item)) return false;
        out.emplace_back(yyjson_get_str(item), yyjson_get_len(item));
    }
    return true;
}

// The "rules" member: each rule to "off", "warning" or "error".
bool config_rules(yyjson_val *v, InventoryOptions &o, std::string &err) {
    if (!yyjson_is_obj(v)) return (err = "\"rules\" is not an object"), false;
    // Collected first and merged only when every member is valid, so an error leaves the options'
    // rule changes as they were.
    std::vector<std::pair<char, std::string>> changes;
    yyjson_val *key, *val;
    size_t idx, max;
    yyjson_obj_foreach(v, idx, max, key, val) {
        std::string id = yyjson_get_str(key);
        std::string_view level = yyjson_is_str(val) ? yyjson_get_str(val) : "";
        if (!find_rule(id)) return (err = "\"rules\": unknown rule '" + id + "'"), false;
        // The letter is the operation that RuleSet::change receives later: "dead-node": "off"
        // becomes 'd' with "dead-node". A value that is not a string was read as "" and ends up at
        // 0, the refusal.
        char op = level == "off" ? 'd' : level == "warning" ? 'e' : level == "error" ? 'x' : 0;
        if (!op)
            return (err = "\"rules\": " + id + " is not \"off\", \"warning\" or \"error\""), false;
        changes.emplace_back(op, id);
    }
    // Put in front because inventory() applies the changes in order, so those already in the
    // options come after the configured ones.
    o.rule_changes.insert(o.rule_changes.begin(), changes.begin(), changes.end());
    return true;
}

bool config_member(std::string_view key, yyjson_val *val, const fs::path &dir, InventoryOptions &o,
                   std::vector<std::string> &ignores, std::string &err) {
    if (key == "rules") return config_rules(val, o, err);
    if (key == "ignore") {
        if (string_list(val, ignores)) return true;
        err = "\"ignore\" is not an array of strings";
    } else if (key == "appNames") {
        if (string_list(val, o.app_names)) return true;
        err = "\"appNames\" is not an array of strings";
    } else if (key == "registered") {
        if (yyjson_is_str(val)) {
            // A relative path counts from the configuration file's folder, not the working one:
            // "../names.txt" in conf/vtnh.json becomes "names.txt". The type is checked even when
            // the option is already set.
            if (!o.registered)
                o.registered = (dir / yyjson_get_str(val)).lexically_normal().string();
            return true;
        }
        err = "\"registered\" is not a string";
    } else {
        err = "unknown member \"" + shown(key) + "\"";
    }
    return false;
}

}  // namespace

bool apply_config(InventoryOptions &o) {
    std::vector<std::string> ignores(std::begin(kDefaultIgnores), std::end(kDefaultIgnores));
    // An explicit path wins over no_config; the search runs only when neither is given, and an
    // empty result means no configuration.
    std::string path = o.config ? *o.config : o.no_config ? std::string() : find_config();
    if (!path.empty()) {
        std::string text, err;
        if (!read_text_file(path, text, err)) {
            error("--config " + path + ": " + err);
            return false;
        }
        yyjson_read_err rerr;
        std::unique_ptr<yyjson_doc, DocFree> doc(yyjson_read_opts(
            text.data(), text.size(),
            YYJSON_READ_ALLOW_COMMENTS | YYJSON_READ_ALLOW_TRAILING_COMMAS, nullptr, &rerr));
        // A failed parse gives a null root, which yyjson_is_obj also refuses, so both errors share
        // one branch and doc tells which message fits.
        yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
        if (!yyjson_is_obj(root)) {
            error(path + ": " + (doc ? std::string("not a JSON object") : rerr.msg));
            return false;
        }
        fs::path dir = fs::path(path).parent_path();
        yyjson_val *key, *val;
        size_t idx, max;
        yyjson_obj_foreach(root, idx, max, key, val) {
            if (!config_member(yyjson_get_str(key), val, dir, o, ignores, err)) {
                error(path + ": " + err);
                return false;
            }
        }
        // Records a file found by the search too, so that a refused name from "appNames" can be
        // reported under its path.
        o.config = path;
    }
    // Runs even without a configuration file. The order is defaults, configured patterns, then
    // those already in the options, so a "!" pattern stands after the default it brings back.
    o.excludes.insert(o.excludes.begin(), ignores.begin(), ignores.end());
    return true;
}

bool read_inputs(const InventoryOptions &options, InventoryInputs &in) {
    Ignores ignores;
    for (const std::string &p : options.excludes)
        if (!ignores.add(p)) {
            error("--exclude '" + p + "' is an empty pattern");
            return false;
        }
    std::set<std::string> seen;
    for (const std::string &arg : options.paths) collect(arg, ignores, in.entries, seen);
    if (options.registered) {
        std::string text, err;
        if (!read_text_file(*options.registered, text, err)) {
            error("--registered " + *options.registered + ": " + err);
            return false;
        }
        in.app_names = parse_app_names(text);
    }
    for (const std::string &name : options.app_names) in.app_names.emplace_back(name, 0);
    return true;
}

}  // namespace tool
