// SPDX-License-Identifier: MIT
// The known-handler catalogue: 130 names with their kinds, in byte order.
#include "support.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks the library's fixed table of handler names against lists written out here, grouped by
// kind. The tests walk the table by index through vtnh_known_name, ask vtnh_known_kind for the
// kind of the name they got, and compare the regrouped rows with kExpected. The lists must stay in
// byte order, because rows are collected in index order and vectors compare element by element.
// The remaining tests cover indices outside the range, near-miss names, and reads before
// vtnh_init, inside a handler and after vtnh_shutdown, where the answers must not change.
const std::map<std::string, std::vector<std::string>> kExpected = {
    // The built-in kind: the built-in handlers' names, in byte order.
    {"builtin",
     [] {
         // The order of the shared array is not relied on: the names are copied and sorted, so
         // this list can be compared with the others' byte order. std::string's less-than compares
         // chars as unsigned bytes, which agrees with strcmp.
         std::vector<std::string> names(std::begin(kBuiltinNames), std::end(kBuiltinNames));
         std::sort(names.begin(), names.end());
         return names;
     }()},
    {"connection",
     {"ActivateAITranscribeConnection",
      "ConnectALLDEBRIDConnection",
      "ConnectJELLYFINConnection",
      "ConnectOneDriveBConnection",
      "ConnectOneDriveConnection",
      "ConnectPremiumizeConnection",
      "ConnectREALDEBRIDConnection",
      "ScanDLNAConnection",
      "ScanVTRCConnection",
      "TestAITranscribeConnection",
      "TestASPNETConnection",
      "TestAria2Connection",
      "TestDropboxConnection",
      "TestDynamicAccesssorConnection",
      "TestEMBYConnection",
      "TestFTPConnection",
      "TestIPTVConnection",
      "TestJackettConnection",
      "TestKeyVaultConnection",
      "TestNFSConnection",
      "TestOneDriveBConnection",
      "TestPODCASTSConnection",
      "TestREALDEBRIDConnection",
      "TestRadarrConnection",
      "TestSFTPConnection",
      "TestSMB2Connection",
      "TestSMBConnection",
      "TestSonarrConnection",
      "TestSynologyConnection",
      "TestVTFSConnection",
      "TestVTMSConnection",
      "TestVTRCConnection",
      "TestWebDAVConnection"}},
    {"service",
     {"AIChatGPT",
      "AddWatchlist",
      "ContextualEnqueue",
      "DeleteNewProfile",
      "DisconnectVTRC",
      "DownloadItem",
      "DownloadURL",
      "EditProfile",
      "ExportJSON",
      "ImportJSON",
      "IndexMediaContentConfig",
      "IndexMediaContentLocal",
      "JackettFind",
      "LoginUser",
      "MediaIndexTracked",
      "NetworkPageBackup",
      "NetworkPageClear",
      "NetworkPageReload",
      "NetworkPageRestore",
      "OpenMagnetURL",
      "OpenURL",
      "PlaybackClearPlaybackHistory",
      "ReloadPeople",
      "ReloadSearch",
      "RemoveAllPassword",
      "RemoveWatchlist",
      "ResourcesFind",
      "ResourcesFindEpisode",
      "ResourcesFindSeason",
      "RuntimeConfigDelete",
      "RuntimeConfigEdit",
      "SaveNewProfile",
      "SearchJackett",
      "SignInYourAccount",
      "SubtitleSearchPanelSearch",
      "TagUnwatched",
      "TagWatched",
      "TheFilesUnifyFindFiles",
      "TheFilesUnifyFindJackett",
      "TheFilesUnifyFindRadarr",
      "TheFilesUnifyFindSonarr",
      "TheFilesUnifyFindVANTARO+",
      "UserPageLogout",
      "UserPageRegister",
      "UserPageSignIn",
      "UserPageWatchlist"}},
    {"shell",
     {"BlurContextMenu_CurrentPlaylistCommand",
      "BlurContextMenu_ShowFiltersCommand",
      "BlurContextMenu_ShowSortsCommand",
      "ColorPicker",
      "DocumentPicker",
      "DynamicAdvanceMenu",
      "FavoritesPage",
      "LauncherLaunchUriAsync",
      "LiveTranscriptActionInitialize",
      "LiveTranslateActionInitialize",
      "LocalDocumentPicker",
      "MediaSessionsContextMenu",
      "NavigateToPage",
      "NetworkIndicator",
      "NetworkPageContextMenu",
      "OtherContextMenu",
      "PageNavigation",
      "PeoplePageContextMenu",
      "PersonPageContextMenu",
      "PlaybackPageQuilSettings",
      "PlaylistsContextMenu",
      "ResourceOptions",
      "SearchPageContextMenu",
      "SerachPage",
      "SettingsContextMenu",
      "ShowPlaybackControlPage",
      "SubtitleActionBrowse",
      "SubtitleDelayAdd",
      "SubtitleDelayMinus",
      "SubtitleDelayReset",
      "SubtitleDisable",
      "ToggleReordering",
      "UserPageAdvanceMenu",
      "UserPageAppSettings",
      "UserPageQuilSettings",
      "UserPageReviewApp",
      "VANTAROX_Code_Share",
      "VTRCContextMenu",
      "VideoFiltersReset",
      "ViewDetails",
      "WebBrowserSharingPage",
      "WebTransfer"}},
};

