// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.Text.RegularExpressions;

namespace Vtnh
{
    // The library's messages in the binding's terms: the C function or area a
    // message names becomes the member a C# host called, a limit's number the
    // Limits constant's name. Only failure paths use this.
    internal static class Messages
    {
        static readonly Dictionary<string, string> members = new Dictionary<string, string>(StringComparer.Ordinal)
        {
            { "vtnh_init", "Library.Initialize" },
            { "vtnh_shutdown", "Library.Shutdown" },
            { "vtnh_register", "Library.Register" },
            { "register", "Library.Register" },
            { "vtnh_unregister", "Library.Unregister" },
            { "vtnh_set_context", "Library.SetContext" },
            { "set_context", "Library.SetContext" },
            { "vtnh_set_alert_cb", "Library.SetAlertCallback" },
            { "vtnh_set_translate_cb", "Library.SetTranslateCallback" },
            { "vtnh_set_indicator_cb", "Library.SetIndicatorCallback" },
            { "vtnh_set_uuid_cb", "Library.SetUuidCallback" },
            { "vtnh_set_validation_cb", "Library.SetValidationCallback" },
            { "vtnh_invoke_begin", "Invocation.Run" },
            { "vtnh_invoke", "Invocation.Run" },
            { "vtnh_arg_set", "Invocation.Run" },
            { "vtnh_arg_set_json", "Invocation.Run" },
            { "vtnh_arg_set_item", "Invocation.Run" },
            { "arg_set_item", "Invocation.Run" },
            { "vtnh_in_get", "HandlerContext.Get" },
            { "vtnh_set", "HandlerContext.Set" },
            { "vtnh_log_add", "HandlerContext.Log" },
            { "log_add", "HandlerContext.Log" },
            { "vtnh_indicator", "HandlerContext.SetIndicator" },
            { "vtnh_mint_id", "HandlerContext.MintId" },
            { "mint_id", "HandlerContext.MintId" },
            { "vtnh_commit_connection", "HandlerContext.CommitConnection" },
            { "commit_connection", "HandlerContext.CommitConnection" },
            { "vtnh_item_get", "HandlerContext.GetItemValue" },
            { "vtnh_item_set", "HandlerContext.SetItemValue" },
            { "item_set", "HandlerContext.SetItemValue" },
            { "vtnh_result_set_ok", "HandlerContext.SetOk" },
            { "vtnh_result_set_message", "HandlerContext.SetMessage" },
            { "vtnh_result_set_intent", "HandlerContext.SetIntent" },
            { "vtnh_result_set_new_page", "HandlerContext.SetNewPage" },
            { "new_page", "HandlerContext.SetNewPage" },
            { "vtnh_result_set_item", "HandlerContext.SetResultItem" },
            { "result_item", "HandlerContext.SetResultItem" },
            { "vtnh_result_add_setting", "HandlerContext.AddSetting" },
            { "add_setting", "HandlerContext.AddSetting" },
            { "vtnh_handler_fail", "the handler's failure" },
        };

        // A C name where a message names its operation: a function anywhere, an
        // area (lower case with an underscore, or "register") before a colon.
        static readonly Regex names = new Regex(@"\bvtnh_[a-z_]+\b|^(?:register|[a-z]+_[a-z_]+)(?=[: ])",
                                                RegexOptions.CultureInvariant);

        static readonly (Regex pattern, string replacement)[] limits =
        {
            (new Regex(@"key longer than (\d+) bytes"), "key longer than Limits.MaxKeyBytes ($1) bytes"),
            (new Regex(@"value longer than (\d+) bytes"), "value longer than Limits.MaxValueBytes ($1) bytes"),
            (new Regex(@"(\d+) bytes exceeds the (\d+)-byte limit"), "$1 bytes exceeds Limits.MaxJsonBytes ($2)"),
            (new Regex(@"more than (\d+) keys"), "more than Limits.MaxMapEntries ($1) keys"),
            (new Regex(@"too many context keys"), "too many context keys (over Limits.MaxMapEntries)"),
            (new Regex(@"more than (\d+) settings"), "more than Limits.MaxSettings ($1) settings"),
            (new Regex(@"more than (\d+) lines"), "more than Limits.MaxLogLines ($1) lines"),
            (new Regex(@"over-long name"), "over-long name (over Limits.MaxNameBytes bytes)"),
            (new Regex(@"\bNULL\b"), "null"),
            (new Regex(@"uuid callback failed \(-?\d+\)"), "uuid callback gave no identifier (see the run's CallbackExceptions)"),
        };

        // text in the binding's terms; "callback change" (the library's name for
        // any callback setter) becomes member, the member that was called.
        internal static string InCSharpTerms(string text, string? member)
        {
            if (text.Length == 0)
                return text;
            if (member != null && text.StartsWith("callback change", StringComparison.Ordinal))
                text = member + text.Remove(0, "callback change".Length);
            text = names.Replace(text, m => members.TryGetValue(m.Value, out string? cs) ? cs : m.Value);
            foreach (var (pattern, replacement) in limits)
                text = pattern.Replace(text, replacement);
            return text;
        }
    }
}
