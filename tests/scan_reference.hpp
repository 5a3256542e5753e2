// SPDX-License-Identifier: MIT
// A reference model of the template scan for differential tests: the walk
// written the plain way (recursive, yyjson's iterators, a byte-by-byte name
// match, std::map for the table), and a comparison of everything a host can
// observe of the library's scan against it.
#pragma once

#include <yyjson.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../src/base/read_flags.hpp"
#include "vtnh.h"

namespace scanref {

constexpr yyjson_read_flag kReadFlags = vtnh_impl::kHostReadFlags;

inline bool folded_equal(yyjson_val *key, const char *want) {
    size_t len = yyjson_get_len(key);
    if (len != strlen(want)) return false;
    const char *k = yyjson_get_str(key);
    for (size_t i = 0; i < len; i++) {
        char c = k[i] >= 'A' && k[i] <= 'Z' ? static_cast<char>(k[i] + 32) : k[i];
        char w = want[i] >= 'A' && want[i] <= 'Z' ? static_cast<char>(want[i] + 32) : want[i];
        if (c != w) return false;
    }
    return true;
}

// A value as JSON text, invalid UTF-8 kept; "" for none.
inline std::string json_of(yyjson_val *v) {
    if (!v) return "";
    size_t len = 0;
    char *text = yyjson_val_write(v, YYJSON_WRITE_ALLOW_INVALID_UNICODE, &len);
    std::string out = text ? std::string(text, len) : "<unwritable>";
    free(text);
    return out;
}

// A site a located scan should report: its kind, the node's name or the
// warning's text, and for each offset the value (as JSON text) found there.
struct Site {
    int kind;
    std::string text;  // "<none>" for a node that counts no name
    std::string at, type, member, value;
};

// What the library should hold after a sequence of scans and resets.
struct Model {
    std::map<std::string, int> refs;
    int nodes = 0, empty = 0;
    std::vector<std::string> warnings;
    std::string last_error;
    std::vector<Site> sites;  // of the latest scan

    void warn(const std::string &w, int kind, yyjson_val *about) {
        if (warnings.size() < 256) warnings.push_back(w);
        sites.push_back({kind, w, json_of(about), "", "", ""});
    }

    void reset() {
        refs.clear();
        nodes = empty = 0;
        warnings.clear();
    }

    // The key of the last member of obj whose key matches name with A-Z
    // folded, and that member's value.
    static yyjson_val *last_key(yyjson_val *obj, const char *name) {
        yyjson_val *found = nullptr, *key, *val;
        size_t idx, max;
        yyjson_obj_foreach(obj, idx, max, key, val) {
            if (folded_equal(key, name)) found = key;
        }
        return found;
    }
    static yyjson_val *last_member(yyjson_val *obj, const char *name) {
        yyjson_val *key = last_key(obj, name);
        return key ? yyjson_obj_iter_get_val(key) : nullptr;
    }

    void handle(yyjson_val *obj, int &per_call) {
        yyjson_val *dv = last_member(obj, "DefaultValue");
        yyjson_obj_iter it = yyjson_obj_iter_with(obj);
        sites.push_back({VTNH_SITE_NODE, "<none>", json_of(yyjson_obj_iter_next(&it)),
                         json_of(last_member(obj, "Type")), json_of(last_key(obj, "DefaultValue")),
                         json_of(dv)});
        Site &site = sites.back();
        nodes++;
        per_call++;
        if (!dv || yyjson_is_null(dv)) {
            empty++;
        } else if (yyjson_is_ctn(dv)) {
            warn("scan: DefaultValue is an object/array (legacy throws)", VTNH_SITE_CONTAINER_NAME,
                 dv);
            empty++;
        } else {
            // Numbers are read as raw text.
            std::string text = yyjson_is_bool(dv) ? (yyjson_get_bool(dv) ? "true" : "false")
                               : yyjson_is_raw(dv)
                                   ? std::string(yyjson_get_raw(dv), yyjson_get_len(dv))
                                   : std::string(yyjson_get_str(dv), yyjson_get_len(dv));
            if (text.empty()) {
                empty++;
            } else if (text.find('\0') != std::string::npos) {
                warn("scan: handler name with embedded NUL ignored", VTNH_SITE_NUL_NAME, dv);
                empty++;
            } else {
                refs[text]++;
                site.text = text;
                if (text.size() > VTNH_MAX_NAME_BYTES)
                    warn("scan: handler name over 1024 bytes cannot be registered",
                         VTNH_SITE_LONG_NAME, dv);
            }
        }
    }

    void walk(yyjson_val *v, int depth, int &per_call) {
        if (depth > 512) {
            warn("scan: nesting deeper than 512 skipped", VTNH_SITE_TOO_DEEP, v);
            return;
        }
        yyjson_val *key, *val;
        size_t idx, max;
        if (yyjson_is_arr(v)) {
            yyjson_arr_foreach(v, idx, max, val) walk(val, depth + 1, per_call);
        } else if (yyjson_is_obj(v) && yyjson_obj_size(v) > 0) {
            yyjson_val *type = last_member(v, "Type");
            if (type && yyjson_is_str(type) && yyjson_get_len(type) >= 13 &&
                memcmp(yyjson_get_str(type), "NativeHandler", 13) == 0)
                handle(v, per_call);
            yyjson_obj_foreach(v, idx, max, key, val) walk(val, depth + 1, per_call);
        }
    }

