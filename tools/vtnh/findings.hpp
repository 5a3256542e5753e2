// SPDX-License-Identifier: MIT
// A finding of vtnh inventory, as the text, JSON and SARIF outputs show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rules.hpp"
#include "text.hpp"

namespace tool {

struct Finding {
    std::string file;               // as the program names it ("<stdin>" for standard input)
    std::optional<Position> where;  // absent for a whole file
    std::optional<Position> end;    // just past the value concerned
    const Rule *rule = nullptr;
    Level level = Level::warning;
    bool suppressed = false;    // silenced by a comment in the template
    std::string justification;  // the reason the comment gives
    std::string name;           // the handler name concerned; empty when none
    std::string text;           // names in it are shown escaped
};

// What the SARIF log is made of.
struct SarifRun {
    const RuleSet *rules;
    struct File {
        std::string name;
        std::optional<size_t> bytes;  // a template's length, when it was read
        bool template_file;           // else the --registered file
    };
    std::vector<File> files;                 // every file named, in the order first met
    const std::vector<Finding> *results;     // in the order they were printed
    std::vector<std::string> notifications;  // failures of the program itself
    std::vector<std::string> warnings;       // what it could not report (dropped warnings)
    bool templates_failed = false;
    std::optional<std::string> root;      // URIs relative to this folder, else the working one
    std::optional<std::string> category;  // automationDetails.id
    bool suppressed = false;              // keep the silenced results
};

// The SARIF 2.1.0 log of one run, written to standard output; false when it
// could not be written (out of memory).
bool print_sarif(const SarifRun &run);

}  // namespace tool
