// SPDX-License-Identifier: MIT
// What the library costs the host's UI thread: template scan throughput
// against the JSON reader's own on the same texts, the invocation round
// trip, the inventory lists, catalogue lookups, and the peak resident memory
// of a 64 MiB scan.
//
//   vtnh_bench [--no-peak-rss] [Google Benchmark flags]
//   vtnh_bench --profile WHAT COUNT        (a fixed loop for perf or callgrind)
//
// After the benchmarks it prints a summary with the ratios; then it measures
// peak memory in child processes of its own (--peak-rss-child MODE).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../src/base/read_flags.hpp"
#include "alloc_count.h"
#include "round_trip.h"
#include "template_gen.hpp"
#include "vtnh.h"

namespace {

// The reader flags the library uses for templates: trailing commas,
// comments, Infinity/NaN, numbers as raw text, invalid UTF-8, a BOM.
constexpr yyjson_read_flag kTemplateFlags = vtnh_impl::kHostReadFlags;

// ---- templates -------------------------------------------------------------

struct TemplateCase {
    const char *label;
    size_t target;
    bench::Layout layout;
};

constexpr size_t KiB = 1024, MiB = 1024 * KiB;
// The largest template the scan accepts is 64 MiB exactly.
constexpr std::array<TemplateCase, 10> kTemplates = {{
    {"indented/1KiB", 1 * KiB, bench::Layout::Indented},
    {"indented/4KiB", 4 * KiB, bench::Layout::Indented},
    {"indented/64KiB", 64 * KiB, bench::Layout::Indented},
    {"indented/1MiB", 1 * MiB, bench::Layout::Indented},
    {"indented/64MiB", 64 * MiB, bench::Layout::Indented},
    {"compact/1KiB", 1 * KiB, bench::Layout::Compact},
    {"compact/4KiB", 4 * KiB, bench::Layout::Compact},
    {"compact/64KiB", 64 * KiB, bench::Layout::Compact},
    {"compact/1MiB", 1 * MiB, bench::Layout::Compact},
    {"compact/64MiB", 64 * MiB, bench::Layout::Compact},
}};
constexpr size_t kPeakRssTemplate = 4;  // indented/64MiB
// The generator's seed: with it the 1 KiB pages hold three handler nodes
// among their 36 (indented) and 52 (compact) values.
constexpr uint64_t kTemplateSeed = 5;

struct Template {
    std::string text;
    bench::TemplateStats stats;
};

const Template &template_at(size_t i) {
    static std::array<std::unique_ptr<Template>, kTemplates.size()> made;
    if (!made[i]) {
        auto t = std::make_unique<Template>();
        t->text = bench::make_template(kTemplates[i].target, kTemplates[i].layout, kTemplateSeed,
                                       &t->stats);
        made[i] = std::move(t);
    }
    return *made[i];
}

// ---- allocation counting ----------------------------------------------------

class AllocCount {
public:
    AllocCount() : start_(alloc_totals_now()) {}
    void report(benchmark::State &state) const {
        if (!alloc_counting()) return;
        alloc_totals end = alloc_totals_now();
        using C = benchmark::Counter;
        state.counters["allocs/op"] =
            C(static_cast<double>(end.allocs - start_.allocs), C::kAvgIterations);
        state.counters["alloc_bytes/op"] =
            C(static_cast<double>(end.bytes - start_.bytes), C::kAvgIterations);
    }

private:
    alloc_totals start_;
};

// ---- scan throughput ----------------------------------------------------------

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point &t) {
    Clock::time_point now = Clock::now();
    double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

// The minor page faults of this process so far: fresh memory that the
// allocator maps faults in page by page (glibc maps a block of a 64 MiB
// text's document afresh on every read).
long minor_faults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The scan as a host that knows the text's length calls it.
int scan_text(const std::string &text) {
    return vtnh_scan_located(text.data(), text.size(), nullptr, nullptr);
}

yyjson_doc *read_template(const std::string &text) {
    return yyjson_read_opts(const_cast<char *>(text.data()), text.size(), kTemplateFlags, nullptr,
                            nullptr);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The scan and the reader side by side. Every iteration times three
// batches of the same number of operations on the same text: reads with
// yyjson_read_opts (the library's template flags) and yyjson_doc_free; cold
// scans (vtnh_scan_reset, timed with it, then vtnh_scan_template on the
// empty reference table); warm scans (the table as the last scan left it:
// the steady state of a host that scans its pages one after another). The
// order alternates between reads first and scans first. Small texts run in
// batches of about 64 KiB, so that reading the clock costs next to nothing.
// The figures are medians over the iterations: a burst of load from
// elsewhere on the machine moves a few batches, not the result.
void BM_ScanVsRead(benchmark::State &state, size_t i) {
    const std::string &text = template_at(i).text;
    const size_t batch = std::max<size_t>(1, 64 * KiB / text.size());
    vtnh_shutdown();
    if (scan_text(text) != static_cast<int>(template_at(i).stats.handler_nodes)) {
        state.SkipWithError("the scan does not find the template's handler nodes");
        return;
    }
    std::vector<double> t_read, t_cold, t_warm;
    unsigned long long a_read = 0, a_cold = 0, a_warm = 0;
    long f_read = 0, f_cold = 0, f_warm = 0;  // minor page faults
    auto reads = [&] {
        alloc_totals a = alloc_totals_now();
        long f = minor_faults();
        Clock::time_point t = Clock::now();
        for (size_t k = 0; k < batch; k++) {
            yyjson_doc *doc = read_template(text);
            benchmark::DoNotOptimize(doc);
            yyjson_doc_free(doc);
        }
        t_read.push_back(seconds_since(t));
        f_read += minor_faults() - f;
        a_read += alloc_totals_now().allocs - a.allocs;
    };
    auto scans = [&] {
        alloc_totals a = alloc_totals_now();
        long f = minor_faults();
        Clock::time_point t = Clock::now();
        for (size_t k = 0; k < batch; k++) {
            vtnh_scan_reset();
            benchmark::DoNotOptimize(scan_text(text));
        }
        t_cold.push_back(seconds_since(t));
        long g = minor_faults();
        alloc_totals b = alloc_totals_now();
        for (size_t k = 0; k < batch; k++) benchmark::DoNotOptimize(scan_text(text));
        t_warm.push_back(seconds_since(t));
        f_cold += g - f;
        f_warm += minor_faults() - g;
        a_cold += b.allocs - a.allocs;
        a_warm += alloc_totals_now().allocs - b.allocs;
    };
    bool reads_first = true;
    for (auto _ : state) {
        if (reads_first) {
            reads();
            scans();
        } else {
            scans();
            reads();
        }
        reads_first = !reads_first;
    }
    vtnh_shutdown();
    double bytes = static_cast<double>(text.size()) * static_cast<double>(batch);
    double ops = static_cast<double>(batch) * static_cast<double>(state.iterations());
    double read = median(t_read), cold = median(t_cold), warm = median(t_warm);
    state.counters["batch"] = static_cast<double>(batch);
    state.counters["read_MB/s"] = bytes / read / 1e6;
    state.counters["scan_MB/s"] = bytes / warm / 1e6;
    state.counters["scan/read"] = read / warm;
    state.counters["cold_MB/s"] = bytes / cold / 1e6;
    state.counters["cold/read"] = read / cold;
    state.counters["read_faults"] = static_cast<double>(f_read) / ops;
    state.counters["scan_faults"] = static_cast<double>(f_warm) / ops;
    state.counters["cold_faults"] = static_cast<double>(f_cold) / ops;
    if (alloc_counting()) {
        state.counters["read_allocs"] = static_cast<double>(a_read) / ops;
        state.counters["scan_allocs"] = static_cast<double>(a_warm) / ops;
        state.counters["cold_allocs"] = static_cast<double>(a_cold) / ops;
    }
}

// ---- invocation round trip ----------------------------------------------------

// The two round trips: "trivial", a handler that returns 0 at once, given
// the first four arguments; "SaveNewServer", the built-in, given all eight
// and the selected item.
enum class Trip { trivial, save_new_server };

int trivial_handler(const char *, void *) { return 0; }
// The trivial handler deferring instead (see the deferred round trip below).
vtnh_token g_deferred_token;
int deferring_handler(const char *, void *) { return vtnh_defer(&g_deferred_token); }

const char *round_trip(Trip trip = Trip::save_new_server) {
    if (trip == Trip::trivial) {
        vtnh_invoke_begin("Trivial");
        for (int i = 0; i < 4; i++) vtnh_arg_set(round_trip_args[i][0], round_trip_args[i][1]);
    } else {
        vtnh_invoke_begin("SaveNewServer");
        for (const auto &kv : round_trip_args) vtnh_arg_set(kv[0], kv[1]);
        vtnh_arg_set_item(round_trip_item);
    }
    vtnh_invoke();
    return vtnh_result_json();
}

bool round_trip_ok(Trip trip, const char *json) {
    if (trip == Trip::trivial)
        return json && strstr(json, "\"code\":0") && strstr(json, "\"URL\":\"smb:");
    return json && strstr(json, "\"code\":0") && strstr(json, "\"dismiss\":true") &&
           strstr(json, "NetworkPageReload");
}

// The floor of a round trip: yyjson building the same summary from the same
// values (strings referenced, not copied, as the library's texts are) and
// writing it, nothing else.
yyjson_mut_val *floor_value(yyjson_mut_doc *doc, yyjson_val *v) {
    if (yyjson_is_obj(v)) {
        yyjson_mut_val *obj = yyjson_mut_obj(doc);
        yyjson_val *key, *val;
        size_t idx, max;
        yyjson_obj_foreach(v, idx, max, key, val) {
            yyjson_mut_obj_add(obj, yyjson_mut_strn(doc, yyjson_get_str(key), yyjson_get_len(key)),
                               floor_value(doc, val));
        }
        return obj;
    }
    if (yyjson_is_arr(v)) {
        yyjson_mut_val *arr = yyjson_mut_arr(doc);
        yyjson_val *val;
        size_t idx, max;
        yyjson_arr_foreach(v, idx, max, val) yyjson_mut_arr_append(arr, floor_value(doc, val));
        return arr;
    }
    if (yyjson_is_str(v)) return yyjson_mut_strn(doc, yyjson_get_str(v), yyjson_get_len(v));
    if (yyjson_is_bool(v)) return yyjson_mut_bool(doc, yyjson_get_bool(v));
    if (yyjson_is_sint(v)) return yyjson_mut_sint(doc, yyjson_get_sint(v));
    if (yyjson_is_uint(v)) return yyjson_mut_uint(doc, yyjson_get_uint(v));
    if (yyjson_is_real(v)) return yyjson_mut_real(doc, yyjson_get_real(v));
    return yyjson_mut_null(doc);
}

// The values of a trip's summary, read once, and the floor's write of them.
struct Floor {
    yyjson_doc *values = nullptr;
    explicit Floor(const char *summary)
        : values(yyjson_read(summary, strlen(summary), YYJSON_READ_NOFLAG)) {}
    ~Floor() { yyjson_doc_free(values); }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;
    size_t write() const {
        yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
        yyjson_mut_doc_set_val_pool_size(doc, yyjson_doc_get_val_count(values));
        yyjson_mut_doc_set_root(doc, floor_value(doc, yyjson_doc_get_root(values)));
        size_t len = 0;
        char *text = yyjson_mut_write(doc, YYJSON_WRITE_NOFLAG, &len);
        benchmark::DoNotOptimize(text);
        free(text);
        yyjson_mut_doc_free(doc);
        return len;
    }
};

void start_trips() {
    vtnh_init();
    vtnh_register("Trivial", trivial_handler, nullptr);
    vtnh_register("Deferring", deferring_handler, nullptr);
}

// The round trip and its floor side by side: every iteration times a batch
// of each, in alternating order; the ratio is of the median batch times.
void BM_RoundTrip(benchmark::State &state, Trip trip) {
    start_trips();
    const char *summary = round_trip(trip);
    if (!round_trip_ok(trip, summary)) {
        state.SkipWithError("the round trip gave an unexpected summary");
        return;
    }
    const std::string first = summary;  // the next trip frees the summary
    Floor floor(first.c_str());
    if (!floor.values || floor.write() != first.size()) {
        state.SkipWithError("the floor does not write the same summary");
        return;
    }
    constexpr int kBatch = 200;
    std::vector<double> t_trip, t_floor;
    unsigned long long a_trip = 0, a_floor = 0;
    auto trips = [&] {
        alloc_totals a = alloc_totals_now();
        Clock::time_point t = Clock::now();
        for (int k = 0; k < kBatch; k++) benchmark::DoNotOptimize(round_trip(trip));
        t_trip.push_back(seconds_since(t));
        a_trip += alloc_totals_now().allocs - a.allocs;
    };
    auto floors = [&] {
        alloc_totals a = alloc_totals_now();
        Clock::time_point t = Clock::now();
        for (int k = 0; k < kBatch; k++) benchmark::DoNotOptimize(floor.write());
        t_floor.push_back(seconds_since(t));
        a_floor += alloc_totals_now().allocs - a.allocs;
    };
    bool trips_first = true;
    for (auto _ : state) {
        if (trips_first) {
            trips();
            floors();
        } else {
            floors();
            trips();
        }
        trips_first = !trips_first;
    }
    vtnh_shutdown();
    double ops = static_cast<double>(kBatch) * static_cast<double>(state.iterations());
    state.counters["trip_ns"] = median(t_trip) / kBatch * 1e9;
    state.counters["floor_ns"] = median(t_floor) / kBatch * 1e9;
    state.counters["trip/floor"] = median(t_trip) / median(t_floor);
    state.counters["summary_bytes"] = static_cast<double>(first.size());
    if (alloc_counting()) {
        state.counters["allocs/op"] = static_cast<double>(a_trip) / ops;
        state.counters["floor_allocs/op"] = static_cast<double>(a_floor) / ops;
    }
}

// ---- deferred round trip -------------------------------------------------------

// The trivial round trip whose handler defers instead, resumed at once with
// the trivial handler as its continuation: what a deferral costs beside the
// synchronous run.
const char *deferred_round_trip() {
    vtnh_invoke_begin("Deferring");
    for (int i = 0; i < 4; i++) vtnh_arg_set(round_trip_args[i][0], round_trip_args[i][1]);
    if (vtnh_invoke() == VTNH_PENDING) vtnh_resume(g_deferred_token, trivial_handler, nullptr);
    return vtnh_result_json();
}

// Both in alternating batches, so that the machine's load falls on both
// alike; the counters give each one's time and their ratio.
void BM_DeferredVsSync(benchmark::State &state) {
    start_trips();
    if (!round_trip_ok(Trip::trivial, round_trip(Trip::trivial)) ||
        !round_trip_ok(Trip::trivial, deferred_round_trip())) {
        state.SkipWithError("the trivial round trips gave an unexpected summary");
        return;
    }
    constexpr int kBatch = 64;
    double sync_s = 0, deferred_s = 0;
    long batches = 0;
    for (auto _ : state) {
        for (int which = 0; which < 2; which++) {
            bool deferred = (which == 0) == (batches % 2 == 0);
            Clock::time_point t = Clock::now();
            for (int k = 0; k < kBatch; k++)
                benchmark::DoNotOptimize(deferred ? deferred_round_trip()
                                                  : round_trip(Trip::trivial));
            (deferred ? deferred_s : sync_s) += seconds_since(t);
        }
        batches++;
    }
    state.counters["sync_ns"] = 1e9 * sync_s / (batches * kBatch);
    state.counters["deferred_ns"] = 1e9 * deferred_s / (batches * kBatch);
    state.counters["deferred/sync"] = deferred_s / sync_s;
    vtnh_shutdown();
}

const std::string &settings_of(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it == made.end()) it = made.emplace(n, bench::make_settings(n)).first;
    return it->second;
}

// The most a map holds.
const std::string &settings_4096() { return settings_of(4096); }

void open_4096() {
    vtnh_invoke_begin("SaveNewServer");
    vtnh_arg_set_json(settings_4096().c_str());
}

bool worst_case_ready(benchmark::State &state) {
    vtnh_init();
    open_4096();
    if (vtnh_out_count() != 4096 || vtnh_invoke() != 0 || !vtnh_result_json()) {
        state.SkipWithError("4096-member settings did not run as expected");
        return false;
    }
    return true;
}

// The whole worst case: open, merge 4096 members, run, summary.
void BM_Settings4096(benchmark::State &state) {
    if (!worst_case_ready(state)) return;
    AllocCount allocs;
    for (auto _ : state) {
        open_4096();
        vtnh_invoke();
        benchmark::DoNotOptimize(vtnh_result_json());
    }
    allocs.report(state);
    vtnh_shutdown();
}

// Its parts: the merge (with the open it needs), the run, the summary.
void BM_Settings4096Merge(benchmark::State &state) {
    if (!worst_case_ready(state)) return;
    AllocCount allocs;
    for (auto _ : state) open_4096();
    allocs.report(state);
    vtnh_shutdown();
}

void BM_Settings4096Run(benchmark::State &state) {
    if (!worst_case_ready(state)) return;
    AllocCount allocs;
    for (auto _ : state) benchmark::DoNotOptimize(vtnh_invoke());
    allocs.report(state);
    vtnh_shutdown();
}

void BM_Settings4096Summary(benchmark::State &state) {
    if (!worst_case_ready(state)) return;
    AllocCount allocs;
    for (auto _ : state) benchmark::DoNotOptimize(vtnh_result_json());
    allocs.report(state);
    vtnh_shutdown();
}

// The merge alone at a size: vtnh_invoke_begin (which frees the previous
// frame's entries) and vtnh_arg_set_json of an n-member object.
void BM_SettingsMerge(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    const std::string &text = settings_of(n);
    vtnh_init();
    vtnh_invoke_begin("SaveNewServer");
    if (vtnh_arg_set_json(text.c_str()) != 0 || vtnh_out_count() != n) {
        state.SkipWithError("the settings merge did not store every member");
        return;
    }
    AllocCount allocs;
    for (auto _ : state) {
        vtnh_invoke_begin("SaveNewServer");
        benchmark::DoNotOptimize(vtnh_arg_set_json(text.c_str()));
    }
    allocs.report(state);
    vtnh_shutdown();
}

std::string arg_key(int i) {
    char key[32];
    snprintf(key, sizeof key, "Argument_%04d", i);
    return key;
}

// A frame holding 4095 arguments set one at a time.
void open_4095() {
    vtnh_invoke_begin("SaveNewServer");
    for (int i = 0; i < 4095; i++) vtnh_arg_set(arg_key(i).c_str(), "value");
}

// vtnh_arg_set of a new key into a frame that holds 4095: the key becomes
// the 4096th. Only that call is timed; the frame is set up again, untimed,
// for every iteration, so the count of iterations is fixed.
void BM_ArgSetNew4096th(benchmark::State &state) {
    vtnh_init();
    const std::string last = arg_key(4095);
    for (auto _ : state) {
        open_4095();
        Clock::time_point t = Clock::now();
        int rc = vtnh_arg_set(last.c_str(), "value");
        state.SetIterationTime(seconds_since(t));
        if (rc != 0 || vtnh_out_count() != 4096) {
            state.SkipWithError("the 4096th argument was not stored");
            break;
        }
    }
    vtnh_shutdown();
}

// vtnh_arg_set of the 4096th key again, in a full frame: a replacement in
// place (with a duplicate warning while the list has room).
void BM_ArgSetReplace4096th(benchmark::State &state) {
    vtnh_init();
    open_4095();
    const std::string last = arg_key(4095);
    vtnh_arg_set(last.c_str(), "value");
    for (int i = 0; i < 256; i++) vtnh_arg_set(last.c_str(), "value");  // fill the warnings
    if (vtnh_out_count() != 4096) {
        state.SkipWithError("the frame does not hold 4096 arguments");
        return;
    }
    AllocCount allocs;
    for (auto _ : state) benchmark::DoNotOptimize(vtnh_arg_set(last.c_str(), "value"));
    allocs.report(state);
    vtnh_shutdown();
}

// ---- inventory lists and the catalogue ---------------------------------------

constexpr size_t kDistinctNames = 10000;

int host_handler(const char *, void *) { return 0; }

// 10,000 distinct names scanned; the registry holds the built-ins, a handler
// "HostHandler" that is not referenced, and the first `covered` names.
bool inventory_ready(benchmark::State &state, int covered) {
    static const std::string text = bench::make_distinct_names_template(kDistinctNames);
    vtnh_init();
    vtnh_register("HostHandler", host_handler, nullptr);
    char name[32];
    for (int i = 0; i < covered; i++) {
        snprintf(name, sizeof name, "Inventory_%05d", i);
        vtnh_register(name, host_handler, nullptr);
    }
    if (vtnh_scan_template(text.c_str()) != static_cast<int>(kDistinctNames) ||
        vtnh_required_count() != static_cast<int>(kDistinctNames) ||
        vtnh_missing_count() != static_cast<int>(kDistinctNames) - covered) {
        state.SkipWithError("inventory set-up gave unexpected counts");
        return false;
    }
    return true;
}

// What the host pays to read the missing list after it registered a handler:
// the rebuild, then the count and every entry.
void BM_MissingAfterRegistration(benchmark::State &state) {
    int covered = static_cast<int>(state.range(0));
    if (!inventory_ready(state, covered)) return;
    AllocCount allocs;
    for (auto _ : state) {
        vtnh_register("HostHandler", host_handler, nullptr);  // a replacement
        int n = vtnh_missing_count();
        for (int i = 0; i < n; i++) benchmark::DoNotOptimize(vtnh_missing(i));
    }
    allocs.report(state);
    vtnh_shutdown();
}

// Both lists after a scan that added nothing new (the scan of "{}" is timed).
void BM_ListsAfterScan(benchmark::State &state) {
    int covered = static_cast<int>(state.range(0));
    if (!inventory_ready(state, covered)) return;
    AllocCount allocs;
    for (auto _ : state) {
        vtnh_scan_template("{}");
        benchmark::DoNotOptimize(vtnh_required_count());
        benchmark::DoNotOptimize(vtnh_missing_count());
    }
    allocs.report(state);
    vtnh_shutdown();
}

void BM_KnownKind(benchmark::State &state, bool hits) {
    std::vector<std::string> names;
    for (int i = 0; i < vtnh_known_count(); i++) {
        std::string n = vtnh_known_name(i);
        if (!hits) n[0] = static_cast<char>(n[0] ^ 0x20);  // the same name in another case
        names.push_back(n);
    }
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const char *kind = vtnh_known_kind(names[i].c_str());
        benchmark::DoNotOptimize(kind);
        found += kind != nullptr;
        if (++i == names.size()) i = 0;
    }
    if ((found != 0) != hits) state.SkipWithError("catalogue lookups found the wrong names");
}

