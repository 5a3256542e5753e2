// SPDX-License-Identifier: MIT
// The SARIF 2.1.0 log of vtnh inventory, in the form code scanning takes:
// one run, the tool with every rule and its help, the files as artifacts
// relative to a root, and each finding as a result with its rule, level,
// message, full region (columns in UTF-16 code units) and a fingerprint
// that does not move with unrelated edits.
#include <yyjson.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "findings.hpp"
#include "json_out.hpp"
#include "vtnh.h"

#ifndef VTNH_RULES_URI
// Turns the findings of an inventory run into one JSON document and prints it. print_sarif settles
// the root folder first, since file locations depend on it, then adds the driver, the invocation,
// the artifacts and the results. Results refer to the other parts by number: ruleIndex is a place
// in kRules and the artifact index a place in the list add_artifacts returns, so those orders must
// stay in step. Text built on the fly is copied into the yyjson document, while literals and rule
// ids are stored as pointers and must outlive it.
#define VTNH_RULES_URI "docs/rules.md"
#endif

namespace tool {
namespace {

namespace fs = std::filesystem;

// Used both as the uriBaseId of a location and as the key under originalUriBaseIds; a reader joins
// the two by this name, so they must be equal.
constexpr char kSrcRoot[] = "SRCROOT";
// Compared with file names exactly as they stand in the findings and the file list, so input from
// standard input has to carry this very name.
constexpr char kStdinName[] = "<stdin>";
// The key the fingerprints are stored under. Readers compare values under the same key, so a
// change to what add_result hashes calls for a new key.
constexpr char kFingerprint[] = "vtnhFinding/v1";

// Every byte but the unreserved characters and the slash percent-encoded.
std::string uri_path(std::string_view path) {
    // Upper-case digits, the form RFC 3986 recommends for percent-encoding.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned, so those above 127 index the digit table correctly: a two-byte
    // UTF-8 letter C3 A9 becomes %C3%A9, and a space becomes %20.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Where a file is: relative to the root when it lies under it, else an
// absolute file URI. Standard input is a file of the root named "<stdin>".
struct Where {
    std::string uri;
    bool relative = false;
};

Where locate(const std::string &file, const fs::path &root) {
    if (file == kStdinName) return Where{uri_path(file), true};
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    abs = abs.lexically_normal();
    fs::path rel = abs.lexically_relative(root);
    std::string r = rel.generic_string();
    // An empty result means that no relative path exists, "." is the root itself and a leading
    // ".." leads out of it; these cases take the absolute form below.
    if (!rel.empty() && r != "." && r.substr(0, 2) != "..") return Where{uri_path(r), true};
    return Where{"file://" + uri_path(abs.generic_string()), false};
}

// A message as SARIF wants it: a sentence that ends in a period.
std::string sentence(std::string text) {
    // The empty test comes first because back() on an empty string is undefined; empty text
    // becomes a single period.
    if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!'))
        text += '.';
    return text;
}

// Copies the text into the document, so callers may pass temporary strings. The object is not
// attached to anything until the caller adds it.
yyjson_mut_val *message(yyjson_mut_doc *doc, const std::string &text) {
    yyjson_mut_val *m = yyjson_mut_obj(doc);
    yyjson_mut_obj_add_strncpy(doc, m, "text", text.data(), text.size());
    return m;
}

// uriBaseId goes only with a relative URI, since an absolute one needs no base to be resolved.
void add_location(yyjson_mut_doc *doc, yyjson_mut_val *obj, const Where &w) {
    yyjson_mut_obj_add_strncpy(doc, obj, "uri", w.uri.data(), w.uri.size());
    if (w.relative) yyjson_mut_obj_add_str(doc, obj, "uriBaseId", kSrcRoot);
}

// 64-bit FNV-1a over the parts, each ended by a NUL, in hexadecimal.
std::string fingerprint(std::initializer_list<std::string_view> parts) {
    uint64_t h = 14695981039346656037ull;
    for (std::string_view p : parts) {
        for (unsigned char c : p) h = (h ^ c) * 1099511628211ull;
        // The closing NUL keeps the boundaries between parts in the hash: without it "ab" and "c"
        // would give the same value as "a" and "bc".
        h = (h ^ 0) * 1099511628211ull;
    }
    char buf[20];
    // Zero-padded to 16 digits, so the fingerprint has a fixed length; with the final NUL it takes
    // 17 of the 20 bytes.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

void add_rule(yyjson_mut_doc *doc, yyjson_mut_val *rules, const Rule &rule) {
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, rules);
    yyjson_mut_obj_add_str(doc, o, "id", rule.id);
    yyjson_mut_obj_add_val(doc, o, "shortDescription", message(doc, sentence(rule.summary)));
    yyjson_mut_obj_add_val(doc, o, "fullDescription", message(doc, sentence(rule.help)));
    // Relies on the rules page having an anchor named like the id: with the default URI, dead-node
    // gives docs/rules.md#dead-node.
    std::string uri = std::string(VTNH_RULES_URI) + "#" + rule.id;
    yyjson_mut_obj_add_strncpy(doc, o, "helpUri", uri.data(), uri.size());
    std::string text = sentence(rule.help) + " How to fix: " + sentence(rule.fix);
    std::string markdown = "**" + sentence(rule.summary) + "**\n\n" + sentence(rule.help) +
                           "\n\n**How to fix:** " + sentence(rule.fix) + "\n\n[The rule `" +
                           rule.id + "`](" + uri + ")";
    yyjson_mut_val *help = yyjson_mut_obj_add_obj(doc, o, "help");
    yyjson_mut_obj_add_strncpy(doc, help, "text", text.data(), text.size());
    yyjson_mut_obj_add_strncpy(doc, help, "markdown", markdown.data(), markdown.size());
    yyjson_mut_val *config = yyjson_mut_obj_add_obj(doc, o, "defaultConfiguration");
    // default_level calls query rules off, but they are described here as enabled at note, the
    // level they have when --where is given.
    Level def = rule.group == RuleGroup::query ? Level::note : default_level(rule);
    yyjson_mut_obj_add_bool(doc, config, "enabled", def != Level::off);
    // A rule that is off by default is marked as not enabled and still needs a level; warning is
    // what enabling it gives without --strict.
    yyjson_mut_obj_add_str(doc, config, "level",
                           level_name(def == Level::off ? Level::warning : def));
}

void add_driver(yyjson_mut_doc *doc, yyjson_mut_val *run) {
    yyjson_mut_val *driver =
        yyjson_mut_obj_add_obj(doc, yyjson_mut_obj_add_obj(doc, run, "tool"), "driver");
    yyjson_mut_obj_add_str(doc, driver, "name", "vtnh");
    // The version is copied, unlike the literals around it, so the document does not depend on how
    // long the library keeps its string.
    yyjson_mut_obj_add_strcpy(doc, driver, "version", vtnh_version());
    yyjson_mut_obj_add_strcpy(doc, driver, "semanticVersion", vtnh_version());
    yyjson_mut_obj_add_str(doc, driver, "informationUri", VTNH_RULES_URI);
    yyjson_mut_val *rules = yyjson_mut_obj_add_arr(doc, driver, "rules");
    // Keeps the order of kRules, because ruleIndex in the results is RuleSet::index, a place in
    // that table.
    for (size_t i = 0; i < kRuleCount; i++) add_rule(doc, rules, kRules[i]);
}

void add_invocation(yyjson_mut_doc *doc, yyjson_mut_val *r, const SarifRun &run) {
    yyjson_mut_val *inv =
        yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, r, "invocations"));
    // Concerns the run, not what was found: findings alone leave it true, while a notification, a
    // warning or a failed template makes it false.
    bool ok = run.notifications.empty() && run.warnings.empty() && !run.templates_failed;
    yyjson_mut_obj_add_bool(doc, inv, "executionSuccessful", ok);
    if (ok) return;
    yyjson_mut_val *notes = yyjson_mut_obj_add_arr(doc, inv, "toolExecutionNotifications");
    // Captures the array by reference and appends one entry per call. The level is stored as a
    // pointer, which is fine for the literals passed below.
    auto note = [&](const std::string &text, const char *level) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, notes);
        bool escaped = false;
        yyjson_mut_obj_add_val(doc, o, "message", message(doc, json_safe(sentence(text), escaped)));
        yyjson_mut_obj_add_str(doc, o, "level", level);
    };
    if (run.templates_failed)
        note("Some files could not be read or scanned; see the read-failure results", "error");
    for (const std::string &n : run.notifications) note(n, "error");
    for (const std::string &w : run.warnings) note(w, "warning");
}

}  // namespace

