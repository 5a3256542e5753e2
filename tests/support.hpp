// SPDX-License-Identifier: MIT
// Shared helpers of the test suites.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vtnh.h"

// The built-in handlers' names, in the order every initialisation
// registers them.
inline constexpr const char *kBuiltinNames[] = {
    "StringReplacement_Version",
    "StringReplacement_TotalUsers",
    "ResetAppSettings",
    "SaveNewServer",
    "CancelNewServer",
    "NewServer",
    "EnterEditMode",
    "ValidateDebridServiceSettings",
    "ValidateMediaServerSettings",
};
inline constexpr int kBuiltinCount =
    static_cast<int>(sizeof kBuiltinNames / sizeof kBuiltinNames[0]);

// Every test starts and ends with the library uninitialised.
class Vtnh : public ::testing::Test {
protected:
    void SetUp() override { vtnh_shutdown(); }
    void TearDown() override { vtnh_shutdown(); }
};

inline std::string str_or(const char *s, const char *fallback = "<NULL>") {
    return s ? std::string(s) : std::string(fallback);
}

// Runs body as the handler of a one-off invocation named name; returns the
// status of vtnh_invoke. Extra arguments may be set in before().
template <typename Body, typename Before>
int run_handler(const char *name, Body body, Before before) {
    static Body *current;
    current = &body;
    vtnh_register(
        name, [](const char *, void *) { return (*current)(); }, nullptr);
    if (vtnh_invoke_begin(name) != 0) return -100;
    before();
    return vtnh_invoke();
}

template <typename Body>
int run_handler(const char *name, Body body) {
    return run_handler(name, body, [] {});
}
