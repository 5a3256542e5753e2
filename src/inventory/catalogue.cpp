// SPDX-License-Identifier: MIT
// The known-handler catalogue: every handler name the host pages are known
// to use, with its kind, in ascending byte order for binary search.
#include <cstring>

#include "inventory.hpp"

namespace vtnh_impl {

namespace {

// Answers two questions from one constant table: which name stands at a given position, and which
// kind belongs to a given name. The table is fixed at compile time and nothing here writes to it,
// so lookups need no set-up call and share no changing state. Two compile-time checks guard its
// row count and its order, and the binary search in known_kind relies on the second. Both lookups
// hand out pointers to static strings, which stay valid for the whole run and must not be freed.
constexpr const char kBuiltin[] = "builtin";
constexpr const char kConnection[] = "connection";
constexpr const char kService[] = "service";
constexpr const char kShell[] = "shell";

// A new row has to go at its byte-order place, where capitals and digits sort before lower-case
// letters. So "AIChatGPT" precedes "ActivateAITranscribeConnection" ('I' is 0x49, 'c' is 0x63),
// and "TestSMB2Connection" precedes "TestSMBConnection" ('2' is 0x32, 'C' is 0x43).
constexpr KnownRow kRows[] = {
    {"AIChatGPT", kService},
    {"ActivateAITranscribeConnection", kConnection},
    {"AddWatchlist", kService},
    {"BlurContextMenu_CurrentPlaylistCommand", kShell},
    {"BlurContextMenu_ShowFiltersCommand", kShell},
    {"BlurContextMenu_ShowSortsCommand", kShell},
    {"CancelNewServer", kBuiltin},
    {"ColorPicker", kShell},
    {"ConnectALLDEBRIDConnection", kConnection},
    {"ConnectJELLYFINConnection", kConnection},
    {"ConnectOneDriveBConnection", kConnection},
    {"ConnectOneDriveConnection", kConnection},
    {"ConnectPremiumizeConnection", kConnection},
    {"ConnectREALDEBRIDConnection", kConnection},
    {"ContextualEnqueue", kService},
    {"DeleteNewProfile", kService},
    {"DisconnectVTRC", kService},
    {"DocumentPicker", kShell},
    {"DownloadItem", kService},
    {"DownloadURL", kService},
    {"DynamicAdvanceMenu", kShell},
    {"EditProfile", kService},
    {"EnterEditMode", kBuiltin},
    {"ExportJSON", kService},
    {"FavoritesPage", kShell},
    {"ImportJSON", kService},
    {"IndexMediaContentConfig", kService},
    {"IndexMediaContentLocal", kService},
    {"JackettFind", kService},
    {"LauncherLaunchUriAsync", kShell},
    {"LiveTranscriptActionInitialize", kShell},
    {"LiveTranslateActionInitialize", kShell},
    {"LocalDocumentPicker", kShell},
    {"LoginUser", kService},
    {"MediaIndexTracked", kService},
    {"MediaSessionsContextMenu", kShell},
    {"NavigateToPage", kShell},
    {"NetworkIndicator", kShell},
    {"NetworkPageBackup", kService},
    {"NetworkPageClear", kService},
    {"NetworkPageContextMenu", kShell},
    {"NetworkPageReload", kService},
    {"NetworkPageRestore", kService},
    {"NewServer", kBuiltin},
    {"OpenMagnetURL", kService},
    {"OpenURL", kService},
    {"OtherContextMenu", kShell},
    {"PageNavigation", kShell},
    {"PeoplePageContextMenu", kShell},
    {"PersonPageContextMenu", kShell},
    {"PlaybackClearPlaybackHistory", kService},
    {"PlaybackPageQuilSettings", kShell},
    {"PlaylistsContextMenu", kShell},
    {"ReloadPeople", kService},
    {"ReloadSearch", kService},
    {"RemoveAllPassword", kService},
    {"RemoveWatchlist", kService},
    {"ResetAppSettings", kBuiltin},
    {"ResourceOptions", kShell},
    {"ResourcesFind", kService},
    {"ResourcesFindEpisode", kService},
    {"ResourcesFindSeason", kService},
    {"RuntimeConfigDelete", kService},
    {"RuntimeConfigEdit", kService},
    {"SaveNewProfile", kService},
    {"SaveNewServer", kBuiltin},
    {"ScanDLNAConnection", kConnection},
    {"ScanVTRCConnection", kConnection},
    {"SearchJackett", kService},
    {"SearchPageContextMenu", kShell},
    {"SerachPage", kShell},
    {"SettingsContextMenu", kShell},
    {"ShowPlaybackControlPage", kShell},
    {"SignInYourAccount", kService},
    {"StringReplacement_TotalUsers", kBuiltin},
    {"StringReplacement_Version", kBuiltin},
    {"SubtitleActionBrowse", kShell},
    {"SubtitleDelayAdd", kShell},
    {"SubtitleDelayMinus", kShell},
    {"SubtitleDelayReset", kShell},
    {"SubtitleDisable", kShell},
    {"SubtitleSearchPanelSearch", kService},
    {"TagUnwatched", kService},
    {"TagWatched", kService},
    {"TestAITranscribeConnection", kConnection},
    {"TestASPNETConnection", kConnection},
    {"TestAria2Connection", kConnection},
    {"TestDropboxConnection", kConnection},
    {"TestDynamicAccesssorConnection", kConnection},
    {"TestEMBYConnection", kConnection},
    {"TestFTPConnection", kConnection},
    {"TestIPTVConnection", kConnection},
    {"TestJackettConnection", kConnection},
    {"TestKeyVaultConnection", kConnection},
    {"TestNFSConnection", kConnection},
    {"TestOneDriveBConnection", kConnection},
    {"TestPODCASTSConnection", kConnection},
    {"TestREALDEBRIDConnection", kConnection},
    {"TestRadarrConnection", kConnection},
    {"TestSFTPConnection", kConnection},
    {"TestSMB2Connection", kConnection},
    {"TestSMBConnection", kConnection},
    {"TestSonarrConnection", kConnection},
    {"TestSynologyConnection", kConnection},
    {"TestVTFSConnection", kConnection},
    {"TestVTMSConnection", kConnection},
    {"TestVTRCConnection", kConnection},
    {"TestWebDAVConnection", kConnection},
    {"TheFilesUnifyFindFiles", kService},
    {"TheFilesUnifyFindJackett", kService},
    {"TheFilesUnifyFindRadarr", kService},
    {"TheFilesUnifyFindSonarr", kService},
    {"TheFilesUnifyFindVANTARO+", kService},
    {"ToggleReordering", kShell},
    {"UserPageAdvanceMenu", kShell},
    {"UserPageAppSettings", kShell},
    {"UserPageLogout", kService},
    {"UserPageQuilSettings", kShell},
    {"UserPageRegister", kService},
    {"UserPageReviewApp", kShell},
    {"UserPageSignIn", kService},
    {"UserPageWatchlist", kService},
    {"VANTAROX_Code_Share", kShell},
    {"VTRCContextMenu", kShell},
    {"ValidateDebridServiceSettings", kBuiltin},
    {"ValidateMediaServerSettings", kBuiltin},
    {"VideoFiltersReset", kShell},
    {"ViewDetails", kShell},
    {"WebBrowserSharingPage", kShell},
    {"WebTransfer", kShell},
};

// Orders two strings by the sign of its result, as strcmp does, but can run inside a
// static_assert. The two must agree on order, because the rows are checked with this one and
// searched with strcmp.
constexpr int byte_cmp(const char *a, const char *b) {
    // Testing only *a for the end is enough: if b ends first, its NUL differs from the byte in a
    // and the loop stops.
    while (*a && *a == *b) {
        a++;
        b++;
    }
    // The casts make bytes from 0x80 up compare as 128 to 255 rather than as negatives where char
    // is signed. A string that is a prefix of the other meets its NUL here and sorts first.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

constexpr bool strictly_ascending() {
    // Starts at 1 because each row is compared with the one before it; neighbours in order imply
    // that the whole table is in order. An equal pair gives 0 and fails too, so no name can appear
    // twice.
    for (size_t i = 1; i < sizeof kRows / sizeof kRows[0]; i++)
        if (byte_cmp(kRows[i - 1].name, kRows[i].name) >= 0) return false;
    return true;
}

// Adding or removing a row stops the build until this number is changed with it.
static_assert(sizeof kRows / sizeof kRows[0] == 130, "the catalogue has 130 rows");
static_assert(strictly_ascending(), "the lookup needs the rows in strictly ascending byte order");

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declarations in
// inventory.hpp give these two external linkage.
const KnownRow *const kKnownHandlers = kRows;
const int kKnownHandlerCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// Valid indexes run from 0 ("AIChatGPT") to 129 ("WebTransfer"); others, negative ones included,
// give NULL, so a caller can count up until NULL.
const char *known_name(int index) {
    if (index < 0 || index >= kKnownHandlerCount) return nullptr;
    return kKnownHandlers[index].name;
}

// Halves the range lo..hi, both ends included, until the name is hit or the range is empty. With
// 130 rows that takes at most 8 comparisons: "AIChatGPT" is met at the seventh, after rows 64, 31,
// 15, 7, 3 and 1. The match is exact, letter case included.
const char *known_kind(const char *name) {
    if (!name) return nullptr;
    int lo = 0, hi = kKnownHandlerCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(name, kKnownHandlers[mid].name);
        if (c == 0) return kKnownHandlers[mid].kind;
        // Row mid is already ruled out, so both branches step past it; keeping it in the range
        // could loop forever once lo equals hi.
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

}  // namespace vtnh_impl