namespace {

// The artifacts: every file named, then any other a result names; each
// one's place, in the same order.
std::vector<Where> add_artifacts(yyjson_mut_doc *doc, yyjson_mut_val *r, const SarifRun &run,
                                 const fs::path &root, std::vector<SarifRun::File> &files) {
    files = run.files;
    std::map<std::string, size_t> index;
    // emplace keeps the first entry of a name, so when a file is listed twice, results refer to
    // its first place.
    for (size_t i = 0; i < files.size(); i++) index.emplace(files[i].name, i);
    // A finding may name a file outside the list. The map takes the current size as its place just
    // before the push, so the number and the position agree. Suppressed findings count too, even
    // if their results are later left out.
    for (const Finding &f : *run.results)
        if (index.emplace(f.file, files.size()).second)
            files.push_back({f.file, std::nullopt, true});
    std::vector<Where> places;
    bool any_relative = false;
    yyjson_mut_val *artifacts = yyjson_mut_obj_add_arr(doc, r, "artifacts");
    for (const SarifRun::File &file : files) {
        places.push_back(locate(file.name, root));
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, artifacts);
        add_location(doc, yyjson_mut_obj_add_obj(doc, o, "location"), places.back());
        any_relative = any_relative || places.back().relative;
        if (file.name == kStdinName)
            yyjson_mut_obj_add_val(doc, o, "description", message(doc, "Standard input."));
        // A file known only from a finding has no size here, and its length is omitted instead of
        // given as 0.
        if (file.bytes) yyjson_mut_obj_add_uint(doc, o, "length", *file.bytes);
        yyjson_mut_arr_add_str(doc, yyjson_mut_obj_add_arr(doc, o, "roles"),
                               file.template_file ? "analysisTarget" : "referencedOnCommandLine");
    }
    // The base is written only when some location refers to it.
    if (any_relative) {
        std::string base = "file://" + uri_path(root.generic_string());
        if (base.back() != '/') base += '/';
        yyjson_mut_val *bases = yyjson_mut_obj_add_obj(doc, r, "originalUriBaseIds");
        yyjson_mut_val *src = yyjson_mut_obj_add_obj(doc, bases, kSrcRoot);
        yyjson_mut_obj_add_strncpy(doc, src, "uri", base.data(), base.size());
    }
    return places;
}

