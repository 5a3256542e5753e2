// SPDX-License-Identifier: MIT
// The allocation-failure sweep: a scenario is a fixed sequence of library
// calls; the driver runs it once without failure and then once per k, each
// run in a process of its own, with the k-th allocation call failing (or
// every call from the k-th on), until a run no longer reaches the failure.
//
// Every library call of a scenario goes through a check that knows where the
// run stands:
//   - Clean: no failure injected yet, before or during the call: the call must
//     give exactly its success result;
//   - Faulted: the failure was injected during this call: the call must give
//     its success result or one of its documented failures (a -6 with the
//     last error "out of memory", also when the JSON reader ran out, or what
//     the step documents), and a failed call must leave what it promises to
//     leave;
//   - Absorbed: the failure came earlier and every call so far still gave its
//     success result: the failure was absorbed, so every call must give
//     exactly its success result, except where a call documents that it drops
//     something silently (a warning, an alert, a message key), which the
//     check then names (may_drop);
//   - After: an earlier call reported a failure: every call must still give a
//     status code, and every text a JSON getter returns must read as JSON.
// After the final vtnh_shutdown no block of the library may be live.
//
// Scenario code runs in the forked child and must not allocate while armed:
// it uses fixed buffers and C functions only; checks disarm themselves.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <yyjson.h>

#include "failing_alloc.hpp"
#include "vtnh.h"

namespace sweep {

enum class Phase { Clean, Faulted, Absorbed, After };

constexpr int kMaxReportSites = 256;

// What the child hands back to the driver.
struct Report {
    int done;         // the scenario ran to its end
    int reached;      // the k-th call happened
    long calls;       // armed allocation calls made
    long live_after;  // tracked blocks live after the final vtnh_shutdown
    void *site;       // return address of the failed call
    int violations;
    char message[3000];  // the first violations, one a line
    int nsites;          // the run without failure: its distinct call sites
    void *sites[kMaxReportSites];
};

// A documented failure: its status and the last error it leaves (NULL: the
// usual one, "out of memory" for -6; "*": any).
struct Fail {
    int code = 0;
    const char *msg = nullptr;
    Fail() = default;
    Fail(int c) : code(c) {}
    Fail(int c, const char *m) : code(c), msg(m) {}
};

class Checker {
public:
    // persistent: every allocation from the failing one on fails, so that
    // no later call can absorb the failure.
    Checker(Report *r, bool persistent) : r_(r), persistent_(persistent) {}

    // Runs f armed (as a library call) and remembers where the run stood
    // before it; then check it with one of the methods below. Calls nest (a
    // handler's calls inside vtnh_invoke): each check sees its own call.
    template <typename F>
    auto call(F f) {
        bool mine = fa::fired();
        auto r = fa::armed_call(f);
        before_ = mine;
        return r;
    }

    Phase phase() const {
        if (before_) return reported_ || persistent_ ? Phase::After : Phase::Absorbed;
        return fa::fired() ? Phase::Faulted : Phase::Clean;
    }
    // A call whose result must be exact: no failure happened, or one that
    // every call so far absorbed.
    bool strict() const { return phase() == Phase::Clean || phase() == Phase::Absorbed; }

    // A status call: ok is its success result, fails its documented failures.
    // Returns true when the call failed during the faulted phase, so that the
    // caller can check what a failed call leaves behind.
    bool status(const char *what, int got, int ok, std::initializer_list<int> fails = {-6});
    // The same where the success also leaves a known last error (ok_msg), or
    // where a failure has a message of its own.
    bool status_msg(const char *what, int got, int ok, const char *ok_msg,
                    std::initializer_list<Fail> fails);

    // A call that returns a text: on success it equals want (NULL: any
    // non-NULL text); its failure is NULL. json: any text must read as JSON.
    // may_drop: NULL is also right after an absorbed failure. says_oom: a
    // failure leaves the last error "out of memory".
    bool text(const char *what, const char *got, const char *want, bool json, bool may_drop = false,
              bool says_oom = false);

    // The summary, whole or none: a faulted call gives exactly want, or NULL
    // with the last error "out of memory". After an absorbed failure only
    // what an earlier call dropped silently may be missing: elements of an
    // array (alerts) and texts that became null (a message key).
    bool summary(const char *what, const char *got, const char *want);

    // A count: success gives ok; failure gives fail_value (and so may an
    // absorbed failure, with may_drop). A failure of -6 leaves the last
    // error "out of memory".
    bool count(const char *what, long got, long ok, long fail_value, bool may_drop = false);

    // A condition that must hold in every phase.
    void require(bool cond, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void violation(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // Reads text strictly; true when it is a JSON text (valid UTF-8 too).
    static bool reads_as_json(const char *text);

private:
    bool status_with(const char *what, int got, int ok, const char *ok_msg, const Fail *fails,
                     int nfails);
    void vviolation(const char *fmt, va_list ap);
    bool failed();  // records that a call reported its failure; returns true
    Report *r_;
    bool persistent_;
    bool before_ = false;
    bool reported_ = false;
};

using Scenario = void (*)(Checker &);

// Runs the scenario in the child and fills the report.
void run_child(Scenario s, long k, bool persistent, Report *r);

struct Totals {
    long clean_calls = 0;
    long runs = 0;
    long crashes = 0;
    long violations = 0;
};

// The whole sweep of one scenario in both modes; reports every problem
// through the test framework and returns the figures.
Totals sweep_scenario(const char *name, Scenario s);

// ---- small helpers for scenarios ------------------------------------------

// A fixed buffer text builder for scenario code (no allocation).
template <size_t N = 8192>
struct Buf {
    char s[N];
    size_t n = 0;
    Buf() { s[0] = '\0'; }
    Buf &add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        int w = vsnprintf(s + n, N - n, fmt, ap);
        va_end(ap);
        if (w < 0 || static_cast<size_t>(w) >= N - n) {
            fprintf(stderr, "sweep: text buffer too small\n");
            abort();
        }
        n += static_cast<size_t>(w);
        return *this;
    }
    const char *c_str() const { return s; }
};

// Copies text into the caller's buffer (NULL stays NULL) for later
// comparison, disarmed.
const char *keep(char *dst, size_t cap, const char *text);

}  // namespace sweep
