// Compact JSON writing with a guarantee: no text the library writes holds
// invalid UTF-8. The writer copies strings it read without escapes byte for
// byte, so every written text is checked once, linearly.
#include "../internal.hpp"

bool utf8_valid(const char *text, size_t len) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        // Runs of ASCII, by far the most text, are passed over a word at a time.
        while (len - i >= 8) {
            uint64_t w;
            memcpy(&w, s + i, sizeof w);
            if (w & 0x8080808080808080u) break;
            i += 8;
        }
        if (i == len) break;
        unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;  // no overlong forms
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (len - i <= n) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k <= n; k++)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

namespace {

char *checked(char *text, size_t len) {
    if (text && !utf8_valid(text, len)) {
        free(text);
        return nullptr;
    }
    return text;
}

}  // namespace

yyjson_mut_doc *new_object_doc() {
    yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
    if (!doc) return nullptr;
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

char *write_mut_val(yyjson_mut_val *val) {
    size_t len = 0;
    char *text = yyjson_mut_val_write_opts(val, YYJSON_WRITE_NOFLAG, nullptr, &len, nullptr);
    return checked(text, len);
}

char *write_doc(yyjson_doc *doc) {
    size_t len = 0;
    char *text = yyjson_write_opts(doc, YYJSON_WRITE_NOFLAG, nullptr, &len, nullptr);
    return checked(text, len);
}
