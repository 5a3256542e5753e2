// SPDX-License-Identifier: MIT
// vtnh: a command-line host of the vtnh library. It lints page templates
// (inventory), runs one handler invocation the way an app does (run) and
// lists the catalogue of known handler names (known).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "rules.hpp"
#include "tool.hpp"
#include "vtnh.h"

namespace {

// Accepts KEY=VALUE with a non-empty key.
CLI::Validator key_value(const std::string &what) {
    // CLI11 takes an empty string from a validator as acceptance and any other string as the error
    // message. The lambda holds its own copy of what, because it runs during the parse, after this
    // function has returned.
    return CLI::Validator(
        [what](std::string &text) -> std::string {
            // The halves are needed only to see whether the split works. The option goes on
            // holding the whole KEY=VALUE text.
            std::string key, value;
            if (tool::split_pair(text, key, value)) return {};
            return "expected " + what + ", got '" + text + "'";
        },
        "");
}

// An option that may be given any number of times, one value each time.
CLI::Option *add_repeatable(CLI::App *app, const std::string &name,
                            std::vector<std::string> &values, const std::string &type,
                            const std::string &help) {
    // CLI11 lets an option bound to a vector take several values at once, so "--where A page.json"
    // could swallow the path. One expected value and no extra arguments leave page.json to PATH,
    // while TakeAll keeps the value of each repetition instead of rejecting or replacing it.
    return app->add_option(name, values, help)
        ->type_name(type)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// An option given at most once, whose value is absent until it is given.
CLI::Option *add_optional(CLI::App *app, const std::string &name, std::optional<std::string> &value,
                          const std::string &type, const std::string &help) {
    // The callback writes through a reference, so value must outlive the parse; main_checked owns
    // the structs for that reason. While the option is absent the optional stays empty, which is
    // how run_inventory and run_handler tell "not given" from any given text.
    return app
        ->add_option_function<std::string>(
            name, [&value](const std::string &v) { value = v; }, help)
        ->type_name(type);
}

// Standard input can feed one input only; false, with a usage message,
// when two options both ask for it.
bool one_reader_of_stdin(bool first, const char *first_what, bool second, const char *second_what) {
    // Only the clash of both is refused: "--registered -" together with the path "-" fails, either
    // one alone passes.
    if (!first || !second) return true;
    tool::error(std::string(first_what) + " and " + second_what +
                " cannot both read standard input");
    return false;
}

// Exact match only: a file really named "-" can still be reached as "./-".
bool is_stdin(const std::string &path) { return path == "-"; }

// The options that choose the rules and their levels.
void add_rule_options(CLI::App *inventory, tool::InventoryOptions &inv) {
    struct RuleOption {
        const char *name;
        char op;
        const char *help;
    };
    // The op letter is what tells the three options apart later: it is stored beside the rule id
    // in rule_changes.
    static constexpr RuleOption kRuleOptions[] = {
        {"--enable", 'e', "Report the findings of this rule (repeatable)"},
        {"--disable", 'd', "Report no finding of this rule (repeatable)"},
        {"--error", 'x',
         "Report the findings of this rule as errors, which fail the run (repeatable)"},
    };
    for (const RuleOption &ro : kRuleOptions) {
        // Name and letter are copied into locals of this turn of the loop and captured by value,
        // since the callback runs during the parse, long after the loop has ended. Only inv is
        // captured by reference.
        std::string option = ro.name;
        char op = ro.op;
        // trigger_on_parse runs the callback at each occurrence. Without it CLI11 would run the
        // callbacks option by option once all arguments are read, and the order in which --enable,
        // --disable and --error were mixed on the command line would be lost.
        inventory
            ->add_option_function<std::string>(
                option,
                [&inv, op, option](const std::string &id) {
                    // The throw happens inside app.parse, so main_checked catches it as a
                    // ParseError and an unknown rule ends as a usage error before any template is
                    // read.
                    if (!tool::find_rule(id))
                        throw CLI::ValidationError(option,
                                                   "unknown rule '" + id + "' (see --list-rules)");
                    // Changes are appended, not merged: "--disable R --enable R" leaves ('d', R)
                    // and then ('e', R), in that order.
                    inv.rule_changes.emplace_back(op, id);
                },
                ro.help)
            ->type_name("RULE")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->trigger_on_parse();
    }
    inventory->add_flag(
        "--strict", inv.strict,
        "Also fail on every handler node whose name is unknown (in neither the catalogue nor "
        "--registered), is missing from --registered, or draws a --pedantic finding");
    inventory->add_flag(
        "--pedantic", inv.pedantic,
        "Also report names that are numbers, booleans, padded with white space or near a known "
        "name, and Type values that differ from NativeHandler in letter case or by one edit");
    // A callback is used so that inv.max_warnings is touched only when the option is given. Zero
    // passes the check and means that a single reported warning is already too many.
    inventory
        ->add_option_function<long>(
            "--max-warnings", [&inv](long n) { inv.max_warnings = n; },
            "Fail when more than N warnings are reported")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
}

// The options of the output: its format, SARIF's details, colour, fixes.
void add_output_options(CLI::App *inventory, tool::InventoryOptions &inv, bool &json) {
    // The flag has a bool of its own, which run_inventory later turns into the format "json".
    // Because --format excludes it, that step cannot overwrite a format the user chose.
    CLI::Option *json_flag =
        inventory->add_flag("--json", json, "Print the inventory as one JSON document");
    inventory->add_option("--format", inv.format, "The output: text (the default), json or sarif")
        ->check(CLI::IsMember({"text", "json", "sarif"}))
        ->excludes(json_flag);
    inventory->add_flag("--quiet,-q", inv.quiet,
                        "Print the findings only: no table and no summary line");
    add_optional(inventory, "--sarif-root", inv.sarif_root, "DIR",
                 "SARIF: file URIs relative to this folder (default: the working directory)");
    add_optional(inventory, "--sarif-category", inv.sarif_category, "NAME",
                 "SARIF: the run's category (automationDetails.id), one per kind of analysis");
    inventory->add_flag("--sarif-suppressed", inv.sarif_suppressed,
                        "SARIF: keep the findings that comments silence, with their reason");
    inventory
        ->add_option("--color", inv.color,
                     "Colour the findings: auto (on a terminal, "
                     "unless NO_COLOR is set), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    // Kept in a variable so that --fix-dry-run can exclude it: one run either rewrites files or
    // prints the diff, and giving both is a usage error.
    CLI::Option *fix = inventory->add_flag(
        "--fix", inv.fix,
        "Rewrite the templates with the fixes of type-case, type-typo and white-space");
    inventory
        ->add_flag("--fix-dry-run", inv.fix_dry_run,
                   "Print the fixes as a unified diff instead of the table; change no file")
        ->excludes(fix);
}

// The options that choose the files and the app's names.
void add_input_options(CLI::App *inventory, tool::InventoryOptions &inv) {
    add_optional(inventory, "--registered", inv.registered, "FILE",
                 "The app's own handler names, one a line ('#' starts a comment), registered "
                 "before the scan");
    add_repeatable(
        inventory, "--where", inv.where, "NAME",
        "List every handler node of this name with its location instead of the table (repeatable)");
    add_repeatable(inventory, "--exclude", inv.excludes, "GLOB",
                   "Skip the files and folders below the given folders that match (ignore-file "
                   "patterns; repeatable)");
    // Naming a configuration file and refusing to read one contradict each other, so --no-config
    // excludes this option.
    CLI::Option *config = add_optional(
        inventory, "--config", inv.config, "FILE",
        "The configuration file (default: .vtnh.json or vtnh.json here or in a folder above)");
    inventory->add_flag("--no-config", inv.no_config, "Read no configuration file")
        ->excludes(config);
}

// The returned subcommand belongs to app. main_checked keeps the pointer only to ask, after the
// parse, whether this subcommand was the one given.
CLI::App *add_inventory(CLI::App &app, tool::InventoryOptions &inv, bool &json) {
    CLI::App *inventory = app.add_subcommand(
        "inventory",
        "Scan the .json templates under the given files and folders and list the "
        "handler names they require.");
    inventory
        ->add_option("PATH", inv.paths,
                     "Template files ('-' reads standard input), or folders searched "
                     "recursively")
        ->required();
    // Runs before PATH is required, as --help does.
    inventory->add_flag_callback(
        "--list-rules",
        [] {
            tool::print_rules();
            // CLI::Success is a ParseError with exit code 0. Throwing it leaves the parse at once,
            // and main_checked turns it into kExitOk without running the inventory.
            throw CLI::Success();
        },
        "List the rules of the findings, one a line, and exit");
    add_output_options(inventory, inv, json);
    add_rule_options(inventory, inv);
    add_input_options(inventory, inv);
    return inventory;
}

CLI::App *add_run(CLI::App &app, tool::RunOptions &run) {
    CLI::App *runner =
        app.add_subcommand("run", "Run one handler invocation and print its summary.");
    runner->add_option("HANDLER", run.handler, "The handler name")->required();
    // --arg and --args fill separate lists, so their order relative to each other on the command
    // line is not kept; only the order within each list is.
    add_repeatable(runner, "--arg", run.args, "KEY=VALUE",
                   "One argument (repeatable, applied after --args)")
        ->check(key_value("KEY=VALUE"));
    add_repeatable(
        runner, "--args", run.args_files, "FILE|-",
        "A JSON settings object merged into the arguments ('-' reads standard input; repeatable)");
    add_optional(runner, "--item", run.item, "FILE|TEXT",
                 "The selected item: a JSON file, or a JSON object text");
    add_repeatable(runner, "--context", run.contexts, "KEY=VALUE", "One context value (repeatable)")
        ->check(key_value("KEY=VALUE"));
    // The check covers the KEY=FILE form alone; the file is not opened during the parse.
    add_repeatable(runner, "--context-file", run.context_files, "KEY=FILE",
                   "One context value read from a file, e.g. NewServerTemplate=page.json")
        ->check(key_value("KEY=FILE"));
    add_optional(runner, "--translations", run.translations, "FILE",
                 "A JSON object of message keys to texts, served by the translate callback");
    CLI::Option *response = add_optional(
        runner, "--validation-response", run.validation_response, "FILE",
        "What the validation callback answers (without it no validation callback is installed)");
    // The delay has nothing to postpone without an answer, so needs() makes it a usage error
    // unless --validation-response is given too. The range runs from 0 to 600000 ms, that is ten
    // minutes.
    runner
        ->add_option("--validation-delay", run.validation_delay,
                     "Answer later: the validation callback defers, and a timer thread delivers "
                     "the answer after MS milliseconds")
        ->type_name("MS")
        ->check(CLI::Range(0, 600000))
        ->needs(response);
    runner->add_flag("--no-uuid", run.no_uuid,
                     "Install no identifier callback (by default random version-4 UUIDs)");
    runner->add_flag("--pretty", run.pretty, "Indent the printed JSON");
    return runner;
}

CLI::App *add_known(CLI::App &app, std::string &kind) {
    CLI::App *known = app.add_subcommand("known", "List the catalogue of known handler names.");
    // Without the option kind stays empty, which tool::known reads as "print every row". A kind
    // outside the list is refused here instead of giving an empty listing.
    known->add_option("--kind", kind, "Only the names of this kind")
        ->check(CLI::IsMember({"builtin", "connection", "service", "shell"}));
    return known;
}

int run_inventory(tool::InventoryOptions &inv, bool json) {
    // This must come before the dry-run test below, which looks at the format: with "--json
    // --fix-dry-run" the format is already "json" there, so quiet is left as the user set it.
    if (json) inv.format = "json";
    // The diff takes the place of the table.
    if (inv.fix_dry_run && inv.format == "text") inv.quiet = true;
    bool path_stdin = std::any_of(inv.paths.begin(), inv.paths.end(), is_stdin);
    // The test of inv.registered comes first so that the optional is dereferenced only when it
    // holds a path. Standard input can be read through once, hence the check before anything is
    // read.
    if (!one_reader_of_stdin(inv.registered && is_stdin(*inv.registered), "--registered -",
                             path_stdin, "the template -"))
        return tool::kExitUsage;
    if (!tool::apply_config(inv)) return tool::kExitUsage;
    return tool::inventory(inv);
}

int run_handler(const tool::RunOptions &run) {
    // One "-" among the --args files is enough to claim standard input, which --item then cannot
    // have.
    bool args_stdin = std::any_of(run.args_files.begin(), run.args_files.end(), is_stdin);
    if (!one_reader_of_stdin(args_stdin, "--args -", run.item && is_stdin(*run.item), "--item -"))
        return tool::kExitUsage;
    return tool::run(run);
}

int main_checked(int argc, char **argv) {
    CLI::App app{
        "Command-line host of the vtnh native handler runtime: lints page templates\n"
        "and runs any built-in handler the way an app does.",
        "vtnh"};
    app.set_version_flag("--version", std::string("vtnh ") + vtnh_version());
    // A command line without a subcommand fails in the parse. The last return below relies on
    // this: if neither inventory nor runner was given, it was known.
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 on success, 1 when something failed, 2 for a usage error or when "
        "the output cannot be written.");
    // inv, json, run and kind are bound by reference to the options, so they must be alive when
    // app.parse fills them.
    tool::InventoryOptions inv;
    bool json = false;
    CLI::App *inventory = add_inventory(app, inv, json);
    tool::RunOptions run;
    CLI::App *runner = add_run(app, run);
    std::string kind;
    add_known(app, kind);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the help, the version or the error and returns CLI11's code. Zero, as
        // for --help, becomes kExitOk; all others, such as 105 for a ValidationError, are folded
        // into kExitUsage to keep the exit statuses the footer promises.
        return app.exit(e) == 0 ? tool::kExitOk : tool::kExitUsage;
    }
    // A CLI::App converts to true when it was parsed, so this picks the subcommand that was given.
    if (*inventory) return run_inventory(inv, json);
    if (*runner) return run_handler(run);
    return tool::known(kind);
}

}  // namespace

int main(int argc, char **argv) {
    // Starts as failed because an exception skips the assignment below, and this value is then
    // what remains.
    int status = tool::kExitFailed;
    try {
        status = main_checked(argc, argv);
    } catch (const std::exception &e) {
        tool::error(std::string("error: ") + e.what());
        // The exception cut the subcommand short wherever it stood, so the library is shut down
        // from here.
        vtnh_shutdown();
    }
    // A report that did not reach its reader is no success.
    return tool::output_written() ? status : tool::kExitUsage;
}