// Walks the table from index 0 and gives the position of the first equal name, or -1 if there is
// none. It compares without a null check, so it relies on a non-null name at each index below
// vtnh_known_count().
int index_of(const char *name) {
    for (int i = 0; i < vtnh_known_count(); i++)
        if (strcmp(vtnh_known_name(i), name) == 0) return i;
    return -1;
}

}  // namespace

// Valid indices run from 0 to 129. One step outside on either side, and both extremes of int, must
// give NULL instead of reading beyond the table.
TEST_F(Vtnh, CatalogueBoundsAndEnds) {
    // The total is the sum of the four kinds checked in the next test: 9 + 33 + 46 + 42 = 130.
    // Adding a name means changing this number, the last index, the kind's count and its list
    // together.
    EXPECT_EQ(vtnh_known_count(), 130);
    EXPECT_STREQ(vtnh_known_name(0), "AIChatGPT");
    EXPECT_STREQ(vtnh_known_name(129), "WebTransfer");
    EXPECT_EQ(vtnh_known_name(130), nullptr);
    EXPECT_EQ(vtnh_known_name(-1), nullptr);
    // The extremes would expose a range check that first does arithmetic on the index and wraps.
    EXPECT_EQ(vtnh_known_name(INT_MAX), nullptr);
    EXPECT_EQ(vtnh_known_name(INT_MIN), nullptr);
}

// Every row comes out in strictly ascending byte order and is found again by
// the lookup, with exactly the expected names under each kind.
TEST_F(Vtnh, CatalogueRowsAreSortedAndEachIsFound) {
    // Names are gathered per kind in index order. The map sorts its keys, so it does not matter
    // which kind turns up first in the walk.
    std::map<std::string, std::vector<std::string>> by_kind;
    const char *previous = nullptr;
    for (int i = 0; i < vtnh_known_count(); i++) {
        const char *name = vtnh_known_name(i);
        // This must stop the test, because a null name would go on to strcmp and to a std::string
        // below.
        ASSERT_NE(name, nullptr) << i;
        if (previous) {
            // Strictly less than zero rejects a duplicate row as well as a misplaced one, since
            // equal names give 0.
            EXPECT_LT(strcmp(previous, name), 0) << previous << " / " << name;
        }
        // The pointer is kept across the next call of vtnh_known_name, so the test also relies on
        // a returned name staying readable after later lookups.
        previous = name;
        const char *kind = vtnh_known_kind(name);
        // A null kind cannot become a std::string key, so the test ends here instead of indexing
        // the map with it.
        ASSERT_NE(kind, nullptr) << name;
        by_kind[kind].push_back(name);
    }
    // Map equality compares the set of kinds and then each list in order, so a missing, extra or
    // misfiled name fails here.
    EXPECT_EQ(by_kind, kExpected);
    // The sizes are written as plain numbers so that they do not follow kExpected: a name dropped
    // from both the table and the list would still be noticed.
    EXPECT_EQ(by_kind["builtin"].size(), 9u);
    EXPECT_EQ(by_kind["connection"].size(), 33u);
    EXPECT_EQ(by_kind["service"].size(), 46u);
    EXPECT_EQ(by_kind["shell"].size(), 42u);
}

// Fixed pairs that include the first and last rows, names whose odd spelling is part of the key,
// and one that ends in a plus sign.
TEST_F(Vtnh, CatalogueLookupExamples) {
    const struct {
        const char *name;
        const char *kind;
    } cases[] = {
        {"NewServer", "builtin"},
        {"TestSMBConnection", "connection"},
        {"NetworkPageReload", "service"},
        {"NavigateToPage", "shell"},
        {"AIChatGPT", "service"},
        {"WebTransfer", "shell"},
        {"SerachPage", "shell"},
        {"TestDynamicAccesssorConnection", "connection"},
        {"TheFilesUnifyFindVANTARO+", "service"},
        {"ValidateMediaServerSettings", "builtin"},
    };
    // EXPECT_STREQ accepts a null pointer and reports a mismatch, so one unknown name does not
    // keep the rest from being checked.
    for (const auto &c : cases) EXPECT_STREQ(vtnh_known_kind(c.name), c.kind) << c.name;
}

