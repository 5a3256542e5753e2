// vtnh: a command-line host of the vtnh library. It lints page templates
// (inventory), runs one handler invocation the way an app does (run) and
// lists the catalogue of known handler names (known).
#include <CLI/CLI.hpp>

#include <exception>
#include <string>

#include "tool.hpp"
#include "vtnh.h"

namespace {

// Accepts KEY=VALUE with a non-empty key.
CLI::Validator key_value(const std::string &what) {
    return CLI::Validator(
        [what](std::string &text) -> std::string {
            std::string key, value;
            if (tool::split_pair(text, key, value)) return {};
            return "expected " + what + ", got '" + text + "'";
        },
        "");
}

int main_checked(int argc, char **argv) {
    CLI::App app{"Command-line host of the vtnh native handler runtime: lints page templates\n"
                 "and runs any built-in handler the way an app does.",
                 "vtnh"};
    app.set_version_flag("--version", std::string("vtnh ") + vtnh_version());
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success, 1 when something failed, 2 for a usage error.");

    tool::InventoryOptions inv;
    CLI::App *inventory = app.add_subcommand(
        "inventory", "Scan the .json templates under the given files and folders and list the "
                     "handler names they require.");
    inventory->add_option("PATH", inv.paths, "Template files, or folders searched recursively")
        ->required();
    inventory->add_flag("--json", inv.json, "Print the inventory as one JSON document");
    inventory->add_flag("--strict", inv.strict,
                        "Also fail when a required name is unknown to the catalogue");

    tool::RunOptions run;
    std::string item;
    std::string validation;
    CLI::App *runner = app.add_subcommand("run", "Run one handler invocation and print its summary.");
    runner->add_option("HANDLER", run.handler, "The handler name")->required();
    runner->add_option("--arg", run.args, "One argument (repeatable, applied after --args)")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(key_value("KEY=VALUE"));
    runner->add_option("--args", run.args_files, "A JSON settings object merged into the arguments "
                                                 "('-' reads standard input; repeatable)")
        ->type_name("FILE|-")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option *item_opt =
        runner->add_option("--item", item, "The selected item: a JSON file, or a JSON object text")
            ->type_name("FILE|TEXT");
    runner->add_option("--context", run.contexts, "One context value (repeatable)")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(key_value("KEY=VALUE"));
    runner->add_option("--context-file", run.context_files,
                       "One context value read from a file, e.g. NewServerTemplate=page.json")
        ->type_name("KEY=FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(key_value("KEY=FILE"));
    runner->add_option("--translations", run.translations,
                       "A JSON object of message keys to texts, served by the translate callback")
        ->type_name("FILE");
    CLI::Option *validation_opt = runner->add_option(
        "--validation-response", validation,
        "What the validation callback answers (without it no validation callback is installed)")
        ->type_name("FILE");
    runner->add_flag("--no-uuid", run.no_uuid,
                     "Install no identifier callback (by default random version-4 UUIDs)");
    runner->add_flag("--pretty", run.pretty, "Indent the printed JSON");

    std::string kind;
    CLI::App *known = app.add_subcommand("known", "List the catalogue of known handler names.");
    known->add_option("--kind", kind, "Only the names of this kind")
        ->check(CLI::IsMember({"builtin", "connection", "service", "shell"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? tool::kExitOk : tool::kExitUsage;
    }

    if (*inventory) return tool::inventory(inv);
    if (*runner) {
        run.have_item = item_opt->count() > 0;
        run.item = item;
        run.have_validation = validation_opt->count() > 0;
        run.validation_response = validation;
        if (run.have_item && run.item == "-" &&
            std::find(run.args_files.begin(), run.args_files.end(), "-") != run.args_files.end()) {
            tool::error("--args - and --item - cannot both read standard input");
            return tool::kExitUsage;
        }
        return tool::run(run);
    }
    return tool::known(kind);
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return main_checked(argc, argv);
    } catch (const std::exception &e) {
        tool::error(std::string("error: ") + e.what());
    }
    vtnh_shutdown();
    return tool::kExitFailed;
}
