// SPDX-License-Identifier: MIT
// Lookups by key in the registry, the context store and the output map once
// they hold many entries: every answer equals a plain ordered model through
// long runs of additions, replacements and removals, with keys that share
// long prefixes, differ only in their last byte or are empty.
#include "support.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// A small fixed-seed generator, so that every run does the same.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Keys that stress a hash index: short ones, ones of 7 to 17 bytes around a
// word boundary that share all but their last byte, long ones that differ
// only at the end, one empty key (only where the store takes it).
std::vector<std::string> key_pool(int n, bool with_empty) {
    std::vector<std::string> keys;
    if (with_empty) keys.push_back("");
    for (int i = 0; keys.size() < static_cast<size_t>(n); i++) {
        switch (i % 4) {
            case 0:
                keys.push_back("k" + std::to_string(i));
                break;
            case 1:
                keys.push_back(std::string(7 + i % 11, 'p') + static_cast<char>('A' + i % 26) +
                               std::to_string(i / 26));
                break;
            case 2:
                keys.push_back(std::string(300, 'L') + std::to_string(i));
                break;
            default:
                keys.push_back("Key_" + std::to_string(i) + "\xc3\xa9");
                break;
        }
    }
    return keys;
}

int handler_a(const char *, void *) { return 0; }

std::vector<std::string> registry_names() {
    std::vector<std::string> out;
    for (int i = 0; i < vtnh_count(); i++) out.push_back(str_or(vtnh_name(i)));
    return out;
}

// Registrations, replacements and removals in a random order: the registry's
// order, membership and built-in marks always equal the model's.
TEST_F(Vtnh, RegistryMatchesAnOrderedModelThroughManyChanges) {
    ASSERT_EQ(vtnh_init(), 0);
    std::vector<std::string> pool = key_pool(600, false);
    for (const char *b : kBuiltinNames) pool.push_back(b);
    std::vector<std::string> model(std::begin(kBuiltinNames), std::end(kBuiltinNames));
    std::map<std::string, bool> builtin;
    for (const char *b : kBuiltinNames) builtin[b] = true;
    Rng rng{29};
    for (int step = 0; step < 6000; step++) {
        const std::string &name =
            pool[static_cast<size_t>(rng.below(static_cast<int>(pool.size())))];
        auto at = std::find(model.begin(), model.end(), name);
        if (rng.below(3) == 0) {
            int rc = vtnh_unregister(name.c_str());
            if (at == model.end()) {
                ASSERT_EQ(rc, VTNH_ERR_NOT_REGISTERED) << name;
            } else {
                ASSERT_EQ(rc, 0) << name;
                model.erase(at);
                builtin.erase(name);
            }
        } else {
            ASSERT_EQ(vtnh_register(name.c_str(), handler_a, nullptr), 0) << name;
            if (at == model.end()) model.push_back(name);
            builtin[name] = false;
        }
        bool now_in = std::find(model.begin(), model.end(), name) != model.end();
        ASSERT_EQ(vtnh_count(), static_cast<int>(model.size())) << "step " << step;
        ASSERT_EQ(vtnh_is_registered(name.c_str()), now_in ? 1 : 0) << "step " << step;
        if (step % 500 == 0 || step > 5900) {
            ASSERT_EQ(registry_names(), model) << "step " << step;
            for (const std::string &n : pool) {
                bool in = std::find(model.begin(), model.end(), n) != model.end();
                ASSERT_EQ(vtnh_is_registered(n.c_str()), in ? 1 : 0) << n;
                ASSERT_EQ(vtnh_is_builtin(n.c_str()), in && builtin[n] ? 1 : 0) << n;
            }
        }
    }
}

