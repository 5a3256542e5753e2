// SPDX-License-Identifier: MIT
// The SARIF 2.1.0 log of vtnh inventory: one run, the tool with every rule,
// the files as artifacts relative to the working directory, and each
// finding as a result with its rule, level, message and region.
#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "findings.hpp"
#include "json_out.hpp"
#include "vtnh.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// Turns a SarifRun into one yyjson document and prints it. print_sarif writes the rules and
// notifications first and then settles the list of files, because a result refers to its rule and
// its file by their positions in arrays written earlier. locate and uri_path make a URI of a file
// name, and the place found for a file serves both its artifact and the results in it. Text built
// on the way is copied into the document, while literals and rule ids are only pointed to.
constexpr char kSrcRoot[] = "SRCROOT";

// Every byte but the unreserved characters and the slash percent-encoded.
std::string uri_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: a plain char above 0x7f may be negative, and c >> 4 would then
    // index before kHex.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // A space, 0x20, becomes "%20", and the UTF-8 pair 0xC3 0xA9 becomes "%C3%A9".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Where a file is: relative to the working directory when it lies under it,
// else an absolute file URI; nothing for standard input.
struct Where {
    std::string uri;
    // When true, uri means nothing without its base, so code that writes it must add uriBaseId as
    // well.
    bool relative = false;
};

std::optional<Where> locate(const std::string &file, const fs::path &cwd) {
    if (file == "<stdin>") return std::nullopt;
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    if (ec) abs = cwd / file;
    // Folds "." and ".." by text alone, without looking at the disk: in /work, "src/../a.json"
    // becomes /work/a.json and is then written as "a.json".
    abs = abs.lexically_normal();
    fs::path rel = abs.lexically_relative(cwd);
    std::string r = rel.generic_string();
    if (!rel.empty() && r != "." && r.substr(0, 2) != "..") return Where{uri_path(r), true};
    return Where{"file://" + uri_path(abs.generic_string()), false};
}

// A message as SARIF wants it: a sentence that ends in a period.
std::string sentence(std::string text) {
    // The test for empty comes first because back() needs a character; an empty text becomes ".".
    if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!'))
        text += '.';
    return text;
}

// Level::off gives "warning" too: a rule that is off by default still gets a level, and its
// "enabled" member tells that it is off.
const char *level_name(Level l) { return l == Level::error ? "error" : "warning"; }

// The object belongs to doc but is in no tree until the caller adds it. The text is copied by
// length, so a temporary such as the result of sentence may be passed.
yyjson_mut_val *message(yyjson_mut_doc *doc, const std::string &text) {
    yyjson_mut_val *m = yyjson_mut_obj(doc);
    yyjson_mut_obj_add_strncpy(doc, m, "text", text.data(), text.size());
    return m;
}

}  // namespace

