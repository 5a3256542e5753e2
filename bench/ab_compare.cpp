// SPDX-License-Identifier: MIT
// Two builds of the library side by side in one process: vtnh_ab loads both
// (each with dlopen, RTLD_LOCAL, so that each keeps its own state) and times
// the same operations on them in alternating batches, A then B, B then A,
// so that load from elsewhere on the machine falls on both alike. It prints
// each operation's median time per build with the quartiles of the batches,
// and the median of the batch-by-batch ratios B / A with their quartiles.
//
//   vtnh_ab [--rounds N] [--only NAME] LIBRARY_A LIBRARY_B
//
// The operations:
//   round_trip       vtnh_invoke_begin("SaveNewServer"), eight vtnh_arg_set,
//                    vtnh_arg_set_item, vtnh_invoke, vtnh_result_json
//   merge/N          vtnh_invoke_begin and vtnh_arg_set_json of an N-member
//                    settings object (N = 256, 1024, 4096)
//   merge_repeats    the same with 100,000 members that cycle through 4,000
//                    keys (more members than the map has room for)
//   arg_set_4096th   vtnh_arg_set of a new key into a frame of 4095 (only that
//                    call is timed; the frame is set up again for each one)
//   missing/R        the missing list of 10,000 scanned names against R
//                    registered handlers (R = 10, 1010) after a registration:
//                    the replacement of one handler, vtnh_missing_count and
//                    every vtnh_missing
//   missing_names/N  the same with N scanned names against 10 handlers
//                    (N = 20,000, 40,000, 80,000, 160,000)
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "round_trip.h"
#include "template_gen.hpp"
#include "vtnh.h"

namespace {

struct Lib {
    void *handle = nullptr;
    int (*init)();
    void (*shutdown)();
    int (*invoke_begin)(const char *);
    int (*arg_set)(const char *, const char *);
    int (*arg_set_json)(const char *);
    int (*arg_set_item)(const char *);
    int (*invoke)();
    const char *(*result_json)();
    int (*out_count)();
    int (*reg)(const char *, vtnh_handler_fn, void *);
    int (*scan)(const char *);
    int (*missing_count)();
    const char *(*missing)(int);

