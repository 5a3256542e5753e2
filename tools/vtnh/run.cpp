// SPDX-License-Identifier: MIT
// vtnh run: one handler invocation, run the way a host runs it, with the
// host's callbacks served from the command line.
#include <sys/random.h>
#include <sys/stat.h>
#include <yyjson.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text.hpp"
#include "tool.hpp"
#include "vtnh.h"

namespace tool {
namespace {

struct Host {
    std::map<std::string, std::string> translations;
    std::string validation_response;
    bool answer_later = false;  // --validation-delay: defer, answer from a timer thread
    vtnh_token token = 0;       // the deferred validation's
};

void on_alert(const char *text, void *) { std::fprintf(stderr, "alert: %s\n", text); }

void on_indicator(int on, void *) { std::fprintf(stderr, "busy: %s\n", on ? "on" : "off"); }

// The text stays valid as long as the map, past the next call as required.
const char *on_translate(const char *key, const char *, void *user) {
    const Host *host = static_cast<const Host *>(user);
    auto it = host->translations.find(key);
    return it == host->translations.end() ? nullptr : it->second.c_str();
}

// A random version-4 UUID from the system's random source.
int on_uuid(char *buf, size_t cap, void *) {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    int n = std::snprintf(buf, cap,
                          "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                          b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                          b[12], b[13], b[14], b[15]);
    return n == 36 ? 0 : -1;
}

// Answers every request with the text of the --validation-response file,
// asking for a larger buffer when it does not fit.
int on_validation(const char *service, const char *request, char *buf, int cap, void *user) {
    Host *host = static_cast<Host *>(user);
    std::fprintf(stderr, "validation request to %s: %s\n", service, request);
    if (host->answer_later) return vtnh_defer(&host->token);
    const std::string &answer = host->validation_response;
    if (answer.size() > static_cast<size_t>(cap))
        return answer.size() > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(answer.size());
    std::memcpy(buf, answer.data(), answer.size());
    return 0;
}

// Reads a JSON object of message keys to texts.
bool load_translations(const std::string &path, Host &host, std::string &err) {
    std::string text;
    if (!read_file(path, text, err)) return false;
    yyjson_read_err rerr;
    yyjson_doc *doc = yyjson_read_opts(
        text.data(), text.size(),
        YYJSON_READ_ALLOW_BOM | YYJSON_READ_ALLOW_COMMENTS | YYJSON_READ_ALLOW_TRAILING_COMMAS,
        nullptr, &rerr);
    if (!doc) {
        err =
            "invalid JSON at byte " + std::to_string(rerr.pos) + ": " + (rerr.msg ? rerr.msg : "?");
        return false;
    }
    yyjson_val *root = yyjson_doc_get_root(doc);
    bool ok = yyjson_is_obj(root);
    if (!ok) err = "not a JSON object of message keys to texts";
    yyjson_val *key, *val;
    yyjson_obj_iter iter = yyjson_obj_iter_with(root);
    while (ok && (key = yyjson_obj_iter_next(&iter))) {
        val = yyjson_obj_iter_get_val(key);
        if (!yyjson_is_str(val)) {
            err = std::string("the text of \"") + yyjson_get_str(key) + "\" is not a string";
            ok = false;
            break;
        }
        host.translations[std::string(yyjson_get_str(key), yyjson_get_len(key))] =
            std::string(yyjson_get_str(val), yyjson_get_len(val));
    }
    yyjson_doc_free(doc);
    return ok;
}

// The --item value: standard input for "-", the file when one of that name
// exists, else the text itself when it looks like a JSON object.
bool item_text(const std::string &value, std::string &text, std::string &err) {
    struct stat st;
    if (value == "-" || stat(value.c_str(), &st) == 0) return read_text_file(value, text, err);
    int missing = errno;
    size_t first = value.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && value[first] == '{') {
        text = value;
        return true;
    }
    err = std::string("neither a file (") + std::strerror(missing) + ") nor a JSON object text";
    return false;
}

void print_json(const char *text, bool pretty) {
    std::string out = pretty ? pretty_json(text) : std::string(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
}

// Prints a failure of the library call that set up the invocation.
int setup_failed(const std::string &what) {
    error(what + ": " + vtnh_last_error());
    vtnh_shutdown();
    return kExitFailed;
}

// Everything the invocation needs, read before the library is touched.
struct RunInputs {
    Host host;
    std::vector<std::pair<std::string, std::string>> contexts;  // in the order given
    std::vector<std::string> settings;                          // texts of the --args files
    std::optional<std::string> item;                            // text of the selected item
};

// Reads every file the options name; false, with the message printed, when
// one cannot be read.
bool read_inputs(const RunOptions &o, RunInputs &in) {
    std::string err;
    if (o.translations && !load_translations(*o.translations, in.host, err)) {
        error("--translations " + *o.translations + ": " + err);
        return false;
    }
    if (o.validation_response &&
        !read_file(*o.validation_response, in.host.validation_response, err)) {
        error("--validation-response " + *o.validation_response + ": " + err);
        return false;
    }
    for (const std::string &pair : o.contexts) {
        std::string key, value;
        split_pair(pair, key, value);
        in.contexts.emplace_back(key, value);
    }
    for (const std::string &pair : o.context_files) {
        std::string key, file, value;
        split_pair(pair, key, file);
        if (!read_text_file(file, value, err)) {
            error("--context-file " + pair + ": " + err);
            return false;
        }
        in.contexts.emplace_back(key, value);
    }
    for (const std::string &file : o.args_files) {
        std::string text;
        if (!read_text_file(file, text, err)) {
            error("--args " + file + ": " + err);
            return false;
        }
        in.settings.push_back(std::move(text));
    }
    if (o.item) {
        std::string text;
        if (!item_text(*o.item, text, err)) {
            error("--item " + *o.item + ": " + err);
            return false;
        }
        in.item = std::move(text);
    }
    return true;
}

// The pending validation answered after delay milliseconds from a timer
// thread, while this thread has left the library; the run's final status.
int answer_later(int delay, const Host &host) {
    std::fprintf(stderr, "validation: answering in %d ms (token %llu)\n", delay, host.token);
    int rc = VTNH_PENDING;
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        rc = vtnh_validation_answer(host.token, host.validation_response.c_str());
    });
    timer.join();
    return rc;
}

// Installs the host, opens the invocation, passes its arguments, runs it and
// prints what it decided.
int drive(const RunOptions &o, RunInputs &in) {
    if (vtnh_init() != 0) return setup_failed("initialisation");
    vtnh_set_alert_cb(on_alert, nullptr);
    vtnh_set_indicator_cb(on_indicator, nullptr);
    if (o.translations) vtnh_set_translate_cb(on_translate, &in.host);
    if (!o.no_uuid) vtnh_set_uuid_cb(on_uuid, nullptr);
    if (o.validation_response) vtnh_set_validation_cb(on_validation, &in.host);
    for (const auto &[key, value] : in.contexts)
        if (vtnh_set_context(key.c_str(), value.c_str()) != 0)
            return setup_failed("context " + key);

    if (vtnh_invoke_begin(o.handler.c_str()) != 0) return setup_failed("handler " + o.handler);
    for (size_t i = 0; i < in.settings.size(); i++)
        if (vtnh_arg_set_json(in.settings[i].c_str()) != 0)
            return setup_failed("--args " + o.args_files[i]);
    for (const std::string &pair : o.args) {
        std::string key, value;
        split_pair(pair, key, value);
        if (vtnh_arg_set(key.c_str(), value.c_str()) != 0) return setup_failed("--arg " + pair);
    }
    if (in.item && vtnh_arg_set_item(in.item->c_str()) != 0)
        return setup_failed("--item " + *o.item);

    in.host.answer_later = o.validation_delay >= 0;
    int rc = vtnh_invoke();
    if (rc == VTNH_PENDING && in.host.token != 0) rc = answer_later(o.validation_delay, in.host);
    // The run's own failure message; the last error when the run could not
    // even start.
    const char *run_error = vtnh_result_error();
    std::string last_error = run_error ? run_error : vtnh_last_error();
    for (int i = 0; i < vtnh_warning_count(); i++)
        std::fprintf(stderr, "warning: %s\n", vtnh_warning(i));

    int status = rc == VTNH_OK ? kExitOk : kExitFailed;
    // The summary is whole or NULL; the library says why it is NULL.
    if (const char *summary = vtnh_result_json()) {
        print_json(summary, o.pretty);
    } else {
        const char *why = vtnh_last_error();
        error(std::string("the summary could not be written") + (why && *why ? ": " : "") +
              (why ? why : ""));
        status = kExitFailed;
    }
    if (in.item) {
        if (const char *edited = vtnh_out_item_json()) {
            print_json(edited, o.pretty);
        } else {
            error("the edited item could not be written");
            status = kExitFailed;
        }
    }
    // Before the failure's message, which follows the output; a write that
    // fails keeps its reason for the exit check.
    flush_stdout();
    if (rc != VTNH_OK)
        std::fprintf(stderr, "vtnh: %s: %s (%d): %s\n", o.handler.c_str(), vtnh_strerror(rc), rc,
                     last_error.c_str());
    vtnh_shutdown();
    return status;
}

}  // namespace

int run(const RunOptions &o) {
    RunInputs in;
    if (!read_inputs(o, in)) return kExitFailed;
    return drive(o, in);
}

}  // namespace tool
