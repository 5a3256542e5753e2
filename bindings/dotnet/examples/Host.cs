// SPDX-License-Identifier: MIT
// A C# host of the library: registers a handler, installs the callbacks,
// scans the page templates of a folder, then validates and saves a
// media-server connection with the built-in handlers.
//
//   VtnhExample EXAMPLES_DIR      (the repository's examples/ folder)
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Vtnh;

static class Host
{
    static readonly Dictionary<string, string> Translations = new Dictionary<string, string>
    {
        { "VANTAROX_Code_SaveCompleted", "The server connection was saved." },
        { "Success", "The server accepted these settings." },
        { "Failed.", "The validation service could not be reached." },
    };

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: VtnhExample EXAMPLES_DIR");
            return 2;
        }
        string examples = args[0];

        Library.SetAlertCallback(text => Console.WriteLine("  alert: " + text));
        Library.SetTranslateCallback((key, display) =>
        {
            return Translations.TryGetValue(key, out string? text) ? text : null;
        });
        Library.SetIndicatorCallback(on => Console.WriteLine("  busy indicator " + (on ? "on" : "off")));
        Library.SetUuidCallback(() => Guid.NewGuid().ToString());
        // Stands in for the remote validation service: every request is accepted.
        Library.SetValidationCallback((service, request) =>
        {
            Console.WriteLine("  validation request to " + service + ": " + request);
            return File.ReadAllText(Path.Combine(examples, "validation", "accept.json"));
        });
        Library.SetContext("UserID", "anna");

        // The pages name a handler that nothing built in covers.
        Library.Register("TestSMBConnection", context =>
        {
            context.SetOk(context.Get("URL") != null);
            return VtnhStatus.Ok;
        });

        Console.WriteLine("vtnh " + Library.Version);
        foreach (string page in Directory.GetFiles(Path.Combine(examples, "pages"), "*.json").OrderBy(p => p, StringComparer.Ordinal))
            Console.WriteLine("scanned " + Path.GetFileName(page) + ": " + Inventory.Scan(File.ReadAllText(page)).HandlerNodes + " handler nodes");
        Console.WriteLine("required: " + string.Join(", ", Inventory.Required));
        Console.WriteLine("missing:  " + string.Join(", ", Inventory.Missing));

        Console.WriteLine("ValidateMediaServerSettings");
        InvocationResult validated = new Invocation("ValidateMediaServerSettings")
            .Args(File.ReadAllText(Path.Combine(examples, "mediaserver-settings.json")))
            .Run();
        Print(validated);

        Console.WriteLine("SaveNewServer");
        InvocationResult saved = new Invocation("SaveNewServer")
            .Arg("ID", validated.Setting("ID"))
            .Arg("RuntimeType", validated.Setting("RuntimeType"))
            .Run();
        Print(saved);
        return validated.Status == VtnhStatus.Ok && saved.Status == VtnhStatus.Ok ? 0 : 1;
    }

    static void Print(InvocationResult r)
    {
        Console.WriteLine("  status: " + r.Status + (r.Error.Length > 0 ? " (" + r.Error + ")" : ""));
        if (r.Message != null)
            Console.WriteLine("  message: " + r.Message + " [" + r.MessageKey + "]");
        var intents = new[] { r.Ok ? "ok" : null, r.Dismiss ? "dismiss" : null, r.GoBack ? "go_back" : null,
                              r.Reload ? "reload" : null, r.Close ? "close" : null }.Where(i => i != null);
        Console.WriteLine("  intents: " + (intents.Any() ? string.Join(" ", intents) : "none"));
        if (r.ResultItem != null)
            Console.WriteLine("  item: " + r.ResultItem);
        foreach (string key in r.Changed)
            Console.WriteLine("  changed " + key + " = " + (r.Setting(key) ?? "null"));
    }
}
