// SPDX-License-Identifier: MIT
// The template scan against a plain recursive reference walk on generated
// templates: handler nodes with every spelling of their member names, escaped
// keys, duplicate members, NULs, comments, trailing commas, a BOM, broken
// texts, nesting around the depth limit and hundreds of distinct names;
// scans accumulate, with resets between some of them. Every other scan is a
// located one, whose sites are checked against the text.
#include "scan_reference.hpp"
#include "support.hpp"

#include <algorithm>
#include <map>
#include <random>

namespace {

class Gen {
public:
    explicit Gen(uint64_t seed) : rng_(seed) {}

    std::string text() {
        out_.clear();
        if (pick(20) == 0) out_ += "\xEF\xBB\xBF";
        gap();
        // Each special root gets one draw in thirteen; the other nine give an ordinary object or
        // handler node.
        switch (pick(13)) {
            case 0:
                value(0);
                break;  // any root, scalars included
            case 1:
                deep();
                break;
            case 2:
                wide_deep();
                break;
            case 3:
                many_names();
                break;
            default:
                object(0);
                break;
        }
        gap();
        // The cut removes one to three bytes, fewer at the very end, where erase stops. A cut
        // inside a comment or a string can leave a readable text, so nothing here marks the
        // template as invalid; the model decides that.
        if (pick(25) == 0 && !out_.empty()) {  // a broken text
            size_t at = pick(out_.size());
            out_.erase(at, 1 + pick(3));
        }
        return out_;
    }

private:
    // Both bounds are inclusive, so n must be at least 1: with 0 the upper bound would wrap round
    // to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    template <size_t N>
    const char *any(const char *const (&pool)[N]) {
        return pool[pick(N)];
    }

    void gap() {
        switch (pick(14)) {
            case 0:
                out_ += " ";
                break;
            case 1:
                out_ += "\n  ";
                break;
            case 2:
                out_ += "/* c */";
                break;
            case 3:
                out_ += "// line\n";
                break;
            case 4:
                out_ += "// ends at a carriage return\r";
                break;
            default:
                break;
        }
    }

    // Ends member i of n. With n = 3, members 0 and 1 get their separator, and member 2 gets a
    // comma once in eight times.
    void comma(size_t i, size_t n) {
        if (i + 1 < n)
            out_ += ",";
        else if (pick(8) == 0)
            out_ += ",";  // trailing comma
        gap();
    }

    void key() {
        // The doubled backslash keeps the escape in the JSON text: code 0079 is y and 0056 is V,
        // so those spellings decode to Type and DefaultValue. Others miss by a letter or a
        // trailing space, or keep the length of Type with a NUL inside.
        static const char *const keys[] = {"Type",
                                           "type",
                                           "TYPE",
                                           "tYpE",
                                           "T\\u0079pe",
                                           "Typ",
                                           "Types",
                                           "Type ",
                                           "DefaultValue",
                                           "defaultvalue",
                                           "DEFAULTVALUE",
                                           "dEfAuLtVaLuE",
                                           "Default\\u0056alue",
                                           "DefaultValu",
                                           "DefaultValues",
                                           "Items",
                                           "Command",
                                           "a",
                                           "",
                                           "\\u0000",
                                           "Ty\\u0000e",
                                           "\xc3\x9cype"};
        out_ += "\"";
        out_ += any(keys);
        out_ += "\":";
        gap();
    }

