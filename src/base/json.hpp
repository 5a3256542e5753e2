// SPDX-License-Identifier: MIT
// JSON reading and writing: the intake of host texts, owners of documents,
// the scalar-to-text rule, case-folded member lookup and the checked writers.
#pragma once

#include <cstddef>

#include <yyjson.h>

#include "memory.hpp"
#include "read_flags.hpp"
#include "text.hpp"

namespace vtnh_impl {

inline void free_read_doc(yyjson_doc *doc) { yyjson_doc_free(doc); }
inline void free_mut_doc(yyjson_mut_doc *doc) { yyjson_mut_doc_free(doc); }

// Owner of a read document.
struct ReadDoc : Owner<yyjson_doc, free_read_doc> {
    using Owner::Owner;
    yyjson_val *root() const { return yyjson_doc_get_root(p); }
};

// Owner of a mutable document.
struct MutDoc : Owner<yyjson_mut_doc, free_mut_doc> {
    using Owner::Owner;
    yyjson_mut_val *root() const { return yyjson_mut_doc_get_root(p); }
};

// The JSON intake: 0 with *doc set (the caller frees it), -5 with the
// intake's message for a NULL, over-long or unreadable text, or -6 "out of
// memory" when the reader runs out of memory.
int parse_json(const char *text, const char *label, yyjson_doc **doc);
// The same intake for the len bytes at text (not NULL), which need no NUL
// after them; a NUL among them is not JSON.
int parse_json(const char *text, size_t len, const char *label, yyjson_doc **doc);

namespace json_detail {
inline bool iter_init(yyjson_val *obj, yyjson_obj_iter *it) {
    return yyjson_obj_iter_init(obj, it);
}
inline bool iter_init(yyjson_mut_val *obj, yyjson_mut_obj_iter *it) {
    return yyjson_mut_obj_iter_init(obj, it);
}
inline yyjson_val *iter_next(yyjson_obj_iter *it) { return yyjson_obj_iter_next(it); }
inline yyjson_mut_val *iter_next(yyjson_mut_obj_iter *it) { return yyjson_mut_obj_iter_next(it); }
inline yyjson_val *value_of(yyjson_val *key) { return yyjson_obj_iter_get_val(key); }
inline yyjson_mut_val *value_of(yyjson_mut_val *key) { return yyjson_mut_obj_iter_get_val(key); }
template <typename Val>
struct ObjIter;
template <>
struct ObjIter<yyjson_val> {
    using type = yyjson_obj_iter;
};
template <>
struct ObjIter<yyjson_mut_val> {
    using type = yyjson_mut_obj_iter;
};
}  // namespace json_detail

// The value of the last member of obj whose name matches the len bytes at
// name by name_matches; NULL when there is none or obj is not an object.
// For read and mutable values alike.
template <typename Val>
Val *member_named(Val *obj, const char *name, size_t len) {
    typename json_detail::ObjIter<Val>::type it;
    if (!json_detail::iter_init(obj, &it)) return nullptr;
    Val *found = nullptr;
    while (Val *key = json_detail::iter_next(&it))
        if (name_matches(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), name, len))
            found = json_detail::value_of(key);
    return found;
}

// The scalar-to-text rule: a string or raw number as its text, a boolean as
// "true" or "false"; NULL with *null_or_absent for null or no value, NULL
// with *not_scalar for any other value (an array, an object), else NULL for
// lack of memory. For read and mutable values alike (they share their tag).
template <typename Val>
char *scalar_text(Val *v, bool *null_or_absent, bool *not_scalar) {
    *null_or_absent = false;
    *not_scalar = false;
    if (!v || unsafe_yyjson_is_null(v)) {
        *null_or_absent = true;
        return nullptr;
    }
    if (unsafe_yyjson_is_str(v) || unsafe_yyjson_is_raw(v))
        return xstrndup(unsafe_yyjson_get_str(v), unsafe_yyjson_get_len(v));
    if (unsafe_yyjson_is_bool(v)) return xstrdup(unsafe_yyjson_get_bool(v) ? "true" : "false");
    *not_scalar = true;
    return nullptr;
}

// Compact writes (flags 0) whose result is guaranteed valid UTF-8; NULL when
// the writer fails, memory runs out or a string is not valid UTF-8, which
// sets *invalid_utf8 when it is given.
char *write_mut_doc(yyjson_mut_doc *doc);
char *write_mut_val(yyjson_mut_val *val);
char *write_doc(yyjson_doc *doc, bool *invalid_utf8 = nullptr);
// The compact write of a document whose strings (keys included) are all
// known to be valid UTF-8, unchecked; NULL when the writer fails or memory
// runs out.
char *write_valid_mut_doc(yyjson_mut_doc *doc);

// Whether write_mut_doc can write doc, lack of memory aside, found without
// writing it: the document has a root, and every string (keys included) and
// raw number holds valid UTF-8 and no number is Infinity or NaN. A walk of
// its own, without recursion, whose small stack may itself lack memory.
enum class Writable { yes, no, no_memory };
Writable mut_doc_writable(yyjson_mut_doc *doc);

// Whether a read document holds a number that is not JSON (NaN or Infinity,
// which the host reader accepts and keeps as raw text). One pass over the
// document's value array, no allocation.
bool has_nonfinite_number(yyjson_doc *doc);

// A JSON string of the len bytes at text for a document that is written
// while text lives: text itself when it is valid UTF-8, else a copy in the
// document with each invalid sequence replaced by U+FFFD. NULL for lack of
// memory.
yyjson_mut_val *mut_text(yyjson_mut_doc *doc, const char *text, size_t len);

// A new mutable document whose root is an empty object, with room for
// values values (more are taken as needed); NULL for lack of memory.
yyjson_mut_doc *new_object_doc(size_t values = 0);

}  // namespace vtnh_impl