    template <typename F>
    void get(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        if (!fn) {
            fprintf(stderr, "vtnh_ab: %s has no %s\n", path.c_str(), name);
            exit(2);
        }
    }
    explicit Lib(const char *p) : path(p) {
        handle = dlopen(p, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            fprintf(stderr, "vtnh_ab: %s\n", dlerror());
            exit(2);
        }
        get(init, "vtnh_init");
        get(shutdown, "vtnh_shutdown");
        get(invoke_begin, "vtnh_invoke_begin");
        get(arg_set, "vtnh_arg_set");
        get(arg_set_json, "vtnh_arg_set_json");
        get(arg_set_item, "vtnh_arg_set_item");
        get(invoke, "vtnh_invoke");
        get(result_json, "vtnh_result_json");
        get(out_count, "vtnh_out_count");
        get(reg, "vtnh_register");
        get(scan, "vtnh_scan_template");
        get(missing_count, "vtnh_missing_count");
        get(missing, "vtnh_missing");
    }
    std::string path;
};

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

// One operation: set up (untimed) and then a batch of `per_batch` timed
// calls, returning the nanoseconds of the timed part.
struct Op {
    std::string name;
    int per_batch;
    std::function<void(Lib &)> prepare;       // once per library
    std::function<double(Lib &, int)> batch;  // the timed part of a batch
    std::function<bool(Lib &)> check;         // after prepare: the result is right
};

const char *round_trip(Lib &l) {
    l.invoke_begin("SaveNewServer");
    for (const auto &kv : round_trip_args) l.arg_set(kv[0], kv[1]);
    l.arg_set_item(round_trip_item);
    l.invoke();
    return l.result_json();
}

std::string arg_key(int i) {
    char key[32];
    snprintf(key, sizeof key, "Argument_%04d", i);
    return key;
}

int host_handler(const char *, void *) { return 0; }

// The timed part of a merge benchmark: n frames, each opened and given the
// settings object text.
std::function<double(Lib &, int)> timed_merges(std::shared_ptr<std::string> text) {
    return [text](Lib &l, int n) {
        Clock::time_point t = Clock::now();
        for (int i = 0; i < n; i++) {
            l.invoke_begin("SaveNewServer");
            l.arg_set_json(text->c_str());
        }
        return ns_since(t);
    };
}

std::vector<Op> make_ops() {
    std::vector<Op> ops;
    ops.push_back(Op{"round_trip", 400, [](Lib &l) { l.init(); },
                     [](Lib &l, int n) {
                         Clock::time_point t = Clock::now();
                         for (int i = 0; i < n; i++) round_trip(l);
                         return ns_since(t);
                     },
                     [](Lib &l) {
                         const char *j = round_trip(l);
                         return j && strstr(j, "\"code\":0") && strstr(j, "NetworkPageReload");
                     }});
    for (int members : {256, 1024, 4096}) {
        auto text = std::make_shared<std::string>(bench::make_settings(members));
        ops.push_back(Op{"merge/" + std::to_string(members), 4096 * 8 / members,
                         [](Lib &l) { l.init(); }, timed_merges(text),
                         [text, members](Lib &l) {
                             l.invoke_begin("SaveNewServer");
                             return l.arg_set_json(text->c_str()) == 0 && l.out_count() == members;
                         }});
    }
    {
        // 100,000 members cycling through 4,000 keys: more members than the
        // map has room for, so the merge counts the distinct new keys first.
        auto text = std::make_shared<std::string>("{");
        for (int i = 0; i < 100000; i++)
            *text += (i ? ",\"" : "\"") + arg_key(i % 4000) + "\":" + std::to_string(i);
        *text += "}";
        ops.push_back(Op{"merge_repeats", 2, [](Lib &l) { l.init(); }, timed_merges(text),
                         [text](Lib &l) {
                             l.invoke_begin("SaveNewServer");
                             return l.arg_set_json(text->c_str()) == 0 && l.out_count() == 4000;
                         }});
    }
    ops.push_back(Op{"arg_set_4096th", 4, [](Lib &l) { l.init(); },
                     [](Lib &l, int n) {
                         static const std::string last = arg_key(4095);
                         double ns = 0;
                         for (int i = 0; i < n; i++) {
                             l.invoke_begin("SaveNewServer");
                             for (int k = 0; k < 4095; k++) l.arg_set(arg_key(k).c_str(), "value");
                             Clock::time_point t = Clock::now();
                             l.arg_set(last.c_str(), "value");
                             ns += ns_since(t);
                         }
                         return ns;
                     },
                     [](Lib &l) {
                         l.invoke_begin("SaveNewServer");
                         for (int k = 0; k < 4096; k++) l.arg_set(arg_key(k).c_str(), "value");
                         return l.out_count() == 4096;
                     }});
    // The missing list of `names` scanned names against `registered` handlers.
    auto missing = [&ops](const std::string &name, int names, int registered, int per_batch) {
        auto text = std::make_shared<std::string>(
            bench::make_distinct_names_template(static_cast<size_t>(names)));
        ops.push_back(Op{name, per_batch,
                         [text, registered](Lib &l) {
                             l.init();
                             l.reg("HostHandler", host_handler, nullptr);
                             char handler[32];
                             for (int i = 0; i < registered - 10; i++) {
                                 snprintf(handler, sizeof handler, "Inventory_%05d", i);
                                 l.reg(handler, host_handler, nullptr);
                             }
                             l.scan(text->c_str());
                         },
                         [](Lib &l, int n) {
                             Clock::time_point t = Clock::now();
                             for (int i = 0; i < n; i++) {
                                 l.reg("HostHandler", host_handler, nullptr);
                                 int count = l.missing_count();
                                 for (int k = 0; k < count; k++) (void)l.missing(k);
                             }
                             return ns_since(t);
                         },
                         [names, registered](Lib &l) {
                             return l.missing_count() == names - (registered - 10);
                         }});
    };
    for (int registered : {10, 1010})
        missing("missing/" + std::to_string(registered), 10000, registered, 4);
    // How the build grows with the names: twice the names should take twice
    // the time.
    for (int names : {20000, 40000, 80000, 160000})
        missing("missing_names/" + std::to_string(names), names, 10, 1);
    return ops;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    double at = q * static_cast<double>(v.size() - 1);
    size_t lo = static_cast<size_t>(at);
    size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

std::string time_text(double ns) {
    char buf[32];
    if (ns >= 1e6)
        snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
    else if (ns >= 1e3)
        snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    else
        snprintf(buf, sizeof buf, "%.1f ns", ns);
    return buf;
}

std::string spread(const std::vector<double> &v) {
    return time_text(quantile(v, 0.5)) + " (" + time_text(quantile(v, 0.25)) + "-" +
           time_text(quantile(v, 0.75)) + ")";
}

double load_average() {
    FILE *f = fopen("/proc/loadavg", "r");
    double load = -1;
    if (f) {
        if (fscanf(f, "%lf", &load) != 1) load = -1;
        fclose(f);
    }
    return load;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 30;
    const char *only = nullptr;
    std::vector<const char *> libs;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            libs.push_back(argv[i]);
    }
    if (libs.size() != 2 || rounds < 2) {
        fprintf(stderr, "usage: vtnh_ab [--rounds N] [--only NAME] LIBRARY_A LIBRARY_B\n");
        return 2;
    }
    Lib a(libs[0]), b(libs[1]);
    printf("A %s\nB %s\nload average at the start %.1f (%ld cores)\n", libs[0], libs[1],
           load_average(), sysconf(_SC_NPROCESSORS_ONLN));
    printf("%-20s %-34s %-34s %s\n", "operation", "A: median (quartiles)", "B: median (quartiles)",
           "B / A: median (quartiles)");
    for (Op &op : make_ops()) {
        if (only && op.name != only) continue;
        Lib *both[2] = {&a, &b};
        bool ok = true;
        for (Lib *l : both) {
            op.prepare(*l);
            ok = ok && op.check(*l);
        }
        if (!ok) {
            printf("%-20s the libraries gave unexpected results\n", op.name.c_str());
            continue;
        }
        // One warm-up batch each, then the rounds in alternating order.
        for (Lib *l : both) op.batch(*l, op.per_batch);
        std::vector<double> ta, tb, ratio;
        for (int r = 0; r < rounds; r++) {
            double x, y;
            if (r % 2 == 0) {
                x = op.batch(a, op.per_batch);
                y = op.batch(b, op.per_batch);
            } else {
                y = op.batch(b, op.per_batch);
                x = op.batch(a, op.per_batch);
            }
            ta.push_back(x / op.per_batch);
            tb.push_back(y / op.per_batch);
            ratio.push_back(y / x);
        }
        for (Lib *l : both) l->shutdown();
        char r[64];
        snprintf(r, sizeof r, "%.3f (%.3f-%.3f)", quantile(ratio, 0.5), quantile(ratio, 0.25),
                 quantile(ratio, 0.75));
        printf("%-20s %-34s %-34s %s\n", op.name.c_str(), spread(ta).c_str(), spread(tb).c_str(),
               r);
        fflush(stdout);
    }
    printf("load average at the end %.1f\n", load_average());
    return 0;
}
