// SPDX-License-Identifier: MIT
// Deterministic page templates for the benchmarks: nested sections, groups
// and option lists, ordinary strings (some non-ASCII, some with escapes),
// numbers and booleans, and handler nodes among them, drawn from a pool of a
// few thousand distinct handler names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class Layout { Indented, Compact };

struct TemplateStats {
    size_t bytes = 0;
    size_t objects = 0;
    size_t values = 0;         // every JSON value, keys not counted
    size_t handler_nodes = 0;  // objects the scan counts as handler nodes
    size_t max_depth = 0;
};

// Number of distinct handler names the generator draws from.
size_t handler_name_pool_size();

// A template of at most target bytes (and close to it), the same text for
// the same arguments on every call and every machine.
std::string make_template(size_t target, Layout layout, uint64_t seed = 1,
                          TemplateStats *stats = nullptr);

// A template that holds exactly one handler node for each of count distinct
// names "Inventory_<n>", compact.
std::string make_distinct_names_template(size_t count);

// A settings object of n members (strings, decimals, booleans and nulls),
// "ID" and "RuntimeType" among them so that SaveNewServer succeeds.
std::string make_settings(int n);

}  // namespace bench