    // The result vtnh_scan_template(text.c_str()) should give, applied to
    // the model. Texts here stay far below the size limit.
    int scan(const std::string &text) {
        sites.clear();
        const char *s = text.c_str();
        yyjson_read_err err;
        yyjson_doc *doc =
            yyjson_read_opts(const_cast<char *>(s), strlen(s), kReadFlags, nullptr, &err);
        if (!doc) {
            char buf[1024];
            snprintf(buf, sizeof buf, "scan: invalid JSON at byte %zu: %s", err.pos,
                     err.msg ? err.msg : "?");
            last_error = buf;
            return VTNH_ERR_INVALID_ARG;
        }
        yyjson_val *root = yyjson_doc_get_root(doc);
        if (!yyjson_is_obj(root))
            warn("scan: template root is not an object (legacy cannot load it)",
                 VTNH_SITE_ROOT_NOT_OBJECT, root);
        int per_call = 0;
        walk(root, 0, per_call);
        yyjson_doc_free(doc);
        return per_call;
    }
};

// The first difference between the library's observable scan state (and
// rc, the result of its last scan) and the model with its expected result
// want; empty when there is none.
inline std::string difference(const Model &m, int want, int rc) {
    auto str = [](const char *s) { return s ? std::string(s) : std::string("<NULL>"); };
    if (rc != want) return "result " + std::to_string(rc) + ", expected " + std::to_string(want);
    if (vtnh_scan_node_count() != m.nodes)
        return "node count " + std::to_string(vtnh_scan_node_count()) + ", expected " +
               std::to_string(m.nodes);
    if (vtnh_scan_empty_count() != m.empty)
        return "empty count " + std::to_string(vtnh_scan_empty_count()) + ", expected " +
               std::to_string(m.empty);
    if (str(vtnh_last_error()) != m.last_error)
        return "last error \"" + str(vtnh_last_error()) + "\", expected \"" + m.last_error + "\"";
    if (vtnh_warning_count() != static_cast<int>(m.warnings.size()))
        return std::to_string(vtnh_warning_count()) + " warnings, expected " +
               std::to_string(m.warnings.size());
    for (size_t i = 0; i < m.warnings.size(); i++)
        if (str(vtnh_warning(static_cast<int>(i))) != m.warnings[i])
            return "warning " + std::to_string(i) + " \"" + str(vtnh_warning(static_cast<int>(i))) +
                   "\", expected \"" + m.warnings[i] + "\"";
    // The map's keys are in byte order, as the required list is.
    if (vtnh_required_count() != static_cast<int>(m.refs.size()))
        return std::to_string(vtnh_required_count()) + " required names, expected " +
               std::to_string(m.refs.size());
    int i = 0;
    for (const auto &[name, refs] : m.refs) {
        if (str(vtnh_required(i)) != name)
            return "required name " + std::to_string(i) + " \"" + str(vtnh_required(i)) +
                   "\", expected \"" + name + "\"";
        if (vtnh_required_refs(name.c_str()) != refs)
            return "refs of \"" + name + "\" " + std::to_string(vtnh_required_refs(name.c_str())) +
                   ", expected " + std::to_string(refs);
        i++;
    }
    return "";
}

// The value (as JSON text) that starts at offset in text; "" for -1.
inline std::string json_at(const std::string &text, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= text.size()) return offset < 0 ? "" : "<out>";
    yyjson_doc *doc = yyjson_read_opts(const_cast<char *>(text.data()) + offset,
                                       text.size() - static_cast<size_t>(offset),
                                       kReadFlags | YYJSON_READ_STOP_WHEN_DONE, nullptr, nullptr);
    std::string out = doc ? json_of(yyjson_doc_get_root(doc)) : "<unreadable>";
    yyjson_doc_free(doc);
    return out;
}

// The first difference between the located scan's sites of text and the
// model's; empty when there is none.
inline std::string site_difference(const Model &m, const std::string &text,
                                   const vtnh_scan_site *sites, int count) {
    if (count != static_cast<int>(m.sites.size()))
        return std::to_string(count) + " sites, expected " + std::to_string(m.sites.size());
    for (int i = 0; i < count; i++) {
        const vtnh_scan_site &s = sites[i];
        const Site &want = m.sites[static_cast<size_t>(i)];
        std::string name = !s.text ? std::string("<none>")
                           : s.kind == VTNH_SITE_NODE
                               ? std::string(s.text, static_cast<size_t>(s.name_length))
                               : std::string(s.text);
        std::string where = "site " + std::to_string(i) + ": ";
        if (s.kind != want.kind)
            return where + "kind " + std::to_string(s.kind) + ", expected " +
                   std::to_string(want.kind);
        if (name != want.text)
            return where + "text \"" + name + "\", expected \"" + want.text + "\"";
        if (s.text && strlen(s.text) != name.size()) return where + "text not ended by a NUL";
        const std::pair<int, const std::string *> offsets[] = {{s.offset, &want.at},
                                                               {s.type_offset, &want.type},
                                                               {s.member_offset, &want.member},
                                                               {s.value_offset, &want.value}};
        for (const auto &[offset, expected] : offsets)
            if (json_at(text, offset) != *expected)
                return where + "offset " + std::to_string(offset) + " holds " +
                       json_at(text, offset) + ", expected " + *expected;
    }
    return "";
}

}  // namespace scanref