// ---- registration --------------------------------------------------------------

void register_all() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    for (size_t i = 0; i < kTemplates.size(); i++) {
        auto unit = kTemplates[i].target >= 64 * MiB ? kMillisecond : kMicrosecond;
        std::string label = kTemplates[i].label;
        // Long enough for ten or so iterations of the 64 MiB texts.
        benchmark::RegisterBenchmark(("scan_vs_read/" + label).c_str(), BM_ScanVsRead, i)
            ->Unit(unit)
            ->MinTime(kTemplates[i].target >= 64 * MiB ? 6.0 : 2.0);
    }
    // Five repetitions each, of which the summary shows the median: the
    // machine's load comes in bursts that move a single run a long way.
    auto per_op = [](benchmark::internal::Benchmark *b, benchmark::TimeUnit unit) {
        b->Unit(unit)->Repetitions(5)->ReportAggregatesOnly(true);
        return b;
    };
    benchmark::RegisterBenchmark("round_trip/trivial", BM_RoundTrip, Trip::trivial)
        ->Unit(kMicrosecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("round_trip/SaveNewServer", BM_RoundTrip, Trip::save_new_server)
        ->Unit(kMicrosecond)
        ->MinTime(1.0);
    per_op(benchmark::RegisterBenchmark("round_trip/deferred_vs_sync", BM_DeferredVsSync),
           kMicrosecond);
    per_op(benchmark::RegisterBenchmark("settings_4096/all", BM_Settings4096), kMillisecond);
    per_op(benchmark::RegisterBenchmark("settings_4096/open+arg_set_json", BM_Settings4096Merge),
           kMillisecond);
    per_op(benchmark::RegisterBenchmark("settings_4096/invoke", BM_Settings4096Run), kMillisecond);
    per_op(benchmark::RegisterBenchmark("settings_4096/result_json", BM_Settings4096Summary),
           kMillisecond);
    per_op(benchmark::RegisterBenchmark("settings_merge", BM_SettingsMerge), kMicrosecond)
        ->ArgName("members")
        ->Arg(256)
        ->Arg(1024)
        ->Arg(4096);
    per_op(benchmark::RegisterBenchmark("arg_set_4096th/new", BM_ArgSetNew4096th), kMicrosecond)
        ->UseManualTime()
        ->Iterations(40);
    per_op(benchmark::RegisterBenchmark("arg_set_4096th/replace", BM_ArgSetReplace4096th),
           kMicrosecond);
    per_op(benchmark::RegisterBenchmark("lists_10000/missing_after_register",
                                        BM_MissingAfterRegistration),
           kMicrosecond)
        ->ArgName("registered")
        ->Arg(0)
        ->Arg(1000);
    per_op(benchmark::RegisterBenchmark("lists_10000/both_after_scan", BM_ListsAfterScan),
           kMicrosecond)
        ->ArgName("registered")
        ->Arg(0)
        ->Arg(1000);
    per_op(benchmark::RegisterBenchmark("known_kind/hit", BM_KnownKind, true),
           benchmark::kNanosecond);
    per_op(benchmark::RegisterBenchmark("known_kind/miss", BM_KnownKind, false),
           benchmark::kNanosecond);
}

