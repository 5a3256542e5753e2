// SPDX-License-Identifier: MIT
// Shared pieces of the vtnh command-line host.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// Exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Reads the whole file at path ("-" reads standard input) into out. On
// failure returns false with a message (without the file name) in err.
bool read_file(const std::string &path, std::string &out, std::string &err);

// Reads a file that is handed to the library as one NUL-terminated text:
// like read_file, but a text holding a NUL byte is refused, since the
// library would see only what comes before it.
bool read_text_file(const std::string &path, std::string &out, std::string &err);

// The compact JSON text re-written with two-space indentation, or the text
// unchanged when it does not read as JSON.
std::string pretty_json(const std::string &compact);

// Prints "vtnh: " and the message to standard error.
void error(const std::string &message);

// Flushes standard output, keeping the reason of its first failure.
void flush_stdout();

// Flushes standard output and standard error; false, with a message on
// standard error when it can still be written, when anything written to
// either failed.
bool output_written();

struct InventoryOptions {
    std::vector<std::string> paths;         // files and folders; "-" is standard input
    std::optional<std::string> registered;  // the app's handler names, one a line
    std::vector<std::string> app_names;     // more of them, from the configuration file
    std::vector<std::string> where;         // handler names whose nodes are listed
    std::string format = "text";            // "text", "json" or "sarif"
    bool strict = false;
    bool pedantic = false;
    bool quiet = false;  // no table on standard output
    // --enable ('e'), --disable ('d') and --error ('x') with their rules, in
    // the order given, after those of the configuration file.
    std::vector<std::pair<char, std::string>> rule_changes;
    std::vector<std::string> excludes;      // ignore patterns: configuration, then --exclude
    std::optional<std::string> config;      // --config FILE
    bool no_config = false;                 // --no-config
    std::optional<long> max_warnings;       // fail when more warnings than this are reported
    std::string color = "auto";             // "auto", "always" or "never"
    bool fix = false;                       // rewrite the files with the fixes
    bool fix_dry_run = false;               // print the fixes as a unified diff
    std::optional<std::string> sarif_root;  // SARIF URIs relative to this folder
    std::optional<std::string> sarif_category;
    bool sarif_suppressed = false;  // SARIF keeps the silenced findings
};

// Reads the configuration file (--config, or .vtnh.json or vtnh.json in the
// working directory or the nearest folder above it) into options; the
// command line's own choices stay after or over it. False, with a message,
// when it cannot be read or holds what it may not.
bool apply_config(InventoryOptions &options);
int inventory(const InventoryOptions &options);

struct RunOptions {
    std::string handler;
    std::vector<std::string> args;           // KEY=VALUE, in order
    std::vector<std::string> args_files;     // JSON settings objects, in order
    std::vector<std::string> contexts;       // KEY=VALUE
    std::vector<std::string> context_files;  // KEY=FILE
    std::optional<std::string> item;         // FILE or JSON object text
    std::optional<std::string> translations;
    std::optional<std::string> validation_response;
    int validation_delay = -1;  // ms: the answer comes later, from a timer thread; -1 at once
    bool no_uuid = false;
    bool pretty = false;
};
int run(const RunOptions &options);

int known(const std::string &kind);

// Splits "KEY=VALUE" at its first '='; false when there is none or the key
// is empty.
bool split_pair(const std::string &text, std::string &key, std::string &value);

}  // namespace tool