// Sets, replacements, empty values and removals of context keys in a random
// order: every key reads as the model says.
TEST_F(Vtnh, ContextMatchesAModelThroughManyChanges) {
    std::vector<std::string> pool = key_pool(700, false);
    std::map<std::string, std::string> model;
    Rng rng{7};
    auto check_all = [&](int step) {
        for (const std::string &k : pool) {
            auto it = model.find(k);
            const char *got = vtnh_context_get(k.c_str());
            if (it == model.end())
                ASSERT_EQ(got, nullptr) << k << " at step " << step;
            else
                ASSERT_EQ(str_or(got), it->second) << k << " at step " << step;
        }
    };
    for (int step = 0; step < 8000; step++) {
        const std::string &key =
            pool[static_cast<size_t>(rng.below(static_cast<int>(pool.size())))];
        int op = rng.below(4);
        if (op == 0) {
            ASSERT_EQ(vtnh_set_context(key.c_str(), nullptr), 0);
            model.erase(key);
        } else {
            std::string value = op == 1 ? "" : "v" + std::to_string(step);
            ASSERT_EQ(vtnh_set_context(key.c_str(), value.c_str()), 0);
            model[key] = value;
        }
        auto it = model.find(key);
        ASSERT_EQ(str_or(vtnh_context_get(key.c_str())), it == model.end() ? "<NULL>" : it->second)
            << "step " << step;
        if (step % 1000 == 0) check_all(step);
    }
    check_all(-1);
}

