// SPDX-License-Identifier: MIT
using System;
using System.Threading;

namespace Vtnh
{
    /// <summary>
    /// What a running handler can do: the handler services, the selected item,
    /// the context store and the result setters. Valid only while the handler
    /// runs; afterwards every call throws InvalidOperationException. A failing
    /// service throws VtnhException; a handler that lets it escape fails the
    /// run with HandlerFailed and that message. A context serves the thread the
    /// handler runs on; from any other thread every call throws
    /// InvalidOperationException at once.
    /// </summary>
    public sealed class HandlerContext
    {
        readonly Thread thread = Thread.CurrentThread;
        volatile bool closed;

        internal HandlerContext(string name)
        {
            Name = name;
        }

        /// <summary>The handler name the invocation was opened for.</summary>
        /// <value>The name as registered.</value>
        public string Name { get; }

        internal void Close()
        {
            closed = true;
        }

        void Open()
        {
            if (closed)
                throw new InvalidOperationException("the handler \"" + Name + "\" has returned");
            // The run's thread holds the library until the handler returns: a call from
            // another thread could only wait for ever.
            if (Thread.CurrentThread != thread)
                throw new InvalidOperationException("the context of the handler \"" + Name
                    + "\" serves the handler's own thread only");
        }

        void Call(string member, Func<int> service)
        {
            Open();
            using (Library.Enter(member))
            {
                Open();
                Library.Check(service(), member);
            }
        }

        string? Text(string member, Func<IntPtr> service)
        {
            Open();
            using (Library.Enter(member))
            {
                Open();
                return Utf8.FromNative(service());
            }
        }

        // ---- Settings and services

        /// <summary>The current value of an argument or setting.</summary>
        /// <param name="key">The key; null is never set.</param>
        /// <returns>The value; null when the key is absent or has no value.</returns>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public string? Get(string? key)
        {
            Utf8.Check(key, nameof(key));
            return Text("HandlerContext.Get", () => Native.vtnh_in_get(key));
        }

        /// <summary>Writes a setting.</summary>
        /// <param name="key">The key: 1 to <see cref="Limits.MaxKeyBytes"/> UTF-8 bytes.</param>
        /// <param name="value">The value, at most <see cref="Limits.MaxValueBytes"/> UTF-8 bytes;
        /// null keeps the key without a value.</param>
        /// <exception cref="ArgumentNullException">key is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: a limit (<see cref="VtnhStatus.InvalidArg"/>), out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void Set(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            Call("HandlerContext.Set", () => Native.vtnh_set(key, value));
        }

        /// <summary>Adds a translated line to the run's log.</summary>
        /// <param name="key">The message key, or null.</param>
        /// <param name="display">The text to show, or null; not both null.</param>
        /// <exception cref="ArgumentNullException">key and display are both null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: more than <see cref="Limits.MaxLogLines"/> lines, out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void Log(string? key, string? display)
        {
            if (key == null && display == null)
                throw new ArgumentNullException(nameof(key), "key and display are both null");
            Utf8.Check(key, nameof(key));
            Utf8.Check(display, nameof(display));
            Call("HandlerContext.Log", () => Native.vtnh_log_add(key, display));
        }

        /// <summary>Shows or hides the host's busy indicator (the indicator callback).</summary>
        /// <param name="on">True shows it, false hides it.</param>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetIndicator(bool on)
        {
            Call("HandlerContext.SetIndicator", () => Native.vtnh_indicator(on ? 1 : 0));
        }

        /// <summary>The former name of <see cref="SetIndicator"/>.</summary>
        /// <param name="on">True shows it, false hides it.</param>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        [Obsolete("Use HandlerContext.SetIndicator.")]
        public void Indicator(bool on) => SetIndicator(on);

        /// <summary>The connection ID: the "ID" setting, or a new one from the uuid
        /// callback, stored as "ID".</summary>
        /// <returns>The ID; null when none could be had (<see cref="Library.LastError"/> says why).</returns>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public string? MintId()
        {
            return Text("HandlerContext.MintId", () => Native.vtnh_mint_id());
        }

        /// <summary>Stores "RuntimeType", "URL" (when not null) and an "ID" (as <see cref="MintId"/>).</summary>
        /// <param name="runtimeType">The connection's runtime type.</param>
        /// <param name="url">The connection's URL, or null.</param>
        /// <exception cref="ArgumentNullException">runtimeType is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: no ID could be had (<see cref="VtnhStatus.NoCallback"/>), a limit, out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void CommitConnection(string runtimeType, string? url)
        {
            Utf8.Required(runtimeType, nameof(runtimeType));
            Utf8.Check(url, nameof(url));
            Call("HandlerContext.CommitConnection", () => Native.vtnh_commit_connection(runtimeType, url));
        }

        /// <summary>A context value of the host (<see cref="Library.SetContext"/>).</summary>
        /// <param name="key">The key; null is never set.</param>
        /// <returns>The value, or null.</returns>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public string? Context(string? key)
        {
            Utf8.Check(key, nameof(key));
            return Text("HandlerContext.Context", () => Native.vtnh_context_get(key));
        }

        // ---- Selected item

        /// <summary>A value of the selected item.</summary>
        /// <param name="path">A dotted path of member names (matched without regard to the
        /// case of A to Z), such as "Server.Name"; null names nothing.</param>
        /// <returns>The value as text (objects and arrays as compact JSON), or null when the
        /// path names nothing.</returns>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public string? GetItemValue(string? path)
        {
            Utf8.Check(path, nameof(path));
            return Text("HandlerContext.GetItemValue", () => Native.vtnh_item_get(path));
        }