    void scalar() {
        if (pick(40) == 0) {  // a name over the limit, or just at it
            out_ += "\"" + std::string(pick(2) ? 1025 : 1024, 'L') + "\"";
            return;
        }
        // The pairs of names alike in their first and last 8 bytes differ
        // in between.
        static const char *const scalars[] = {"\"NativeHandler\"",
                                              "\"NativeHandlerX\"",
                                              "\"nativehandler\"",
                                              "\"Native\\u0048andler\"",
                                              "\"NativeHandle\"",
                                              "\"Srv\"",
                                              "\"SrvbF\"",
                                              "\"srv\"",
                                              "\"Open\"",
                                              "\"Save\"",
                                              "\"OpenPage1SrvPanel\"",
                                              "\"OpenPage2SrvPanel\"",
                                              "\"ToggleThemeXContextMenuAsync\"",
                                              "\"ToggleThemeYContextMenuAsync\"",
                                              "\"\"",
                                              "\"\\u0000\"",
                                              "\"\\u0000x\"",
                                              "\"a\\u0000\"",
                                              "\"Sch\\u00f6n\"",
                                              "\"bad\xff\"",
                                              "42",
                                              "-1.50e3",
                                              "0",
                                              "true",
                                              "false",
                                              "null",
                                              "Infinity",
                                              "NaN",
                                              "[]",
                                              "{}"};
        out_ += any(scalars);
    }

    // A handler-like object: Type and DefaultValue members, some doubled,
    // among others.
    void node(int depth) {
        static const char *const types[] = {"Type", "type", "TYPE", "T\\u0079pe", "Typ"};
        static const char *const dvs[] = {"DefaultValue", "defaultValue", "DEFAULTVALUE",
                                          "Default\\u0056alue", "DefaultValu"};
        // Each of the one to five members picks its kind afresh, so a node can hold Type twice,
        // DefaultValue ahead of Type, or lack either one.
        size_t n = 1 + pick(5);
        out_ += "{";
        gap();
        for (size_t i = 0; i < n; i++) {
            switch (pick(4)) {
                case 0:
                    out_ += "\"";
                    out_ += any(types);
                    out_ += "\":";
                    out_ += pick(4) ? "\"NativeHandler\"" : "\"Button\"";
                    break;
                case 1:
                    out_ += "\"";
                    out_ += any(dvs);
                    out_ += "\":";
                    if (pick(5) == 0)
                        value(depth + 1);
                    else
                        scalar();
                    break;
                default:
                    key();
                    value(depth + 1);
                    break;
            }
            comma(i, n);
        }
        out_ += "}";
    }

    void object(int depth) {
        // A third of all objects become handler nodes, so these also turn up nested inside
        // ordinary ones.
        if (pick(3) == 0) return node(depth);
        size_t n = pick(5);
        out_ += "{";
        gap();
        for (size_t i = 0; i < n; i++) {
            key();
            value(depth + 1);
            comma(i, n);
        }
        out_ += "}";
    }

    void array(int depth) {
        size_t n = pick(5);
        out_ += "[";
        gap();
        for (size_t i = 0; i < n; i++) {
            value(depth + 1);
            comma(i, n);
        }
        out_ += "]";
    }

    void value(int depth) {
        // This bounds the recursion: containers open at depths 0 to 6 and their members at 7 are
        // scalars. A caller starting higher gets a smaller subtree; value(5) can open containers
        // at depths 5 and 6 only, apart from the empty ones in the scalar pool.
        if (depth > 6) return scalar();
        switch (pick(5)) {
            case 0:
                return array(depth);
            case 1:
            case 2:
                return object(depth);
            default:
                return scalar();
        }
    }

    // A chain of objects and arrays around the depth limit, with a small
    // subtree at its bottom and values beside the chain on the way down.
    void deep() {
        // 505 to 516 levels, so that chains end on both sides of the limit of 512.
        size_t levels = 505 + pick(12);
        std::string closers;
        for (size_t i = 0; i < levels; i++) {
            bool obj = pick(2) != 0;
            out_ += obj ? "{" : "[";
            // A side value stands before the link to the next level. It therefore needs a comma
            // after it and, inside an object, a key of its own.
            if (pick(40) == 0) {
                if (obj) out_ += "\"x\":";
                value(5);
                out_ += ",";
            }
            if (obj) {
                if (pick(30) == 0) out_ += "\"Type\":\"NativeHandler\",\"DefaultValue\":\"Deep\",";
                // This key stays open: the next level is its value, or the subtree below the loop
                // at the last level.
                key();
            }
            closers += obj ? "}" : "]";
        }
        value(4);
        // Closers were collected in opening order and must come out reversed: "{[" collects "}]"
        // and is closed by "]}".
        out_.append(closers.rbegin(), closers.rend());
    }

