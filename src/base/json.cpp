// SPDX-License-Identifier: MIT
// JSON reading and writing.
//
// Compact writing comes with a guarantee: no text the library writes holds
// invalid UTF-8. The writer copies strings it read without escapes byte for
// byte, so every written text is checked once, linearly.
#include "json.hpp"

#include <cstdlib>
#include <cstring>

#include "limits.hpp"
#include "status.hpp"

namespace vtnh_impl {

int parse_json(const char *text, const char *label, yyjson_doc **doc) {
    *doc = nullptr;
    if (!text) return fail(VTNH_ERR_INVALID_ARG, "%s: NULL", label);
    return parse_json(text, strlen(text), label, doc);
}

int parse_json(const char *text, size_t len, const char *label, yyjson_doc **doc) {
    *doc = nullptr;
    if (len > kMaxJson)
        return fail(VTNH_ERR_INVALID_ARG, "%s: %zu bytes exceeds the %d-byte limit", label, len,
                    static_cast<int>(kMaxJson));
    yyjson_read_err err;
    memset(&err, 0, sizeof err);
    *doc = yyjson_read_opts(const_cast<char *>(text), len, kHostReadFlags, nullptr, &err);
    if (*doc) return 0;
    // The reader running out of memory is no fault of the text.
    if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) return oom();
    return fail(VTNH_ERR_INVALID_ARG, "%s: invalid JSON at byte %zu: %s", label, err.pos,
                err.msg ? err.msg : "?");
}

namespace {

char *checked(char *text, size_t len, bool *invalid_utf8 = nullptr) {
    if (text && !utf8_valid(text, len)) {
        free(text);
        if (invalid_utf8) *invalid_utf8 = true;
        return nullptr;
    }
    return text;
}

}  // namespace

yyjson_mut_doc *new_object_doc(size_t values) {
    yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
    if (!doc) return nullptr;
    if (values) yyjson_mut_doc_set_val_pool_size(doc, values);
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    if (!root) {
        yyjson_mut_doc_free(doc);
        return nullptr;
    }
    yyjson_mut_doc_set_root(doc, root);
    return doc;
}

// The text is written in a statement of its own: C++ leaves the order in
// which the arguments of checked() are evaluated open, so len could
// otherwise be read before the writer has set it.
char *write_mut_doc(yyjson_mut_doc *doc) {
    size_t len = 0;
    char *text = yyjson_mut_write_opts(doc, YYJSON_WRITE_NOFLAG, nullptr, &len, nullptr);
    return checked(text, len);
}

char *write_valid_mut_doc(yyjson_mut_doc *doc) {
    return yyjson_mut_write_opts(doc, YYJSON_WRITE_NOFLAG, nullptr, nullptr, nullptr);
}

char *write_mut_val(yyjson_mut_val *val) {
    size_t len = 0;
    char *text = yyjson_mut_val_write_opts(val, YYJSON_WRITE_NOFLAG, nullptr, &len, nullptr);
    return checked(text, len);
}

char *write_doc(yyjson_doc *doc, bool *invalid_utf8) {
    size_t len = 0;
    yyjson_write_err err;
    memset(&err, 0, sizeof err);
    char *text = yyjson_write_opts(doc, YYJSON_WRITE_NOFLAG, nullptr, &len, &err);
    // The writer refuses some invalid strings itself (those it must escape)
    // and copies the others, which the check then finds.
    if (!text && err.code == YYJSON_WRITE_ERROR_INVALID_STRING && invalid_utf8)
        *invalid_utf8 = true;
    return checked(text, len, invalid_utf8);
}

namespace {

// A value that keeps a compact write from giving a text.
bool unwritable(yyjson_mut_val *v) {
    if (yyjson_mut_is_str(v) || yyjson_mut_is_raw(v))
        return !utf8_valid(unsafe_yyjson_get_str(v), unsafe_yyjson_get_len(v));
    if (yyjson_mut_is_real(v)) {
        double d = unsafe_yyjson_get_real(v);
        return d - d != 0;  // Infinity and NaN
    }
    return false;
}

// One open container of the walk.
struct WalkLevel {
    bool is_obj;
    yyjson_mut_obj_iter obj;
    yyjson_mut_arr_iter arr;
};

}  // namespace

Writable mut_doc_writable(yyjson_mut_doc *doc) {
    yyjson_mut_val *root = yyjson_mut_doc_get_root(doc);
    if (!root || unwritable(root)) return Writable::no;
    MallocPtr<WalkLevel> stack;
    size_t depth = 0, capacity = 0;
    // The container to open next. Every level is opened at this one place,
    // the root's too, so that the stack has one allocation call.
    yyjson_mut_val *open = yyjson_mut_is_ctn(root) ? root : nullptr;
    for (;;) {
        if (open) {
            if (depth == capacity) {
                size_t wanted = capacity ? capacity * 2 : 16;
                if (!resize_array(stack.p, wanted)) return Writable::no_memory;
                capacity = wanted;
            }
            WalkLevel &level = stack.p[depth++];
            level.is_obj = yyjson_mut_is_obj(open);
            if (level.is_obj)
                yyjson_mut_obj_iter_init(open, &level.obj);
            else
                yyjson_mut_arr_iter_init(open, &level.arr);
            open = nullptr;
        }
        if (depth == 0) return Writable::yes;
        WalkLevel &level = stack.p[depth - 1];
        yyjson_mut_val *v;
        if (level.is_obj) {
            yyjson_mut_val *key = yyjson_mut_obj_iter_next(&level.obj);
            if (!key) {
                depth--;
                continue;
            }
            if (unwritable(key)) return Writable::no;
            v = yyjson_mut_obj_iter_get_val(key);
        } else {
            v = yyjson_mut_arr_iter_next(&level.arr);
            if (!v) {
                depth--;
                continue;
            }
        }
        if (unwritable(v)) return Writable::no;
        if (yyjson_mut_is_ctn(v)) open = v;
    }
}

bool has_nonfinite_number(yyjson_doc *doc) {
    // A read document keeps its values, keys included, in one array in
    // document order; a raw number is JSON when it starts with a digit or
    // with a minus sign and a digit, which NaN and Infinity never do.
    yyjson_val *v = yyjson_doc_get_root(doc);
    for (size_t n = yyjson_doc_get_val_count(doc); n > 0; n--, v++) {
        if (!unsafe_yyjson_is_raw(v)) continue;
        const char *s = unsafe_yyjson_get_str(v);
        size_t len = unsafe_yyjson_get_len(v), d = len > 1 && s[0] == '-' ? 1 : 0;
        if (len == 0 || s[d] < '0' || s[d] > '9') return true;
    }
    return false;
}

yyjson_mut_val *mut_text(yyjson_mut_doc *doc, const char *text, size_t len) {
    if (utf8_valid(text, len)) return yyjson_mut_strn(doc, text, len);
    size_t n = utf8_replace(text, len, nullptr);
    // The replaced text lives in the document's own string memory.
    char *mem = unsafe_yyjson_mut_str_alc(doc, n);
    if (!mem) return nullptr;
    utf8_replace(text, len, mem);
    mem[n] = '\0';
    return yyjson_mut_strn(doc, mem, n);
}

}  // namespace vtnh_impl