TEST_F(Vtnh, CatalogueOrderIsByteOrder) {
    // Upper-case letters sort before lower-case ones.
    int share = index_of("VANTAROX_Code_Share");
    int vtrc = index_of("VTRCContextMenu");
    // 'A' (0x41) sorts before 'T' (0x54), and both sort before 'a' (0x61), so the rows run
    // VANTAROX, VTRC, Validate. An order that ignores case would put Validate first of the three.
    int validate = index_of("ValidateDebridServiceSettings");
    // Without this a name that is not found, at -1, would make the next expectation ask for index
    // 0.
    ASSERT_GE(share, 0);
    EXPECT_EQ(vtrc, share + 1);
    EXPECT_EQ(validate, vtrc + 1);
    // After the common "TestR" the comparison is 'E' (0x45) against 'a' (0x61).
    EXPECT_LT(index_of("TestREALDEBRIDConnection"), index_of("TestRadarrConnection"));
    EXPECT_LT(index_of("AIChatGPT"), index_of("ActivateAITranscribeConnection"));
}

// A name matches only in full and with the same case. The list holds changed case, added blanks,
// shortened and lengthened names, regular spellings of oddly spelled rows, and texts that sort
// before the first row ("A", "AAAA") or after the last ("zzzz", bytes from 0x7f up).
TEST_F(Vtnh, CatalogueLookupIsExact) {
    for (const char *name :
         {"newserver", "NEWSERVER", "NewServer ", " NewServer", "NewServe", "NewServerX",
          "SearchPage", "TestDynamicAccessorConnection", "", "A", "AAAA", "zzzz", "~", "\x7f",
          "\xc3\xa9", "NotAHandler", "TheFilesUnifyFindVANTARO"}) {
        EXPECT_EQ(vtnh_known_kind(name), nullptr) << name;
    }
    EXPECT_EQ(vtnh_known_kind(nullptr), nullptr);
    // Neighbours of every row are not found by accident.
    for (int i = 0; i < vtnh_known_count(); i++) {
        std::string name = vtnh_known_name(i);
        EXPECT_EQ(vtnh_known_kind((name + "_").c_str()), nullptr) << name;
        // Cutting the last byte catches a comparison that stops at the shorter length. It holds
        // only while no row equals another row less its last character; adding such a pair would
        // fail here although the lookup is right.
        EXPECT_EQ(vtnh_known_kind(name.substr(0, name.size() - 1).c_str()), nullptr) << name;
    }
}

// The catalogue stands apart from the registry and needs no initialisation.
TEST_F(Vtnh, CatalogueIgnoresTheRegistry) {
    EXPECT_STREQ(vtnh_known_kind("NewServer"), "builtin");
    // The lookup above has already answered, and the count is still 0: reading the catalogue did
    // not fill the registry.
    EXPECT_EQ(vtnh_count(), 0);

    ASSERT_EQ(vtnh_init(), 0);
    // The nine built-ins are exactly the "builtin" rows.
    std::vector<std::string> registered;
    for (int i = 0; i < vtnh_count(); i++) {
        EXPECT_STREQ(vtnh_known_kind(vtnh_name(i)), "builtin") << vtnh_name(i);
        registered.push_back(vtnh_name(i));
    }
    // The registry's own order is not assumed, so the names are sorted before the comparison with
    // the sorted list.
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, kExpected.at("builtin"));

    ASSERT_EQ(vtnh_register(
                  "NotInCatalogue", [](const char *, void *) { return 0; }, nullptr),
              0);
    // A registered host handler is callable but does not gain a kind.
    EXPECT_EQ(vtnh_known_kind("NotInCatalogue"), nullptr);
    // The opposite direction: taking a built-in out of the registry leaves its row in place.
    ASSERT_EQ(vtnh_unregister("NewServer"), 0);
    EXPECT_STREQ(vtnh_known_kind("NewServer"), "builtin");
    // Putting a host function under a built-in's name does not change the kind, which belongs to
    // the name and not to the function behind it.
    ASSERT_EQ(vtnh_register(
                  "ResetAppSettings", [](const char *, void *) { return 0; }, nullptr),
              0);
    EXPECT_STREQ(vtnh_known_kind("ResetAppSettings"), "builtin");
    EXPECT_EQ(vtnh_known_count(), 130);

    std::string inside_kind, inside_name;
    int inside_count = 0;
    // The values are copied out of the handler and compared after the run, so what is tested is
    // reading the catalogue while a handler is running.
    ASSERT_EQ(run_handler("H",
                          [&] {
                              inside_count = vtnh_known_count();
                              inside_name = str_or(vtnh_known_name(0));
                              inside_kind = str_or(vtnh_known_kind("TestSMBConnection"));
                              return 0;
                          }),
              0);
    EXPECT_EQ(inside_count, 130);
    EXPECT_EQ(inside_name, "AIChatGPT");
    EXPECT_EQ(inside_kind, "connection");

    // Shutdown releases the library's state, yet both the count and the lookup must go on
    // answering.
    vtnh_shutdown();
    EXPECT_EQ(vtnh_known_count(), 130);
    EXPECT_STREQ(vtnh_known_kind("WebTransfer"), "shell");
}
