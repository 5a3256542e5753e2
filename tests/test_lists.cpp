// SPDX-License-Identifier: MIT
// Required and missing handler lists: ordering, coverage by the registry and
// rebuilding after scans, resets and registry changes.
#include "support.hpp"

#include <climits>

namespace {

using Names = std::vector<std::string>;

Names required_list() {
    Names r;
    int n = vtnh_required_count();
    for (int i = 0; i < n; i++) r.push_back(str_or(vtnh_required(i)));
    return r;
}

Names missing_list() {
    Names r;
    int n = vtnh_missing_count();
    for (int i = 0; i < n; i++) r.push_back(str_or(vtnh_missing(i)));
    return r;
}

// A template whose handler nodes name the given handlers, in that order.
std::string page(const Names &names) {
    std::string t = R"({"Controls":[)";
    for (size_t i = 0; i < names.size(); i++) {
        if (i) t += ",";
        t += R"({"Type":"NativeHandler","DefaultValue":")" + names[i] + R"("})";
    }
    return t + "]}";
}

int host_handler(const char *, void *) { return 0; }

}  // namespace

TEST_F(Vtnh, ListsAreEmptyBeforeAnyScan) {
    for (bool initialised : {false, true}) {
        SCOPED_TRACE(initialised ? "initialised" : "uninitialised");
        if (initialised) {
            ASSERT_EQ(vtnh_init(), 0);
        }
        EXPECT_EQ(vtnh_required_count(), 0);
        EXPECT_EQ(vtnh_required(0), nullptr);
        EXPECT_EQ(vtnh_missing_count(), 0);
        EXPECT_EQ(vtnh_missing(0), nullptr);
    }
}

TEST_F(Vtnh, RequiredListIsInByteOrder) {
    ASSERT_EQ(vtnh_init(), 0);
    // Duplicates collapse; upper case sorts before lower case; bytes above
    // 0x7f sort after every ASCII byte.
    ASSERT_EQ(vtnh_scan_template(page({"foo", "Zed", "\xc3\xa9tat", "apple", "Foo", "_x", "Apple",
                                       "bar", "0go", "foo", "Zed", "a", "aa", "A b"})
                                     .c_str()),
              14);
    const Names want{"0go", "A b", "Apple", "Foo", "Zed", "_x",
                     "a",   "aa",  "apple", "bar", "foo", "\xc3\xa9tat"};
    EXPECT_EQ(required_list(), want);
    EXPECT_EQ(missing_list(), want);
    EXPECT_EQ(vtnh_required_refs("foo"), 2);
}

TEST_F(Vtnh, MissingListFollowsTheRegistryWithoutANewScan) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(page({"NewServer", "NobodyHere", "NewServer"}).c_str()), 3);
    EXPECT_EQ(vtnh_required_count(), 2);
    EXPECT_EQ(required_list(), (Names{"NewServer", "NobodyHere"}));
    EXPECT_EQ(vtnh_missing_count(), 1);
    EXPECT_EQ(missing_list(), Names{"NobodyHere"});

    // Registry changes show on the next read, with no new scan.
    ASSERT_EQ(vtnh_register("NobodyHere", host_handler, nullptr), 0);
    EXPECT_EQ(missing_list(), Names{});
    EXPECT_EQ(vtnh_missing(0), nullptr);
    ASSERT_EQ(vtnh_unregister("NobodyHere"), 0);
    EXPECT_EQ(missing_list(), Names{"NobodyHere"});
    // A built-in removed is missing like any other, in required-list order.
    ASSERT_EQ(vtnh_unregister("NewServer"), 0);
    EXPECT_EQ(missing_list(), (Names{"NewServer", "NobodyHere"}));
    // A host handler under that name covers it again.
    ASSERT_EQ(vtnh_register("NewServer", host_handler, nullptr), 0);
    EXPECT_EQ(missing_list(), Names{"NobodyHere"});
    EXPECT_EQ(required_list(), (Names{"NewServer", "NobodyHere"}));
}

TEST_F(Vtnh, EveryBuiltInCoversItsName) {
    ASSERT_EQ(vtnh_init(), 0);
    Names builtins;
    for (int i = 0; i < vtnh_count(); i++) builtins.push_back(str_or(vtnh_name(i)));
    ASSERT_EQ(builtins.size(), 9u);
    ASSERT_EQ(vtnh_scan_template(page(builtins).c_str()), 9);
    EXPECT_EQ(vtnh_required_count(), 9);
    EXPECT_EQ(vtnh_missing_count(), 0);
}

// The first scan initialises the library, so the built-ins it names are
// covered from the start, and a registration afterwards keeps the lists.
TEST_F(Vtnh, AScanAsTheFirstCallSeesTheBuiltIns) {
    ASSERT_EQ(vtnh_scan_template(page({"NewServer", "SaveNewServer", "Custom"}).c_str()), 3);
    EXPECT_EQ(required_list(), (Names{"Custom", "NewServer", "SaveNewServer"}));
    EXPECT_EQ(missing_list(), (Names{"Custom"}));
    ASSERT_EQ(vtnh_register("Other", host_handler, nullptr), 0);
    EXPECT_EQ(missing_list(), (Names{"Custom"}));
}

