// SPDX-License-Identifier: MIT
// The sweep driver (fork one child per k) and the checks used in the child.
#include "sweep.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sweep {

// ---- checks (child side) ----------------------------------------------------

void Checker::vviolation(const char *fmt, va_list ap) {
    fa::Disarm d;
    // The count goes up before the early return, so violations past the eighth, or ones that no
    // longer fit, still fail the run although their text is dropped. Two bytes must be free for
    // the newline and the terminator.
    r_->violations++;
    size_t used = strlen(r_->message);
    if (r_->violations > 8 || used + 2 >= sizeof r_->message) return;
    // The size passed is one less than the space left, which keeps a byte for the newline. With a
    // 100-byte buffer and 90 used, the size is 9: at most 8 characters land at 90 to 97, the
    // newline at 98 and the terminator at 99.
    vsnprintf(r_->message + used, sizeof r_->message - used - 1, fmt, ap);
    used = strlen(r_->message);
    r_->message[used] = '\n';
    r_->message[used + 1] = '\0';
}

void Checker::violation(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vviolation(fmt, ap);
    va_end(ap);
}

void Checker::require(bool cond, const char *fmt, ...) {
    if (cond) return;
    va_list ap;
    va_start(ap, fmt);
    vviolation(fmt, ap);
    va_end(ap);
}

// Flag 0 is yyjson's strict mode, so a trailing comma or a comment makes the text fail. Null
// counts as not JSON. Freeing needs no test because yyjson_doc_free ignores a null document.
bool Checker::reads_as_json(const char *text) {
    fa::Disarm d;
    if (!text) return false;
    yyjson_doc *doc = yyjson_read(text, strlen(text), 0);
    yyjson_doc_free(doc);
    return doc != nullptr;
}

namespace {

// An expected message decides alone, and "*" accepts whatever is there. Without one, only code -6
// is tied to a text; other codes pass with any message.
bool message_fits(int code, const char *want, const char *err) {
    if (want) return strcmp(want, "*") == 0 || strcmp(want, err) == 0;
    if (code == -6) return strcmp(err, "out of memory") == 0;
    return true;
}

}  // namespace

// Turns bare codes into Fail entries for status_with. At most eight are taken; a ninth would be
// dropped and then judged as not documented.
bool Checker::status(const char *what, int got, int ok, std::initializer_list<int> fails) {
    Fail list[8];
    int n = 0;
    for (int f : fails)
        if (n < 8) list[n++] = Fail(f);
    return status_with(what, got, ok, nullptr, list, n);
}

bool Checker::status_msg(const char *what, int got, int ok, const char *ok_msg,
                         std::initializer_list<Fail> fails) {
    Fail list[8];
    int n = 0;
    for (const Fail &f : fails)
        if (n < 8) list[n++] = f;
    return status_with(what, got, ok, ok_msg, list, n);
}

// Returns true every time so that a check can record the reported failure and return in one
// statement.
bool Checker::failed() {
    reported_ = true;
    return true;
}

// True means that the call reported the injected failure, which happens only in the Faulted phase;
// a violation in another phase still returns false. The expected ok_msg is compared only when no
// failure is being reported and the code is right.
bool Checker::status_with(const char *what, int got, int ok, const char *ok_msg, const Fail *fails,
                          int nfails) {
    fa::Disarm d;
    const char *err = vtnh_last_error();
    switch (phase()) {
        case Phase::Clean:
        case Phase::Absorbed:
            if (got != ok)
                violation("%s: %d %s, want %d (last error \"%s\")", what, got,
                          phase() == Phase::Clean ? "without an allocation failure"
                                                  : "after an absorbed allocation failure",
                          ok, err);
            else if (ok_msg && strcmp(err, ok_msg) != 0)
                violation("%s: last error \"%s\", want \"%s\"", what, err, ok_msg);
            return false;
        case Phase::Faulted:
            // A call may cope with the failed allocation and still succeed, so the ok code is no
            // violation here.
            if (got == ok) return false;
            // A reader that runs out of memory fails as out of memory, never
            // as a text it cannot read.
            if (strstr(err, "failed to allocate memory"))
                violation("%s: %d with the reader's message \"%s\"", what, got, err);
            for (int i = 0; i < nfails; i++) {
                // The first entry with the same code decides. A second entry for that code with
                // another message is never tried, so "*" is the way to allow several texts.
                if (fails[i].code != got) continue;
                if (!message_fits(got, fails[i].msg, err))
                    violation("%s: %d after an allocation failure with the last error \"%s\"", what,
                              got, err);
                // A wrong message is a violation, yet the call did fail, so the caller is still
                // told so.
                return failed();
            }
            violation(
                "%s: %d after an allocation failure, not a documented failure (last error "
                "\"%s\")",
                what, got, err);
            return failed();
        case Phase::After:
            // After an earlier failure the result may differ from the clean one, so only the range
            // is checked: from VTNH_ERR_CANCELLED up to 0, or exactly ok.
            if (got != ok && (got > 0 || got < VTNH_ERR_CANCELLED))
                violation("%s: %d is not a status code", what, got);
            return false;
    }
    return false;
}

