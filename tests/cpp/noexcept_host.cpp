// SPDX-License-Identifier: MIT
// vtnh.hpp in a build without exceptions: it compiles in its mode without a
// `try`, and handlers and callbacks work as in the default mode. Exits 0
// when every check holds, else prints the first one that failed.
#include <cstdio>
#include <string>

#include "vtnh.hpp"

static_assert(VTNH_HPP_EXCEPTIONS == 0, "built without exceptions, the header has no try");

namespace {

int check(bool ok, const char *what) {
    if (!ok) fprintf(stderr, "noexcept_host: %s\n", what);
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    int failed = 0;
    std::string seen;
    failed += check(vtnh::set_translate(
                        [](std::string_view key, std::string_view) -> std::optional<std::string> {
                            if (key == "Hello") return std::string("Bonjour");
                            return std::nullopt;
                        }) == VTNH_OK,
                    "set_translate");
    failed += check(vtnh::register_handler("Greet",
                                           [&](std::string_view name) {
                                               seen = std::string(name);
                                               vtnh::log_add("Hello", std::nullopt);
                                               return vtnh::set_ok(true);
                                           }) == VTNH_OK,
                    "register_handler");
    {
        vtnh::Invocation run("Greet");
        failed += check(run.run() == VTNH_OK, "run");
        failed += check(seen == "Greet", "the handler's name");
        failed += check(run.ok(), "ok");
        auto log = run.log();
        failed += check(log.size() == 1 && log[0].first == "Hello" && log[0].second == "Bonjour",
                        "the translated log line");
    }
    vtnh::shutdown();
    failed += check(!vtnh::is_registered("Greet"), "shutdown");
    return failed ? 1 : 0;
}
