// SPDX-License-Identifier: MIT
// The built-in handlers that every initialisation registers.
#pragma once

#include "../invocation/invocation.hpp"

namespace vtnh_impl {

struct BuiltinRow {
    const char *name;
    vtnh_handler_fn fn;
};
extern const BuiltinRow *const kBuiltinHandlers;
extern const int kBuiltinHandlerCount;

// Empties `settings` (the settings reset of "ResetAppSettings").
int clear_settings();
// The bridge to the host's validation service: 0 with *response set (the
// caller frees it); kNoAnswer when the callback reported failure, which the
// handler reads as no answer; kAnswerLater when the callback deferred its
// answer; else the failure's status with its message. *response is NULL but
// for 0.
constexpr int kNoAnswer = 1;
constexpr int kAnswerLater = 2;
int call_validation(const char *service, const char *request, char **response);

// vtnh_validation_answer once its token is checked (a run waiting for a
// validation answer): the built-in goes on with the answer.
int validation_answer(const char *answer);

// The two settings-validation handlers.
int validate_debrid_settings(const char *name, void *user);
int validate_media_server_settings(const char *name, void *user);

}  // namespace vtnh_impl