// A null text is a violation in the clean phase, and in the absorbed phase unless may_drop is set.
// Text that does arrive must equal want even when a failure has just struck, since a partial
// result is not accepted. A null want skips that comparison.
bool Checker::text(const char *what, const char *got, const char *want, bool json, bool may_drop,
                   bool says_oom) {
    fa::Disarm d;
    Phase p = phase();
    if (!got) {
        if (p == Phase::Clean || (p == Phase::Absorbed && !may_drop))
            violation("%s: NULL %s", what,
                      p == Phase::Clean ? "without an allocation failure"
                                        : "after an absorbed allocation failure");
        if (p == Phase::Faulted && says_oom && strcmp(vtnh_last_error(), "out of memory") != 0)
            violation("%s: NULL with the last error \"%s\"", what, vtnh_last_error());
        // Null in the After phase is accepted silently, but it is not reported as a new failure.
        return p == Phase::Faulted ? failed() : false;
    }
    if (json && !reads_as_json(got)) violation("%s: \"%.300s\" is not a JSON text", what, got);
    if (p != Phase::After && want && strcmp(got, want) != 0)
        violation("%s: \"%.600s\", want \"%.600s\"", what, got, want);
    return false;
}

namespace {

// got is want with parts that an absorbed failure dropped silently left out:
// array elements may be missing and strings may be null.
bool subset(yyjson_val *got, yyjson_val *want) {
    if (yyjson_equals(got, want)) return true;
    if (yyjson_is_null(got) && yyjson_is_str(want)) return true;
    // Members may not go missing: both objects need the same size and the same keys in the same
    // order, because the two iterators move in step. {"a":null} passes against {"a":"x"}, but {}
    // does not.
    if (yyjson_is_obj(got) && yyjson_is_obj(want)) {
        if (yyjson_obj_size(got) != yyjson_obj_size(want)) return false;
        yyjson_obj_iter wi = yyjson_obj_iter_with(want);
        yyjson_val *gk, *gv;
        size_t idx, max;
        yyjson_obj_foreach(got, idx, max, gk, gv) {
            yyjson_val *wk = yyjson_obj_iter_next(&wi);
            if (!wk || !yyjson_equals(wk, gk) || !subset(gv, yyjson_obj_iter_get_val(wk)))
                return false;
        }
        return true;
    }
    // The iterator over want never goes back, so elements must keep their order. For [1,3] against
    // [1,2,3], 1 matches, 2 is skipped and 3 matches. [3,1] fails, because finding 3 uses up the
    // iterator before 1 is looked for.
    if (yyjson_is_arr(got) && yyjson_is_arr(want)) {
        yyjson_arr_iter wi = yyjson_arr_iter_with(want);
        yyjson_val *gv;
        size_t idx, max;
        yyjson_arr_foreach(got, idx, max, gv) {
            bool found = false;
            yyjson_val *wv;
            while ((wv = yyjson_arr_iter_next(&wi)))
                if (subset(gv, wv)) {
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        return true;
    }
    return false;
}

}  // namespace

// Stricter than text about null, which is accepted only in the Faulted and After phases. Partial
// content is tolerated only after an absorbed failure, where subset decides. In the After phase
// the text merely has to parse. want must not be null, as it goes straight to strcmp.
bool Checker::summary(const char *what, const char *got, const char *want) {
    fa::Disarm d;
    Phase p = phase();
    if (!got) {
        if (p == Phase::Clean || p == Phase::Absorbed)
            violation("%s: NULL %s", what,
                      p == Phase::Clean ? "without an allocation failure"
                                        : "after an absorbed allocation failure");
        if (p == Phase::Faulted && strcmp(vtnh_last_error(), "out of memory") != 0)
            violation("%s: NULL with the last error \"%s\"", what, vtnh_last_error());
        return p == Phase::Faulted ? failed() : false;
    }
    yyjson_doc *g = yyjson_read(got, strlen(got), 0);
    if (!g) {
        violation("%s: \"%.300s\" is not a JSON text", what, got);
        return false;
    }
    bool differs = strcmp(got, want) != 0;
    if ((p == Phase::Clean || p == Phase::Faulted) && differs) {
        violation(
            "%s: \"%.900s\"%s, want \"%.900s\"", what, got,
            p == Phase::Faulted ? " after an allocation failure (a summary is whole or NULL)" : "",
            want);
    } else if (p == Phase::Absorbed && differs) {
        // Parsed only when the strings differ, since equal strings need no structural comparison.
        yyjson_doc *w = yyjson_read(want, strlen(want), 0);
        if (!w) {
            violation("%s: the expected text does not read", what);
        } else if (!subset(yyjson_doc_get_root(g), yyjson_doc_get_root(w))) {
            violation("%s: \"%.900s\" is not \"%.900s\" with only silently dropped parts left out",
                      what, got, want);
        }
        yyjson_doc_free(w);
    }
    yyjson_doc_free(g);
    return false;
}

// Same phase rules as the status checks, for calls that return a number. With ok 3, fail_value -6
// and may_drop unset, an absorbed failure must still give 3, while a reported one may give 3 or
// -6, the latter with "out of memory" as the last error.
bool Checker::count(const char *what, long got, long ok, long fail_value, bool may_drop) {
    fa::Disarm d;
    switch (phase()) {
        case Phase::Clean:
            if (got != ok)
                violation("%s: %ld without an allocation failure, want %ld", what, got, ok);
            return false;
        case Phase::Absorbed:
            if (got != ok && !(may_drop && got == fail_value))
                violation("%s: %ld after an absorbed allocation failure, want %ld", what, got, ok);
            return false;
        case Phase::Faulted:
            if (got == ok) return false;
            // A count between the two, such as 2 of 3, is a violation: a failing call may not pass
            // off a partial count as its result.
            if (got != fail_value)
                violation("%s: %ld after an allocation failure, want %ld or %ld", what, got, ok,
                          fail_value);
            else if (fail_value == -6 && strcmp(vtnh_last_error(), "out of memory") != 0)
                violation("%s: -6 with the last error \"%s\"", what, vtnh_last_error());
            return failed();
        case Phase::After:
            // Earlier failures change what there is to count, never its sign.
            if (got < 0 && got != ok && got != fail_value) violation("%s: %ld", what, got);
            return false;
    }
    return false;
}

// Copies the terminator too, so a buffer of 8 holds at most 7 characters. Longer text aborts
// instead of being cut, because a cut copy would spoil later comparisons. Null passes through and
// leaves dst untouched.
const char *keep(char *dst, size_t cap, const char *text) {
    if (!text) return nullptr;
    size_t len = strlen(text);
    if (len >= cap) {
        fprintf(stderr, "sweep: kept text too long\n");
        abort();
    }
    memcpy(dst, text, len + 1);
    return dst;
}

// Fills the report for one run. The failure is set up before the scenario starts, and k = 0 is
// what the driver uses for the run without failure.
void run_child(Scenario s, long k, bool persistent, Report *r) {
    memset(r, 0, sizeof *r);
    fa::fail_at(k, persistent);
    Checker c(r, persistent);
    s(c);
    // Shutdown comes before the counters are read, so its allocations belong to the sweep and the
    // live count is taken once the library has released its blocks.
    c.call([] {
        vtnh_shutdown();
        return 0;
    });
    // Reached only if the scenario and the shutdown both returned.
    r->done = 1;
    r->calls = fa::calls();
    r->reached = fa::fired();
    r->site = fa::fail_site();
    r->live_after = fa::live();
    // The site list is needed from the clean run alone; the driver compares the sites that failed
    // in the other runs with it.
    if (k == 0) r->nsites = fa::sites(r->sites, kMaxReportSites);
    if (r->live_after != 0) c.violation("%ld blocks still live after vtnh_shutdown", r->live_after);
}

// ---- driver (parent side) ---------------------------------------------------

namespace {

// A child in flight and the read end of its pipe. Pass it to finish once, which closes the
// descriptor and reaps the process.
struct Running {
    pid_t pid;
    int fd;
    long k;
};

// signal is positive for a signal number and negative for an exit status: 11 for a segmentation
// fault on Linux, -98 for a child that could not write its report. It means something only when
// crashed is set.
struct Outcome {
    long k;
    bool crashed;
    int signal;
    Report report;
};

Running start(Scenario s, long k, bool persistent) {
    int fds[2];
    if (pipe(fds) != 0) abort();
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        close(fds[0]);
        // A child that hangs is killed by SIGALRM after 120 seconds and shows up as a crash, so
        // the sweep cannot stall on it.
        alarm(120);
        static Report r;
        run_child(s, k, persistent, &r);
        const char *p = reinterpret_cast<const char *>(&r);
        size_t left = sizeof r;
        // A pipe may take less than asked for, so the write goes on until the whole report is out.
        while (left) {
            ssize_t w = write(fds[1], p, left);
            if (w <= 0) _exit(98);
            p += w;
            left -= static_cast<size_t>(w);
        }
        // _exit skips the exit handlers and static destructors inherited from the test process.
        _exit(0);
    }
    // The parent must drop its write end, or reading from a child that crashed would never see the
    // end of the pipe. Doing it before the next fork also keeps later children from inheriting it.
    close(fds[1]);
    return Running{pid, fds[0], k};
}

Outcome finish(const Running &run) {
    Outcome o{};
    o.k = run.k;
    // Read the whole report first: the child may block until it is read.
    char *p = reinterpret_cast<char *>(&o.report);
    size_t left = sizeof o.report;
    while (left) {
        ssize_t got = read(run.fd, p, left);
        if (got <= 0) break;
        p += got;
        left -= static_cast<size_t>(got);
    }
    close(run.fd);
    int st = 0;
    waitpid(run.pid, &st, 0);
    // A complete report is not enough: the child must also have exited with status 0.
    if (left != 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        o.crashed = true;
        o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : -WEXITSTATUS(st);
    }
    return o;
}

// Runs children for k = first .. last with a few at a time.
std::vector<Outcome> run_range(Scenario s, long first, long last, bool persistent) {
    long width = 4;
    std::vector<Outcome> out;
    std::vector<Running> flying;
    long next = first;
    // Waits for the oldest child first, so the outcomes come back in order of k even when a later
    // child ends sooner. Each pass refills the free places before it waits.
    while (next <= last || !flying.empty()) {
        while (next <= last && static_cast<long>(flying.size()) < width)
            flying.push_back(start(s, next++, persistent));
        out.push_back(finish(flying.front()));
        flying.erase(flying.begin());
    }
    return out;
}

// Names a call site as object file plus offset from its load address, which stays comparable when
// the object is loaded elsewhere. A site 0x1a0 bytes into lib.so gives "lib.so 0x1a0". An address
// that cannot be resolved gives "?".
std::string where(void *site) {
    Dl_info info;
    if (!site || !dladdr(site, &info) || !info.dli_fname) return "?";
    std::string obj = info.dli_fname;
    size_t slash = obj.rfind('/');
    if (slash != std::string::npos) obj = obj.substr(slash + 1);
    char off[32];
    snprintf(off, sizeof off, " 0x%lx",
             static_cast<unsigned long>(reinterpret_cast<char *>(site) -
                                        static_cast<char *>(info.dli_fbase)));
    return obj + off;
}

// Cuts at the first space; "?" has none and comes back whole.
std::string object_of(const std::string &site) { return site.substr(0, site.find(' ')); }

struct Global {
    long scenarios = 0, runs = 0, calls = 0;
    std::set<std::string> sites;
} g_total;

class PrintTotals : public ::testing::Environment {
public:
    void TearDown() override {
        // With a single scenario, its own line has already printed these figures.
        if (g_total.scenarios < 2) return;
        std::map<std::string, int> per;
        for (const std::string &s : g_total.sites) per[object_of(s)]++;
        printf(
            "[sweep] all %ld scenarios: %ld allocation calls in the clean runs, %ld runs, "
            "%zu distinct allocation sites:",
            g_total.scenarios, g_total.calls, g_total.runs, g_total.sites.size());
        for (auto &[obj, n] : per) printf(" %s %d", obj.c_str(), n);
        printf("\n");
    }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment *const g_env =
    ::testing::AddGlobalTestEnvironment(new PrintTotals);

}  // namespace

// First a clean run counts the allocation calls, then each of them is made to fail in turn, in two
// modes. A crash in the clean run ends the sweep early, as there is no count to sweep over, and
// leaves the global totals unchanged.
Totals sweep_scenario(const char *name, Scenario s) {
    Totals t;
    std::vector<Outcome> clean = run_range(s, 0, 0, false);
    const Outcome &c = clean[0];
    if (c.crashed) {
        ADD_FAILURE() << name << ": the run without failure ended with " << c.signal;
        return t;
    }
    EXPECT_EQ(c.report.violations, 0) << name << " without failure:\n" << c.report.message;
    EXPECT_EQ(c.report.done, 1);
    EXPECT_GT(c.report.calls, 0) << name << " makes no allocation";
    t.clean_calls = c.report.calls;

    std::set<std::string> sites;
    for (int i = 0; i < c.report.nsites; i++) sites.insert(where(c.report.sites[i]));
    std::set<std::string> failed_sites;

    for (bool persistent : {false, true}) {
        const char *mode = persistent ? "from k on" : "k-th only";
        // Goes one past the clean count. With 10 calls, k runs from 1 to 11 in each mode, 22 runs
        // in all; k = 11 must finish without meeting a failure.
        std::vector<Outcome> all = run_range(s, 1, t.clean_calls + 1, persistent);
        int reported = 0;
        for (const Outcome &o : all) {
            t.runs++;
            bool last = o.k == t.clean_calls + 1;
            if (o.crashed) {
                t.crashes++;
                // The limit of ten messages is shared by all kinds of trouble within one mode. The
                // totals in t keep counting beyond it.
                if (reported++ < 10)
                    ADD_FAILURE() << name << " (" << mode << ", k = " << o.k
                                  << "): the run ended with signal/status " << o.signal;
                // The report of a crashed run may be incomplete, so nothing in it is used.
                continue;
            }
            if (o.report.violations) {
                t.violations += o.report.violations;
                if (reported++ < 10)
                    ADD_FAILURE() << name << " (" << mode << ", k = " << o.k << ", failing at "
                                  << where(o.report.site) << "):\n"
                                  << o.report.message;
            }
            if (!o.report.done && reported++ < 10)
                ADD_FAILURE() << name << " (k = " << o.k << ") did not run to its end";
            // The run is deterministic up to the failure, so exactly the runs
            // with k up to the clean run's count reach it.
            if (o.report.reached == last && reported++ < 10)
                ADD_FAILURE() << name << " (" << mode << ", k = " << o.k << ") "
                              << (last ? "reached" : "did not reach") << " the failure";
            if (o.report.reached) failed_sites.insert(where(o.report.site));
        }
    }
    // Compares both ways: a site that never failed and a failed site absent from the clean run are
    // equally errors. Sites from both modes are pooled.
    EXPECT_EQ(failed_sites, sites) << name << ": the failed calls are not the calls made";

    std::map<std::string, int> per;
    for (const std::string &site : sites) per[object_of(site)]++;
    printf("[sweep] %s: %ld allocation calls, %ld runs, %zu distinct sites:", name, t.clean_calls,
           t.runs, sites.size());
    for (auto &[obj, n] : per) printf(" %s %d", obj.c_str(), n);
    printf("\n");

    g_total.scenarios++;
    // The extra one is the clean run, which t.runs leaves out.
    g_total.runs += t.runs + 1;
    g_total.calls += t.clean_calls;
    g_total.sites.insert(sites.begin(), sites.end());

    // Optional output, one file per scenario. The set is sorted, so files from two runs can be
    // compared line by line. The directory must already exist, since ofstream does not create it.
    if (const char *dir = getenv("VTNH_ALLOC_SITES_DIR")) {
        std::ofstream f(std::string(dir) + "/" + name + ".txt");
        for (const std::string &site : sites) f << site << "\n";
    }
    return t;
}

}  // namespace sweep