        /// <summary>The former name of <see cref="GetItemValue"/>.</summary>
        /// <param name="path">A dotted path.</param>
        /// <returns>As <see cref="GetItemValue"/>.</returns>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        [Obsolete("Use HandlerContext.GetItemValue.")]
        public string? ItemGet(string? path) => GetItemValue(path);

        /// <summary>Replaces a top-level member of the selected item with a string.</summary>
        /// <param name="name">The member's name.</param>
        /// <param name="value">The string, or null for JSON null.</param>
        /// <exception cref="ArgumentNullException">name is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: no selected item, an empty name (<see cref="VtnhStatus.InvalidArg"/>), out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetItemValue(string name, string? value)
        {
            Utf8.Required(name, nameof(name));
            Utf8.Check(value, nameof(value));
            Call("HandlerContext.SetItemValue", () => Native.vtnh_item_set(name, value));
        }

        /// <summary>The former name of <see cref="SetItemValue"/>.</summary>
        /// <param name="name">The member's name.</param>
        /// <param name="value">The string, or null.</param>
        /// <exception cref="VtnhException">As <see cref="SetItemValue"/>.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        [Obsolete("Use HandlerContext.SetItemValue.")]
        public void ItemSet(string name, string? value) => SetItemValue(name, value);

        /// <summary>The whole selected item as the handler has it now.</summary>
        /// <value>Compact JSON, or null when the run has no selected item.</value>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public string? SelectedItemJson => Text("HandlerContext.SelectedItemJson", Native.vtnh_out_item_json);

        /// <summary>The former name of <see cref="SelectedItemJson"/>.</summary>
        /// <value>As <see cref="SelectedItemJson"/>.</value>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        [Obsolete("Use HandlerContext.SelectedItemJson.")]
        public string? ItemJson => SelectedItemJson;

        // ---- Result record

        /// <summary>Sets the result's "ok" flag.</summary>
        /// <param name="ok">The flag.</param>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetOk(bool ok)
        {
            Call("HandlerContext.SetOk", () => Native.vtnh_result_set_ok(ok ? 1 : 0));
        }

        /// <summary>Sets the result message, translated as log lines are; both null clear it.</summary>
        /// <param name="key">The message key, or null.</param>
        /// <param name="display">The text to show, or null.</param>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetMessage(string? key, string? display)
        {
            Utf8.Check(key, nameof(key));
            Utf8.Check(display, nameof(display));
            Call("HandlerContext.SetMessage", () => Native.vtnh_result_set_message(key, display));
        }

        /// <summary>Sets or clears an intent of the result.</summary>
        /// <param name="name">"ok", "dismiss", "go_back", "reload" or "close".</param>
        /// <param name="on">True sets it, false clears it.</param>
        /// <exception cref="ArgumentNullException">name is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: an unknown intent (<see cref="VtnhStatus.InvalidArg"/>).</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetIntent(string name, bool on)
        {
            Utf8.Required(name, nameof(name));
            Call("HandlerContext.SetIntent", () => Native.vtnh_result_set_intent(name, on ? 1 : 0));
        }

        /// <summary>Sets the result's new page.</summary>
        /// <param name="json">The JSON text of an object (at most <see cref="Limits.MaxJsonBytes"/>).</param>
        /// <exception cref="ArgumentNullException">json is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: not a JSON object, a limit (<see cref="VtnhStatus.InvalidArg"/>), out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetNewPage(string json)
        {
            Utf8.Required(json, nameof(json));
            Call("HandlerContext.SetNewPage", () => Native.vtnh_result_set_new_page(json));
        }

        /// <summary>Sets the result item, the item that replaces the selected one on the page.</summary>
        /// <param name="json">The JSON text of an object (at most <see cref="Limits.MaxJsonBytes"/>).</param>
        /// <exception cref="ArgumentNullException">json is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: not a JSON object, a limit (<see cref="VtnhStatus.InvalidArg"/>), out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void SetResultItem(string json)
        {
            Utf8.Required(json, nameof(json));
            Call("HandlerContext.SetResultItem", () => Native.vtnh_result_set_item(json));
        }

        /// <summary>The former name of <see cref="SetResultItem"/>.</summary>
        /// <param name="json">The JSON text of an object.</param>
        /// <exception cref="VtnhException">As <see cref="SetResultItem"/>.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        [Obsolete("Use HandlerContext.SetResultItem.")]
        public void SetItem(string json) => SetResultItem(json);

        /// <summary>Adds a settings object to the result.</summary>
        /// <param name="json">The JSON text of an object (at most <see cref="Limits.MaxJsonBytes"/>).</param>
        /// <exception cref="ArgumentNullException">json is null.</exception>
        /// <exception cref="ArgumentException">A text has no exact UTF-8 form (a NUL, an
        /// unpaired surrogate).</exception>
        /// <exception cref="VtnhException">The library refused: not a JSON object, more than <see cref="Limits.MaxSettings"/> settings objects, a limit (<see cref="VtnhStatus.InvalidArg"/>), out of memory.</exception>
        /// <exception cref="InvalidOperationException">The handler has returned, or the call
        /// comes from another thread than the handler's.</exception>
        public void AddSetting(string json)
        {
            Utf8.Required(json, nameof(json));
            Call("HandlerContext.AddSetting", () => Native.vtnh_result_add_setting(json));
        }
    }
}
