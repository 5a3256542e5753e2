/* SPDX-License-Identifier: MIT */
/* The inputs of the benchmarks' invocation round trip (begin "SaveNewServer",
 * eight arguments, the selected item, invoke, the summary), shared by the C
 * and C++ benchmarks so that every comparison runs the same round trip. */
#ifndef VTNH_BENCH_ROUND_TRIP_H
#define VTNH_BENCH_ROUND_TRIP_H

static const char *const round_trip_args[8][2] = {
    {"ID", "6f1c2d7e-4b1a-4c3e-9a7d-2f5e8b9c0a1d"},
    {"RuntimeType", "SMB"},
    {"URL", "smb://192.0.2.10/media"},
    {"DisplayName", "Home server"},
    {"UserName", "family"},
    {"Password", "correct horse battery staple"},
    {"Port", "445"},
    {"UseSSL", "false"},
};

static const char round_trip_item[] =
    "{\"Key\":\"srv-1\",\"DisplayName\":\"Home server\",\"Type\":\"SMB\",\"Port\":445,"
    "\"Enabled\":true}";

#endif
