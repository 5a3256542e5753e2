// SPDX-License-Identifier: MIT
namespace Vtnh
{
    /// <summary>The limits the library enforces, for hosts that check before they call.
    /// Sizes are of the UTF-8 form of a text.</summary>
    public static class Limits
    {
        /// <summary>Handler names are 1 to this many bytes.</summary>
        public const int MaxNameBytes = 1024;
        /// <summary>Setting and context keys are at most this many bytes.</summary>
        public const int MaxKeyBytes = 65536;
        /// <summary>Values set one at a time are at most this many bytes.</summary>
        public const int MaxValueBytes = 16777216;
        /// <summary>The arguments and settings of a run, and the context, hold at most this many keys.</summary>
        public const int MaxMapEntries = 4096;
        /// <summary>JSON texts (arguments, items, pages, templates) are at most this many bytes.</summary>
        public const int MaxJsonBytes = 67108864;
        /// <summary>A template scan enters values nested at most this deep (the root is depth 0).</summary>
        public const int MaxScanDepth = 512;
        /// <summary>At most this many warnings are held; further ones are dropped.</summary>
        public const int MaxWarnings = 256;
        /// <summary>A warning keeps at most this many bytes.</summary>
        public const int MaxWarningBytes = 511;
        /// <summary>The last error keeps at most this many bytes.</summary>
        public const int MaxErrorBytes = 1023;
        /// <summary>A run keeps at most this many log lines.</summary>
        public const int MaxLogLines = 4096;
        /// <summary>A run records at most this many alerts (further ones are still shown).</summary>
        public const int MaxAlerts = 4096;
        /// <summary>A run keeps at most this many settings objects.</summary>
        public const int MaxSettings = 4096;
        /// <summary>An identifier from the uuid callback is at most this many bytes.</summary>
        public const int MaxIdentifierBytes = 255;
        /// <summary>A validation service's response is at most this many bytes.</summary>
        public const int MaxValidationResponseBytes = 16777216;
    }
}
