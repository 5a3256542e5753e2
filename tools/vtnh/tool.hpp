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

struct InventoryOptions {
    std::vector<std::string> paths;         // files and folders; "-" is standard input
    std::optional<std::string> registered;  // the app's handler names, one a line
    std::vector<std::string> where;         // handler names whose nodes are listed
    std::string format = "text";            // "text", "json" or "sarif"
    bool strict = false;
    bool pedantic = false;
    bool quiet = false;  // no table on standard output
    // --enable ('e'), --disable ('d') and --error ('x') with their rules, in
    // the order given.
    std::vector<std::pair<char, std::string>> rule_changes;
};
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
