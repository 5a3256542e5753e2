// SPDX-License-Identifier: MIT
// A handler registered through vtnh.hpp from a static object's constructor
// and run from the destructor of a static object made before it: that
// destructor runs after those of every function-local static the header
// made on the way, so the handler must still be there. Prints "exit handler
// ran" last when it was.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vtnh.hpp"

namespace {

struct RunsAtExit {
    RunsAtExit() = default;
    RunsAtExit(const RunsAtExit &) = delete;
    RunsAtExit &operator=(const RunsAtExit &) = delete;
    ~RunsAtExit() {
        vtnh::Invocation run("AtExit");
        int rc = run.run();
        std::optional<std::string> message = run.message();
        if (rc != VTNH_OK || message != std::string("ran at exit, after main")) {
            fprintf(stderr, "exit run: %d %s\n", rc, message.value_or("(none)").c_str());
            fflush(stderr);
            _Exit(1);
        }
        // The library can still be shut down cleanly at this point.
        vtnh::shutdown();
        puts("exit handler ran");
        fflush(stdout);
    }
};

struct Registers {
    Registers() {
        // A callable that owns memory of its own, freed with it.
        std::string text = "ran at exit, after main";
        int rc = vtnh::register_handler("AtExit", [text] { return vtnh::set_message("K", text); });
        if (rc != VTNH_OK) _Exit(2);
    }
};

RunsAtExit runs;  // made first, so destroyed last
Registers registers;

}  // namespace

int main() { return vtnh::is_registered("AtExit") ? 0 : 3; }
