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

        void Call(Func<int> service)
        {
            Open();
            lock (Library.Sync)
            {
                Open();
                Library.Check(service());
            }
        }

        string? Text(Func<IntPtr> service)
        {
            Open();
            lock (Library.Sync)
            {
                Open();
                return Utf8.FromNative(service());
            }
        }

        // ---- Settings and services

        /// <summary>The current value of an argument or setting; null when absent or without a value.</summary>
        public string? Get(string? key)
        {
            Utf8.Check(key, nameof(key));
            return Text(() => Native.vtnh_in_get(key));
        }

        /// <summary>Writes a setting; a null value keeps the key without a value.</summary>
        public void Set(string key, string? value)
        {
            Utf8.Required(key, nameof(key));
            Utf8.Check(value, nameof(value));
            Call(() => Native.vtnh_set(key, value));
        }

        /// <summary>Adds a translated log line; either text may be null, not both.</summary>
        public void Log(string? key, string? display)
        {
            if (key == null && display == null)
                throw new ArgumentNullException(nameof(key), "key and display are both null");
            Utf8.Check(key, nameof(key));
            Utf8.Check(display, nameof(display));
            Call(() => Native.vtnh_log_add(key, display));
        }

        /// <summary>Shows or hides the host's busy indicator.</summary>
        public void Indicator(bool on)
        {
            Call(() => Native.vtnh_indicator(on ? 1 : 0));
        }

        /// <summary>The connection ID: the "ID" setting, or a new one from the uuid
        /// callback, stored as "ID". Null when none could be had (Library.LastError says why).</summary>
        public string? MintId()
        {
            return Text(() => Native.vtnh_mint_id());
        }

        /// <summary>Stores "RuntimeType", "URL" (when not null) and an "ID".</summary>
        public void CommitConnection(string runtimeType, string? url)
        {
            Utf8.Required(runtimeType, nameof(runtimeType));
            Utf8.Check(url, nameof(url));
            Call(() => Native.vtnh_commit_connection(runtimeType, url));
        }

        /// <summary>A context value of the host, or null.</summary>
        public string? Context(string? key)
        {
            Utf8.Check(key, nameof(key));
            return Text(() => Native.vtnh_context_get(key));
        }

        // ---- Selected item

        /// <summary>The value at a dotted path of the selected item as text (objects and
        /// arrays as compact JSON), or null.</summary>
        public string? ItemGet(string? path)
        {
            Utf8.Check(path, nameof(path));
            return Text(() => Native.vtnh_item_get(path));
        }

        /// <summary>Replaces a top-level member of the selected item with a string (null: JSON null).</summary>
        public void ItemSet(string name, string? value)
        {
            Utf8.Required(name, nameof(name));
            Utf8.Check(value, nameof(value));
            Call(() => Native.vtnh_item_set(name, value));
        }

        /// <summary>The whole selected item as compact JSON, or null when there is none.</summary>
        public string? ItemJson
        {
            get
            {
                return Text(Native.vtnh_out_item_json);
            }
        }

        // ---- Result record

        /// <summary>Sets the result's "ok" flag.</summary>
        public void SetOk(bool ok)
        {
            Call(() => Native.vtnh_result_set_ok(ok ? 1 : 0));
        }

        /// <summary>Sets the translated result message; both null clears it.</summary>
        public void SetMessage(string? key, string? display)
        {
            Utf8.Check(key, nameof(key));
            Utf8.Check(display, nameof(display));
            Call(() => Native.vtnh_result_set_message(key, display));
        }

        /// <summary>Sets an intent: "ok", "dismiss", "go_back", "reload" or "close".</summary>
        public void SetIntent(string name, bool on)
        {
            Utf8.Required(name, nameof(name));
            Call(() => Native.vtnh_result_set_intent(name, on ? 1 : 0));
        }

        /// <summary>The new page, the JSON text of an object.</summary>
        public void SetNewPage(string json)
        {
            Utf8.Required(json, nameof(json));
            Call(() => Native.vtnh_result_set_new_page(json));
        }

        /// <summary>The result item, the JSON text of an object.</summary>
        public void SetItem(string json)
        {
            Utf8.Required(json, nameof(json));
            Call(() => Native.vtnh_result_set_item(json));
        }

        /// <summary>Adds a settings object, the JSON text of an object.</summary>
        public void AddSetting(string json)
        {
            Utf8.Required(json, nameof(json));
            Call(() => Native.vtnh_result_add_setting(json));
        }
    }
}