// False when no document can be allocated, otherwise what print_pretty returns. run.results must
// not be null, and the rules its findings point to must live until the printing is done, since
// their ids are not copied.
bool print_sarif(const SarifRun &run) {
    std::unique_ptr<yyjson_mut_doc, MutDocFree> owner(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *doc = owner.get();
    if (!doc) return false;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // With no working directory to be had, names are placed under the root: "a.json" is taken as
    // /a.json.
    if (ec) cwd = "/";

    yyjson_mut_val *root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);
    yyjson_mut_obj_add_str(doc, root, "$schema", "https://json.schemastore.org/sarif-2.1.0.json");
    yyjson_mut_obj_add_str(doc, root, "version", "2.1.0");
    yyjson_mut_val *r = yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, root, "runs"));

    yyjson_mut_val *driver =
        yyjson_mut_obj_add_obj(doc, yyjson_mut_obj_add_obj(doc, r, "tool"), "driver");
    yyjson_mut_obj_add_str(doc, driver, "name", "vtnh");
    yyjson_mut_obj_add_strcpy(doc, driver, "version", vtnh_version());
    yyjson_mut_obj_add_strcpy(doc, driver, "semanticVersion", vtnh_version());
    // The manual page describes the tool and its rules.
    yyjson_mut_obj_add_str(doc, driver, "informationUri", "man:vtnh(1)");
    yyjson_mut_val *rules = yyjson_mut_obj_add_arr(doc, driver, "rules");
    // The order of kRules must be kept, since the ruleIndex of a result is a position in this
    // array.
    for (size_t i = 0; i < kRuleCount; i++) {
        const Rule &rule = kRules[i];
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, rules);
        yyjson_mut_obj_add_str(doc, o, "id", rule.id);
        yyjson_mut_obj_add_val(doc, o, "shortDescription", message(doc, sentence(rule.summary)));
        yyjson_mut_obj_add_val(doc, o, "fullDescription", message(doc, sentence(rule.help)));
        yyjson_mut_val *config = yyjson_mut_obj_add_obj(doc, o, "defaultConfiguration");
        // The level without options, so what --enable or --error changed in this run does not show
        // here.
        Level def = default_level(rule);
        yyjson_mut_obj_add_bool(doc, config, "enabled", def != Level::off);
        yyjson_mut_obj_add_str(doc, config, "level", level_name(def));
    }

    yyjson_mut_val *inv =
        yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, r, "invocations"));
    // One notification makes the run unsuccessful; findings, even those of level error, do not.
    yyjson_mut_obj_add_bool(doc, inv, "executionSuccessful", run.notifications.empty());
    if (!run.notifications.empty()) {
        yyjson_mut_val *notes = yyjson_mut_obj_add_arr(doc, inv, "toolExecutionNotifications");
        for (const std::string &n : run.notifications) {
            yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, notes);
            yyjson_mut_obj_add_val(doc, o, "message", message(doc, sentence(n)));
            yyjson_mut_obj_add_str(doc, o, "level", "error");
        }
    }

    // The artifacts: every file named, then any other a result names.
    std::vector<SarifRun::File> files = run.files;
    // Returns files.size() for a name not in the list. It holds files by reference and so also
    // finds the entries appended below.
    auto file_index = [&](const std::string &name) {
        size_t i = 0;
        while (i < files.size() && files[i].name != name) i++;
        return i;
    };
    // Has to finish before places is filled: files, places and the artifacts array share one
    // order, and the results index places with what file_index returns. A file added here has no
    // known size, so its artifact gets no "length".
    for (const Finding &f : *run.results)
        if (file_index(f.file) == files.size()) files.push_back({f.file, std::nullopt, true});
    std::vector<std::optional<Where>> places;
    bool any_relative = false;
    yyjson_mut_val *artifacts = yyjson_mut_obj_add_arr(doc, r, "artifacts");
    for (const SarifRun::File &file : files) {
        places.push_back(locate(file.name, cwd));
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, artifacts);
        if (const auto &w = places.back()) {
            yyjson_mut_val *loc = yyjson_mut_obj_add_obj(doc, o, "location");
            yyjson_mut_obj_add_strncpy(doc, loc, "uri", w->uri.data(), w->uri.size());
            if (w->relative) yyjson_mut_obj_add_str(doc, loc, "uriBaseId", kSrcRoot);
            any_relative = any_relative || w->relative;
        } else {
            yyjson_mut_obj_add_val(doc, o, "description", message(doc, "Standard input."));
        }
        if (file.bytes) yyjson_mut_obj_add_uint(doc, o, "length", *file.bytes);
        yyjson_mut_arr_add_str(doc, yyjson_mut_obj_add_arr(doc, o, "roles"),
                               file.template_file ? "analysisTarget" : "referencedOnCommandLine");
    }
    if (any_relative) {
        std::string base = "file://" + uri_path(cwd.generic_string());
        if (base.back() != '/') base += '/';
        yyjson_mut_val *bases = yyjson_mut_obj_add_obj(doc, r, "originalUriBaseIds");
        yyjson_mut_val *src = yyjson_mut_obj_add_obj(doc, bases, kSrcRoot);
        yyjson_mut_obj_add_strncpy(doc, src, "uri", base.data(), base.size());
    }

    yyjson_mut_val *results = yyjson_mut_obj_add_arr(doc, r, "results");
    for (const Finding &f : *run.results) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, results);
        yyjson_mut_obj_add_str(doc, o, "ruleId", f.rule->id);
        yyjson_mut_obj_add_uint(doc, o, "ruleIndex", RuleSet::index(*f.rule));
        yyjson_mut_obj_add_str(doc, o, "level", level_name(f.level));
        std::string text = sentence(f.text);
        bool escaped = false;
        text = json_safe(text, escaped);
        yyjson_mut_obj_add_val(doc, o, "message", message(doc, text));
        size_t index = file_index(f.file);
        yyjson_mut_val *phys = yyjson_mut_obj_add_obj(
            doc, yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, o, "locations")),
            "physicalLocation");
        yyjson_mut_val *art = yyjson_mut_obj_add_obj(doc, phys, "artifactLocation");
        // Standard input has no URI, so its results name the file by index alone.
        if (const auto &w = places[index]) {
            yyjson_mut_obj_add_strncpy(doc, art, "uri", w->uri.data(), w->uri.size());
            if (w->relative) yyjson_mut_obj_add_str(doc, art, "uriBaseId", kSrcRoot);
        }
        yyjson_mut_obj_add_uint(doc, art, "index", index);
        if (f.where) {
            yyjson_mut_val *region = yyjson_mut_obj_add_obj(doc, phys, "region");
            yyjson_mut_obj_add_uint(doc, region, "startLine", f.where->line);
            yyjson_mut_obj_add_uint(doc, region, "startColumn", f.where->column);
        }
        // A silenced finding stays in the log with its usual level and is only marked.
        if (f.suppressed) {
            yyjson_mut_val *s =
                yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, o, "suppressions"));
            yyjson_mut_obj_add_str(doc, s, "kind", "inSource");
        }
    }
    // Columns count characters, as the text output does.
    yyjson_mut_obj_add_str(doc, r, "columnKind", "unicodeCodePoints");

    return print_pretty(doc);
}

}  // namespace tool