// ---- summary -------------------------------------------------------------------

struct Result {
    double ns = 0;  // real time per iteration
    std::map<std::string, double> counters;
    bool median = false;

    double counter(const char *name, double fallback = -1) const {
        auto it = counters.find(name);
        return it == counters.end() ? fallback : it->second;
    }
};

// Prints as the console reporter does and keeps every result (the median
// when repetitions are asked for) for the summary.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            bool median = r.run_type == Run::RT_Aggregate;
            if (median && r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            Result &out = results[name];
            if (out.median && !median) continue;
            out.median = median;
            out.ns = r.GetAdjustedRealTime() * ns_per_unit(r.time_unit);
            out.counters.clear();
            for (const auto &c : r.counters) out.counters[c.first] = c.second.value;
        }
    }
    const Result *find(const std::string &name) const {
        auto it = results.find(name);
        return it == results.end() ? nullptr : &it->second;
    }

private:
    static double ns_per_unit(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1;
        }
    }
    std::map<std::string, Result> results;
};

std::string time_text(double ns) {
    char buf[32];
    if (ns >= 1e6)
        snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3)
        snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    else
        snprintf(buf, sizeof buf, "%.1f ns", ns);
    return buf;
}

std::string allocs_text(const Result &r) {
    double allocs = r.counter("allocs/op");
    if (allocs < 0) return "";
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f allocs, %.0f bytes", allocs, r.counter("alloc_bytes/op", 0));
    return buf;
}