void add_region(yyjson_mut_doc *doc, yyjson_mut_val *phys, const Finding &f) {
    yyjson_mut_val *region = yyjson_mut_obj_add_obj(doc, phys, "region");
    if (!f.where) {
        // A finding of the whole file, which was mostly not read: its
        // first line stands for it.
        yyjson_mut_obj_add_uint(doc, region, "startLine", 1);
        yyjson_mut_obj_add_uint(doc, region, "endLine", 1);
        return;
    }
    // Without an end the region starts out empty at the start position, and the next step widens
    // it.
    Position end = f.end.value_or(*f.where);
    // An empty region would point at nothing: at least one code unit.
    if (end.line == f.where->line && end.column16 <= f.where->column16)
        end.column16 = f.where->column16 + 1;
    yyjson_mut_obj_add_uint(doc, region, "startLine", f.where->line);
    yyjson_mut_obj_add_uint(doc, region, "startColumn", f.where->column16);
    yyjson_mut_obj_add_uint(doc, region, "endLine", end.line);
    yyjson_mut_obj_add_uint(doc, region, "endColumn", end.column16);
}

// index and w must describe the same artifact, the one of f.file, and ordinal is the number of
// equal findings printed before this one.
void add_result(yyjson_mut_doc *doc, yyjson_mut_val *results, const Finding &f, size_t index,
                const Where &w, size_t ordinal) {
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, results);
    yyjson_mut_obj_add_str(doc, o, "ruleId", f.rule->id);
    yyjson_mut_obj_add_uint(doc, o, "ruleIndex", RuleSet::index(*f.rule));
    yyjson_mut_obj_add_str(doc, o, "level", level_name(f.level));
    if (f.rule->group == RuleGroup::query) yyjson_mut_obj_add_str(doc, o, "kind", "informational");
    bool escaped = false;
    yyjson_mut_obj_add_val(doc, o, "message", message(doc, json_safe(sentence(f.text), escaped)));
    yyjson_mut_val *phys = yyjson_mut_obj_add_obj(
        doc, yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, o, "locations")),
        "physicalLocation");
    yyjson_mut_val *art = yyjson_mut_obj_add_obj(doc, phys, "artifactLocation");
    add_location(doc, art, w);
    yyjson_mut_obj_add_uint(doc, art, "index", index);
    add_region(doc, phys, f);
    // The rule, the file, the text (which names the value concerned) and
    // how many equal findings come before it in the file: no line number,
    // so that edits elsewhere in the file keep it.
    std::string n = std::to_string(ordinal);
    // Hashes the URI and not the name as given, so for a file under the root the value is the same
    // wherever the root folder lies.
    std::string fp = fingerprint({f.rule->id, w.uri, f.text, n});
    yyjson_mut_obj_add_strncpy(doc, yyjson_mut_obj_add_obj(doc, o, "partialFingerprints"),
                               kFingerprint, fp.data(), fp.size());
    // Suppressed findings get here only when the run asks for them; this mark tells them from open
    // ones.
    if (f.suppressed) {
        yyjson_mut_val *s =
            yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, o, "suppressions"));
        yyjson_mut_obj_add_str(doc, s, "kind", "inSource");
        std::string why = json_safe(f.justification, escaped);
        if (!why.empty())
            yyjson_mut_obj_add_strncpy(doc, s, "justification", why.data(), why.size());
    }
}

}  // namespace