TEST_F(Vtnh, LetterCaseDifferencesDoNotCover) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_register("nobodyhere", host_handler, nullptr), 0);
    ASSERT_EQ(vtnh_register("NOBODYHERE", host_handler, nullptr), 0);
    ASSERT_EQ(vtnh_scan_template(page({"NobodyHere", "newserver", "NewServer"}).c_str()), 3);
    EXPECT_EQ(required_list(), (Names{"NewServer", "NobodyHere", "newserver"}));
    EXPECT_EQ(missing_list(), (Names{"NobodyHere", "newserver"}));
}

TEST_F(Vtnh, ListIndexOutOfRangeGivesNull) {
    ASSERT_EQ(vtnh_scan_template(page({"A", "B"}).c_str()), 2);
    for (int index : {-1, INT_MIN, 2, 3, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(vtnh_required(index), nullptr);
        EXPECT_EQ(vtnh_missing(index), nullptr);
    }
    EXPECT_EQ(vtnh_required(vtnh_required_count()), nullptr);
    EXPECT_EQ(vtnh_missing(vtnh_missing_count()), nullptr);
    EXPECT_STREQ(vtnh_required(1), "B");
    EXPECT_STREQ(vtnh_missing(1), "B");
    EXPECT_STREQ(vtnh_last_error(), "");  // the lists never set an error
}

TEST_F(Vtnh, ListsFollowNewScansAndResets) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(page({"Zeta", "NewServer"}).c_str()), 2);
    EXPECT_EQ(required_list(), (Names{"NewServer", "Zeta"}));
    EXPECT_EQ(missing_list(), Names{"Zeta"});

    // A scan that adds a name changes both lists on the next read.
    ASSERT_EQ(vtnh_scan_template(page({"Alpha", "Zeta"}).c_str()), 2);
    EXPECT_EQ(required_list(), (Names{"Alpha", "NewServer", "Zeta"}));
    EXPECT_EQ(missing_list(), (Names{"Alpha", "Zeta"}));

    // A failed scan changes nothing.
    ASSERT_EQ(vtnh_scan_template("{"), VTNH_ERR_INVALID_ARG);
    EXPECT_EQ(required_list(), (Names{"Alpha", "NewServer", "Zeta"}));

    vtnh_scan_reset();
    EXPECT_EQ(vtnh_required_count(), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    EXPECT_EQ(vtnh_required(0), nullptr);
    EXPECT_EQ(vtnh_missing(0), nullptr);

    ASSERT_EQ(vtnh_scan_template(page({"Beta"}).c_str()), 1);
    EXPECT_EQ(required_list(), Names{"Beta"});
    EXPECT_EQ(missing_list(), Names{"Beta"});

    // Initialisation and shutdown drop built lists with the table.
    ASSERT_EQ(vtnh_init(), 0);
    EXPECT_EQ(vtnh_required_count(), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    ASSERT_EQ(vtnh_scan_template(page({"Gamma"}).c_str()), 1);
    ASSERT_EQ(vtnh_missing_count(), 1);
    vtnh_shutdown();
    EXPECT_EQ(vtnh_required_count(), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
}

// Entries stay valid while the list they came from is not rebuilt: reading
// the other list, or a registry change, leaves the required list alone, and
// the missing list holds its own copies.
TEST_F(Vtnh, ListEntriesStayValidUntilTheirListIsRebuilt) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(page({"Orphan", "NewServer"}).c_str()), 2);
    const char *req = vtnh_required(1);
    ASSERT_STREQ(req, "Orphan");
    const char *miss = vtnh_missing(0);
    ASSERT_STREQ(miss, "Orphan");

    EXPECT_EQ(vtnh_required_count(), 2);
    EXPECT_EQ(vtnh_missing_count(), 1);
    EXPECT_STREQ(vtnh_required(0), "NewServer");
    EXPECT_EQ(vtnh_required_refs("Orphan"), 1);
    EXPECT_STREQ(req, "Orphan");
    EXPECT_STREQ(miss, "Orphan");

    // The missing list is rebuilt; the required list is not.
    ASSERT_EQ(vtnh_register("Orphan", host_handler, nullptr), 0);
    EXPECT_EQ(vtnh_missing_count(), 0);
    EXPECT_STREQ(req, "Orphan");
    EXPECT_EQ(vtnh_required(1), req);

    // A new scan rebuilds the required list but not yet the missing one.
    ASSERT_EQ(vtnh_unregister("Orphan"), 0);
    miss = vtnh_missing(0);
    ASSERT_STREQ(miss, "Orphan");
    ASSERT_EQ(vtnh_scan_template(page({"Another"}).c_str()), 1);
    EXPECT_EQ(required_list(), (Names{"Another", "NewServer", "Orphan"}));
    EXPECT_STREQ(miss, "Orphan");
    EXPECT_EQ(missing_list(), (Names{"Another", "Orphan"}));
}

TEST_F(Vtnh, ListsCanBeReadInsideAHandler) {
    ASSERT_EQ(vtnh_init(), 0);
    ASSERT_EQ(vtnh_scan_template(page({"Reader", "Nobody"}).c_str()), 2);
    static int required_n, missing_n;
    static std::string first_missing;
    int rc = run_handler("Reader", [] {
        required_n = vtnh_required_count();
        missing_n = vtnh_missing_count();
        first_missing = str_or(vtnh_missing(0));
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(required_n, 2);
    EXPECT_EQ(missing_n, 1);  // "Reader" is registered by then
    EXPECT_EQ(first_missing, "Nobody");
}