void print_summary(const Recorder &rec) {
    printf("\n== Summary (MB/s = 10^6 bytes per second)\n");
    printf(
        "\nTemplate scan against yyjson_read_opts (flags 380) + yyjson_doc_free, side by side\n");
    printf("%-16s %10s %11s %11s %7s %11s %7s %14s %18s\n", "template", "bytes", "read MB/s",
           "scan MB/s", "ratio", "cold MB/s", "ratio", "allocs r/s/c", "faults r/s/c");
    for (size_t i = 0; i < kTemplates.size(); i++) {
        const Result *r = rec.find(std::string("scan_vs_read/") + kTemplates[i].label);
        if (!r) continue;
        char allocs[64] = "";
        if (r->counter("scan_allocs") >= 0)
            snprintf(allocs, sizeof allocs, "%.0f/%.0f/%.0f", r->counter("read_allocs"),
                     r->counter("scan_allocs"), r->counter("cold_allocs"));
        char faults[64];
        snprintf(faults, sizeof faults, "%.1f/%.1f/%.1f", r->counter("read_faults"),
                 r->counter("scan_faults"), r->counter("cold_faults"));
        printf("%-16s %10zu %11.1f %11.1f %6.1f%% %11.1f %6.1f%% %14s %18s\n", kTemplates[i].label,
               template_at(i).text.size(), r->counter("read_MB/s"), r->counter("scan_MB/s"),
               100 * r->counter("scan/read"), r->counter("cold_MB/s"),
               100 * r->counter("cold/read"), allocs, faults);
    }

    printf("\nInvocation round trip against yyjson writing its summary alone, side by side\n");
    printf("%-26s %8s %10s %10s %7s %14s\n", "round trip", "bytes", "trip ns", "floor ns", "ratio",
           "allocs t/f");
    for (const char *trip : {"round_trip/trivial", "round_trip/SaveNewServer"}) {
        const Result *r = rec.find(trip);
        if (!r) continue;
        char allocs[64] = "";
        if (r->counter("allocs/op") >= 0)
            snprintf(allocs, sizeof allocs, "%.1f/%.1f", r->counter("allocs/op"),
                     r->counter("floor_allocs/op"));
        printf("%-26s %8.0f %10.0f %10.0f %6.2fx %14s\n", trip, r->counter("summary_bytes"),
               r->counter("trip_ns"), r->counter("floor_ns"), r->counter("trip/floor"), allocs);
    }

    printf("\nPer operation (real time; allocations: malloc/calloc/realloc calls)\n");
    const char *ops[] = {"settings_4096/all",
                         "settings_4096/open+arg_set_json",
                         "settings_4096/invoke",
                         "settings_4096/result_json",
                         "settings_merge/members:256",
                         "settings_merge/members:1024",
                         "settings_merge/members:4096",
                         "arg_set_4096th/new",
                         "arg_set_4096th/replace",
                         "lists_10000/missing_after_register/registered:0",
                         "lists_10000/missing_after_register/registered:1000",
                         "lists_10000/both_after_scan/registered:0",
                         "lists_10000/both_after_scan/registered:1000",
                         "known_kind/hit",
                         "known_kind/miss"};
    for (const char *op : ops) {
        const Result *r = rec.find(op);
        if (!r) continue;
        printf("%-52s %12s   %s\n", op, time_text(r->ns).c_str(), allocs_text(*r).c_str());
    }
    if (const Result *r = rec.find("round_trip/deferred_vs_sync"))
        printf(
            "\nRound trip with a trivial handler: synchronous %s, deferred and resumed %s, "
            "ratio %.3f\n",
            time_text(r->counter("sync_ns")).c_str(), time_text(r->counter("deferred_ns")).c_str(),
            r->counter("deferred/sync"));
}