// Returns false when the document cannot be allocated, otherwise what print_pretty returns; the
// owner frees the document on either path. run.results must point at a list, as it is dereferenced
// without a test.
bool print_sarif(const SarifRun &run) {
    std::unique_ptr<yyjson_mut_doc, MutDocFree> owner(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *doc = owner.get();
    if (!doc) return false;
    std::error_code ec;
    fs::path root = run.root ? fs::absolute(*run.root, ec) : fs::current_path(ec);
    if (ec) root = "/";
    root = root.lexically_normal();

    yyjson_mut_val *top = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, top);
    yyjson_mut_obj_add_str(doc, top, "$schema", "https://json.schemastore.org/sarif-2.1.0.json");
    yyjson_mut_obj_add_str(doc, top, "version", "2.1.0");
    yyjson_mut_val *r = yyjson_mut_arr_add_obj(doc, yyjson_mut_obj_add_arr(doc, top, "runs"));
    add_driver(doc, r);
    add_invocation(doc, r, run);
    if (run.category) {
        std::string id = *run.category;
        // The id ends in a slash whatever was given: "nightly" becomes "nightly/", and an id that
        // has the slash is left alone.
        if (id.empty() || id.back() != '/') id += '/';
        yyjson_mut_obj_add_strncpy(doc, yyjson_mut_obj_add_obj(doc, r, "automationDetails"), "id",
                                   id.data(), id.size());
    }
    std::vector<SarifRun::File> files;
    std::vector<Where> places = add_artifacts(doc, r, run, root, files);
    std::map<std::string, size_t> index;
    // Rebuilds the map with the same first-entry rule as add_artifacts, so a name leads to the
    // same place in files and in places.
    for (size_t i = 0; i < files.size(); i++) index.emplace(files[i].name, i);
    std::map<std::string, size_t> seen;  // equal findings met so far
    yyjson_mut_val *results = yyjson_mut_obj_add_arr(doc, r, "results");
    for (const Finding &f : *run.results) {
        // Left out before the counting below, so the ordinals number only the results that are
        // printed.
        if (f.suppressed && !run.suppressed) continue;
        // at() finds each name, because add_artifacts has added the file of each finding,
        // suppressed ones included.
        size_t i = index.at(f.file);
        // A new key starts at 0 and the old count is returned before it rises, so three equal
        // findings get 0, 1 and 2 and with them different fingerprints. The NULs keep the parts of
        // the key apart.
        size_t ordinal = seen[std::string(f.rule->id) + '\0' + f.file + '\0' + f.text]++;
        add_result(doc, results, f, i, places[i], ordinal);
    }
    // Has to agree with add_region, which writes column16; another unit would shift columns after
    // characters outside the basic plane.
    yyjson_mut_obj_add_str(doc, r, "columnKind", "utf16CodeUnits");
    return print_pretty(doc);
}

}  // namespace tool