// A full context store takes a new key only after a removal, and removals in
// the middle leave every other key readable.
TEST_F(Vtnh, FullContextTakesANewKeyAfterARemoval) {
    auto key = [](int i) { return "ctx" + std::to_string(i); };
    for (int i = 0; i < 4096; i++) ASSERT_EQ(vtnh_set_context(key(i).c_str(), "v"), 0) << i;
    EXPECT_EQ(vtnh_set_context("one more", "v"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "too many context keys");
    for (int i = 100; i < 4096; i += 400) ASSERT_EQ(vtnh_set_context(key(i).c_str(), nullptr), 0);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(vtnh_set_context(("new" + std::to_string(i)).c_str(), "n"), 0) << i;
    EXPECT_EQ(vtnh_set_context("one more", "v"), VTNH_ERR_INVALID_ARG);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(vtnh_context_get(key(i).c_str()) == nullptr, i >= 100 && (i - 100) % 400 == 0)
            << i;
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(vtnh_context_get(("new" + std::to_string(i)).c_str()), "n");
}

std::vector<std::string> out_keys() {
    std::vector<std::string> out;
    for (int i = 0; i < vtnh_out_count(); i++) out.push_back(str_or(vtnh_out_key(i)));
    return out;
}

// 4096 arguments, an empty key among them, set with repeated keys mixed in:
// first positions kept, last values read, one warning per repeat while there
// is room, and the limit refuses only new keys.
TEST_F(Vtnh, FullArgumentMapKeepsOrderValuesAndTheLimit) {
    ASSERT_EQ(vtnh_register("Big", handler_a, nullptr), 0);
    ASSERT_EQ(vtnh_invoke_begin("Big"), 0);
    std::vector<std::string> pool = key_pool(4096, true);
    std::vector<std::string> order;
    std::map<std::string, std::string> value;
    Rng rng{4096};
    int repeats = 0;
    size_t next = 0;
    while (next < pool.size()) {
        bool repeat = !order.empty() && rng.below(4) == 0;
        const std::string &k =
            repeat ? order[static_cast<size_t>(rng.below(static_cast<int>(order.size())))]
                   : pool[next++];
        std::string v = "v" + std::to_string(order.size()) + "/" + std::to_string(repeats);
        ASSERT_EQ(vtnh_arg_set(k.c_str(), v.c_str()), 0) << k;
        if (repeat)
            repeats++;
        else
            order.push_back(k);
        value[k] = v;
    }
    ASSERT_EQ(vtnh_out_count(), 4096);
    EXPECT_EQ(out_keys(), order);
    for (const std::string &k : pool) ASSERT_EQ(str_or(vtnh_out_value(k.c_str())), value[k]) << k;
    EXPECT_EQ(vtnh_warning_count(), std::min(repeats, 256));

    EXPECT_EQ(vtnh_arg_set("not there", "x"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "more than 4096 settings");
    // A merge that would add a key is refused whole; one of keys present only
    // replaces values in place.
    EXPECT_EQ(vtnh_arg_set_json(R"({"k0":"merged","not there":"x"})"), VTNH_ERR_INVALID_ARG);
    EXPECT_STREQ(vtnh_last_error(), "settings: more than 4096 keys");
    EXPECT_EQ(str_or(vtnh_out_value("k0")), value["k0"]);
    EXPECT_EQ(vtnh_out_value("not there"), nullptr);
    EXPECT_EQ(vtnh_arg_set_json(R"({"k0":"merged","k4":"again","k0":"twice"})"), 0);
    value["k0"] = "twice";
    value["k4"] = "again";
    EXPECT_EQ(str_or(vtnh_out_value("k0")), "twice");
    EXPECT_EQ(out_keys(), order);

    // The run's change report looks every key up in both maps.
    ASSERT_EQ(vtnh_invoke(), 0);
    for (const std::string &k : pool) ASSERT_EQ(vtnh_out_changed(k.c_str()), 0) << k;
    EXPECT_EQ(vtnh_out_changed("not there"), -1);
    EXPECT_EQ(vtnh_out_removed_count(), 0);
}

// A handler that changes some of many settings: the change report names
// exactly those, and a reset handler's removals are all counted.
TEST_F(Vtnh, ChangeReportOfManySettings) {
    std::vector<std::string> pool = key_pool(1000, false);
    int rc = run_handler(
        "Changer",
        [&] {
            for (size_t i = 0; i < pool.size(); i += 3) vtnh_set(pool[i].c_str(), "changed");
            vtnh_set("added", "new");
            return 0;
        },
        [&] {
            for (const std::string &k : pool) vtnh_arg_set(k.c_str(), "same");
        });
    ASSERT_EQ(rc, 0);
    for (size_t i = 0; i < pool.size(); i++)
        ASSERT_EQ(vtnh_out_changed(pool[i].c_str()), i % 3 == 0 ? 1 : 0) << pool[i];
    EXPECT_EQ(vtnh_out_changed("added"), 1);
    EXPECT_EQ(vtnh_out_removed_count(), 0);

    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_invoke_begin("ResetAppSettings"), 0);
    for (const std::string &k : pool) ASSERT_EQ(vtnh_arg_set(k.c_str(), "x"), 0);
    ASSERT_EQ(vtnh_invoke(), 0);
    EXPECT_EQ(vtnh_out_count(), 0);
    EXPECT_EQ(vtnh_out_removed_count(), 1000);
    for (const std::string &k : pool) ASSERT_EQ(vtnh_out_changed(k.c_str()), 1) << k;
    EXPECT_EQ(vtnh_out_value(pool[5].c_str()), nullptr);
}

// The missing list of many names against many handlers, after registrations
// and removals: exactly the scanned names no handler covers, in byte order.
TEST_F(Vtnh, MissingListOfManyNamesAgainstManyHandlers) {
    ASSERT_EQ(vtnh_init(), 0);
    std::vector<std::string> pool = key_pool(3000, false);
    std::string tpl = "[";
    for (const std::string &n : pool)
        tpl += R"({"Type":"NativeHandler","DefaultValue":")" + n + R"("},)";
    tpl += "{}]";
    ASSERT_EQ(vtnh_scan_template(tpl.c_str()), 3000);
    for (size_t i = 0; i < pool.size(); i += 2)
        ASSERT_EQ(vtnh_register(pool[i].c_str(), handler_a, nullptr), 0);
    for (size_t i = 0; i < pool.size(); i += 10) ASSERT_EQ(vtnh_unregister(pool[i].c_str()), 0);
    std::vector<std::string> want;
    for (size_t i = 0; i < pool.size(); i++)
        if (i % 2 == 1 || i % 10 == 0) want.push_back(pool[i]);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(vtnh_missing_count(), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_STREQ(vtnh_missing(static_cast<int>(i)), want[i].c_str()) << i;
    EXPECT_EQ(vtnh_missing(static_cast<int>(want.size())), nullptr);
}

}  // namespace