    // Handler nodes with many members, at depths 510 to 514.
    void wide_deep() {
        size_t levels = 510 + pick(5);
        for (size_t i = 0; i < levels; i++) out_ += "[";
        size_t n = 1 + pick(4);
        for (size_t i = 0; i < n; i++) {
            // The node lies inside all the arrays, so with 512 of them it is container number 513.
            // Starting at 2 leaves its members room to nest further.
            node(2);
            out_ += ",";
            scalar();
            comma(i, n);
        }
        out_.append(levels, ']');
    }

    // Up to 300 handler nodes naming some of 3,000 names, many of them
    // prefixes of others ("h1", "h12", "h120"): between resets the table
    // grows several times, and names found before a growth are found again
    // after it.
    void many_names() {
        size_t n = 1 + pick(300);
        out_ += "{\"Items\":[";
        for (size_t i = 0; i < n; i++) {
            out_ += "{\"Type\":\"NativeHandler\",\"DefaultValue\":\"h";
            out_ += std::to_string(pick(3000));
            out_ += i + 1 < n ? "\"}," : "\"}";
        }
        out_ += "]}";
    }

    std::mt19937_64 rng_;
    std::string out_;
};

}  // namespace

TEST_F(Vtnh, ScanAgreesWithARecursiveReferenceWalk) {
    Gen gen(20240611);
    scanref::Model model;
    model.last_error = vtnh_last_error();
    std::map<std::string, int> seen;  // what the templates held, by the model
    for (int i = 0; i < 4000; i++) {
        if (i % 37 == 0) {
            vtnh_scan_reset();
            model.reset();
        }
        const std::string text = gen.text();
        int nodes = model.nodes, empty = model.empty;
        size_t warnings = model.warnings.size();
        int want = model.scan(text);
        // Every other template through the located scan, which must count
        // and warn alike and report where each node and warning is.
        const vtnh_scan_site *sites = nullptr;
        int site_count = -1;
        bool located = i % 2;
        int rc = located ? vtnh_scan_located(text.data(), text.size(), &sites, &site_count)
                         : vtnh_scan_template(text.c_str());
        std::string diff = scanref::difference(model, want, rc);
        if (diff.empty() && located && rc >= 0)
            diff = scanref::site_difference(model, text, sites, site_count);
        if (diff.empty() && located && rc < 0 && (sites || site_count != 0))
            diff = "a failed located scan reported sites";
        ASSERT_EQ(diff, "") << "template " << i << ": " << text.substr(0, 2000);
        if (located) seen["sites"] += site_count;
        seen[want < 0 ? "invalid" : "read"]++;
        seen["nodes"] += model.nodes - nodes;
        seen["named nodes"] += (model.nodes - nodes) - (model.empty - empty);
        for (size_t w = warnings; w < model.warnings.size(); w++) seen[model.warnings[w]]++;
        seen["most distinct names"] =
            std::max(seen["most distinct names"], static_cast<int>(model.refs.size()));
    }
    // The generator reached every outcome it is meant to reach.
    EXPECT_GT(seen["most distinct names"], 300);
    for (const char *outcome : {"invalid", "read", "nodes", "named nodes", "sites",
                                "scan: nesting deeper than 512 skipped",
                                "scan: DefaultValue is an object/array (legacy throws)",
                                "scan: handler name with embedded NUL ignored",
                                "scan: handler name over 1024 bytes cannot be registered",
                                "scan: template root is not an object (legacy cannot load it)"})
        EXPECT_GT(seen[outcome], 10) << outcome;
}