// ---- peak resident memory ------------------------------------------------------

// The peak resident set of this process's own address space (VmHWM), in KiB.
// Unlike getrusage's ru_maxrss it does not inherit the peak of the process
// that forked this one, which exec folds into ru_maxrss.
long peak_rss_kib() {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    fclose(f);
    return kib;
}

// A child process: builds the 64 MiB template, then does one thing with it,
// and prints its peak.
int peak_rss_child(const char *mode) {
    std::string text = bench::make_template(kTemplates[kPeakRssTemplate].target,
                                            kTemplates[kPeakRssTemplate].layout, kTemplateSeed);
    int rc = 0;
    if (strcmp(mode, "read") == 0) {
        yyjson_doc *doc = read_template(text);
        rc = doc ? 0 : 1;
        yyjson_doc_free(doc);
    } else if (strcmp(mode, "scan") == 0) {
        rc = scan_text(text) >= 0 ? 0 : 1;
        vtnh_scan_reset();
    } else if (strcmp(mode, "text") != 0) {
        return 2;
    }
    printf("%ld\n", peak_rss_kib());
    return rc;
}

// The peak that a child run reports, in KiB, or -1.
long run_child(const char *self, const char *mode) {
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        execl(self, self, "--peak-rss-child", mode, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[64];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return strtol(out.c_str(), nullptr, 10);
}

void print_peak_rss(const char *self) {
    long text = run_child(self, "text");
    long read = run_child(self, "read");
    long scan = run_child(self, "scan");
    printf("\nPeak resident memory, %s template of %zu bytes (separate processes)\n",
           kTemplates[kPeakRssTemplate].label, template_at(kPeakRssTemplate).text.size());
    if (text < 0 || read < 0 || scan < 0) {
        printf("  a child process failed\n");
        return;
    }
    printf("  the text alone           %8.1f MiB\n", text / 1024.0);
    printf("  yyjson_read_opts + free  %8.1f MiB  (+%.1f MiB over the text)\n", read / 1024.0,
           (read - text) / 1024.0);
    printf("  vtnh_scan_template       %8.1f MiB  (+%.1f MiB over the text)\n", scan / 1024.0,
           (scan - text) / 1024.0);
    printf("  scan / read: %.3f in total, %.3f over the text\n", static_cast<double>(scan) / read,
           read > text ? static_cast<double>(scan - text) / static_cast<double>(read - text) : 0.0);
}

// ---- templates: what was generated, and that the scan sees all of it ----------

bool check_templates() {
    printf("Templates (handler name pool: %zu distinct names)\n", bench::handler_name_pool_size());
    printf("%-16s %10s %9s %9s %8s %6s %9s\n", "template", "bytes", "values", "objects", "nodes",
           "depth", "distinct");
    bool ok = true;
    for (size_t i = 0; i < kTemplates.size(); i++) {
        const Template &t = template_at(i);
        vtnh_shutdown();
        int nodes = vtnh_scan_template(t.text.c_str());
        int distinct = vtnh_required_count();
        bool good = nodes == static_cast<int>(t.stats.handler_nodes) &&
                    vtnh_scan_empty_count() == 0 && vtnh_warning_count() == 0;
        printf("%-16s %10zu %9zu %9zu %8d %6zu %9d%s\n", kTemplates[i].label, t.stats.bytes,
               t.stats.values, t.stats.objects, nodes, t.stats.max_depth, distinct,
               good ? "" : "  <- the scan disagrees with the generator");
        ok = ok && good;
    }
    vtnh_shutdown();
    printf("\n");
    return ok;
}

// ---- fixed loops for a profiler ---------------------------------------------------

// --profile WHAT COUNT: runs one operation COUNT times and nothing else, for
// perf or callgrind. WHAT is scan/LABEL, read/LABEL (LABEL as in the
// template table, e.g. indented/1MiB), round_trip (SaveNewServer),
// round_trip/trivial, round_trip/deferred (the trivial trip's handler defers
// and is resumed at once), floor/trivial, floor/SaveNewServer (yyjson
// writing the trip's summary alone) or settings_4096.
int profile(const std::string &what, long count) {
    auto label_index = [](const std::string &label) -> long {
        for (size_t i = 0; i < kTemplates.size(); i++)
            if (label == kTemplates[i].label) return static_cast<long>(i);
        return -1;
    };
    if (what.rfind("scan/", 0) == 0 || what.rfind("read/", 0) == 0) {
        long i = label_index(what.substr(5));
        if (i < 0) return 2;
        const std::string &text = template_at(static_cast<size_t>(i)).text;
        bool scan = what[0] == 's';
        if (scan && scan_text(text) < 0) return 1;
        for (long n = 0; n < count; n++) {
            if (scan) {
                benchmark::DoNotOptimize(scan_text(text));
            } else {
                yyjson_doc *doc = read_template(text);
                benchmark::DoNotOptimize(doc);
                yyjson_doc_free(doc);
            }
        }
        vtnh_shutdown();
        return 0;
    }
    if (what == "round_trip/deferred") {
        start_trips();
        for (long n = 0; n < count; n++) benchmark::DoNotOptimize(deferred_round_trip());
        vtnh_shutdown();
        return 0;
    }
    if (what.rfind("round_trip", 0) == 0 || what.rfind("floor/", 0) == 0) {
        Trip trip =
            what.find("trivial") != std::string::npos ? Trip::trivial : Trip::save_new_server;
        start_trips();
        Floor floor(round_trip(trip));
        bool floor_only = what[0] == 'f';
        for (long n = 0; n < count; n++) {
            if (floor_only)
                benchmark::DoNotOptimize(floor.write());
            else
                benchmark::DoNotOptimize(round_trip(trip));
        }
        vtnh_shutdown();
        return 0;
    }
    if (what == "settings_4096") {
        vtnh_init();
        for (long n = 0; n < count; n++) {
            open_4096();
            vtnh_invoke();
            benchmark::DoNotOptimize(vtnh_result_json());
        }
        vtnh_shutdown();
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--peak-rss-child") == 0) return peak_rss_child(argv[2]);
    if (argc == 4 && strcmp(argv[1], "--profile") == 0)
        return profile(argv[2], strtol(argv[3], nullptr, 10));

    bool peak_rss = true;
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--no-peak-rss") == 0)
            peak_rss = false;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    if (!alloc_counting()) printf("(allocation counting is off in this build)\n");
    if (!check_templates()) return 1;
    register_all();
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    print_summary(rec);
    if (peak_rss) {
        char self[4096];
        ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        if (len > 0) {
            self[len] = '\0';
            print_peak_rss(self);
        }
    }
    benchmark::Shutdown();
    return 0;
}
