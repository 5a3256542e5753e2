// SPDX-License-Identifier: MIT
// The deterministic page templates of the benchmarks.
#include "template_gen.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // Steps the state by a fixed odd constant and mixes a copy of it; the mixed value is not fed
    // back, so the sequence depends on the seed alone.
    uint64_t next() {
        uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // Both ends are included: between(2, 4) adds below(3), which is 0 to 2, to 2. lo must not
    // exceed hi.
    size_t between(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    uint64_t s_;
};

// The handler names that generated nodes refer to, built once on the first call and then shared.
// There are 5 fixed names and 16 * 24 * 8 = 3072 made ones, 3077 in all. The shuffle has its own
// constant seed, so the pool does not depend on the seed of a template.
const std::vector<std::string> &name_pool() {
    static const std::vector<std::string> pool = [] {
        static constexpr std::array<std::string_view, 16> verbs = {
            "Open", "Show",  "Test", "Connect", "Reload", "Save",   "Delete",  "Edit",
            "Sync", "Index", "Find", "Export",  "Import", "Toggle", "Refresh", "Validate"};
        static constexpr std::array<std::string_view, 24> nouns = {
            "Server",  "Profile",  "Playlist", "Subtitle", "Library", "Watchlist",
            "Account", "Device",   "Folder",   "Feed",     "Channel", "Transcode",
            "Backup",  "Artwork",  "Queue",    "Download", "Upload",  "Schedule",
            "Theme",   "Language", "Network",  "Storage",  "Session", "Collection"};
        static constexpr std::array<std::string_view, 8> tails = {
            "", "Connection", "Page", "ContextMenu", "Command", "Panel", "Async", "Settings"};
        std::vector<std::string> names = {"SaveNewServer", "NewServer", "CancelNewServer",
                                          "EnterEditMode", "NetworkPageReload"};
        std::vector<std::string> made;
        for (auto v : verbs)
            for (auto n : nouns)
                for (auto t : tails)
                    made.push_back(std::string(v) + std::string(n) + std::string(t));
        // A fixed shuffle, so that the often used names are spread over the pool.
        Rng rng(0x5eed);
        // Fisher-Yates from the back: slot i swaps with one of 0 to i, itself included, hence
        // below(i + 1).
        for (size_t i = made.size() - 1; i > 0; i--) std::swap(made[i], made[rng.below(i + 1)]);
        // The fixed names go in front after the shuffle and so keep the indexes 0 to 4, inside the
        // often used range of handler_name().
        names.insert(names.end(), made.begin(), made.end());
        return names;
    }();
    return pool;
}

// The first 24 words are plain ASCII, and key_text() draws from those alone; words() draws from
// all 48. Keep non-ASCII words out of the first 24 if keys are to stay ASCII.
constexpr std::array<std::string_view, 48> kWords = {
    "Server",        "name",    "address", "port",     "user",     "password",  "connect",
    "automatically", "library", "folder",  "playback", "quality",  "subtitles", "audio",
    "language",      "default", "show",    "hide",     "advanced", "options",   "network",
    "timeout",       "seconds", "retry",   "download", "location", "cache",     "size",
    "theme",         "accent",  "colour",  "profile",  "Réglages", "Größe",     "café",
    "naïve",         "Über",    "日本語",  "设置",     "Ελληνικά", "media",     "stream",
    "transcode",     "bitrate", "sync",    "backup",   "restore",  "account"};

// JSON string content with its escapes already written, since Writer::str() copies text unchanged.
// The third entry, for instance, puts a backslash, a u and four hex digits into the template, not
// the accented letter itself.
constexpr std::array<std::string_view, 6> kEscapes = {
    "\\\"quoted\\\"", "line\\nbreak", "caf\\u00e9", "C:\\\\Media\\\\Films", "a\\/b", "tab\\there"};

constexpr std::array<std::string_view, 8> kIcons = {
    "ms-appx:///Assets/Icons/server.png", "ms-appx:///Assets/Icons/folder.png",
    "ms-appx:///Assets/Icons/play.png",   "ms-appx:///Assets/Icons/settings.png",
    "ms-appx:///Assets/Icons/user.png",   "ms-appx:///Assets/Icons/refresh.png",
    "ms-appx:///Assets/Icons/delete.png", "ms-appx:///Assets/Icons/share.png"};

// A JSON writer that can take back everything written since a mark, so that
// a template can be filled up to a byte budget without overshooting it.
class Writer {
public:
    Writer(Layout layout, size_t reserve) : indented_(layout == Layout::Indented) {
        out_.reserve(reserve);
    }

    // All that rollback() needs: the text length, the member counts of the open containers and the
    // statistics. Text is only appended after a mark, so its length is enough to restore it.
    struct Mark {
        size_t size;
        std::vector<uint32_t> counts;
        TemplateStats stats;
    };
    Mark mark() const { return Mark{out_.size(), counts_, stats_}; }
    void rollback(const Mark &m) {
        out_.resize(m.size);
        counts_ = m.counts;
        stats_ = m.stats;
        // No mark is taken between a key and its value, so the restored state has no key waiting.
        // A flag left set would make the next element skip its comma.
        pending_key_ = false;
    }

    // Bytes still needed to close every open container.
    size_t closing() const {
        // Compact output needs one bracket for each open container.
        if (!indented_) return counts_.size();
        size_t n = 0;
        // A container at index i that has members closes with a newline, 2 * i spaces and its
        // bracket, 2 * i + 2 bytes; an empty one closes with the bracket alone. Three open
        // containers with members need 2 + 4 + 6 = 12 bytes. This must stay in step with close()
        // and newline().
        for (size_t i = 0; i < counts_.size(); i++) n += counts_[i] ? 2 * i + 2 : 1;
        return n;
    }
    size_t size() const { return out_.size(); }

    void begin_obj() {
        // The separator belongs to the parent, so it has to be written before open() pushes the
        // new container's count.
        value_prefix();
        out_ += '{';
        open();
        stats_.objects++;
    }
    void end_obj() { close('}'); }
    void begin_arr() {
        value_prefix();
        out_ += '[';
        open();
    }
    void end_arr() { close(']'); }
    // Writes the comma and indentation for the whole member, then sets pending_key_ so that the
    // value that follows adds none. k is copied without escaping.
    void key(std::string_view k) {
        separator();
        out_ += '"';
        out_ += k;
        out_ += indented_ ? "\": " : "\":";
        pending_key_ = true;
    }
    // text is JSON string content, escapes already in place.
    void str(std::string_view text) {
        value_prefix();
        out_ += '"';
        out_ += text;
        out_ += '"';
    }
    // Copies a literal as it stands, which lets callers choose number spellings such as 0.5 or
    // 1e2.
    void raw(std::string_view literal) {
        value_prefix();
        out_ += literal;
    }
    void num(long long n) { raw(std::to_string(n)); }
    void boolean(bool b) { raw(b ? "true" : "false"); }

    void count_handler_node() { stats_.handler_nodes++; }
    std::string take() { return std::move(out_); }
    // The byte count is not kept up while writing but read from the buffer here, so this has to
    // run before take() moves the text out.
    TemplateStats stats() const {
        TemplateStats s = stats_;
        s.bytes = out_.size();
        return s;
    }

private:
    void open() {
        counts_.push_back(0);
        // The outermost container counts as depth 1.
        if (counts_.size() > stats_.max_depth) stats_.max_depth = counts_.size();
    }
    void close(char bracket) {
        uint32_t n = counts_.back();
        // Popped before newline() so that the bracket is indented like the line that opened the
        // container.
        counts_.pop_back();
        if (indented_ && n) newline();
        out_ += bracket;
    }
    void newline() {
        out_ += '\n';
        out_.append(2 * counts_.size(), ' ');
    }
    void separator() {
        if (counts_.empty()) return;
        // Tests the old count and then raises it: the first member finds 0 and gets no comma,
        // later ones do.
        if (counts_.back()++) out_ += ',';
        if (indented_) newline();
    }
    void value_prefix() {
        // Counts containers as well as scalars, the root included; keys are not counted.
        stats_.values++;
        if (pending_key_)
            pending_key_ = false;
        else
            separator();
    }

    std::string out_;
    // Members written so far in each open container, outermost first; its size is the current
    // depth.
    std::vector<uint32_t> counts_;
    TemplateStats stats_;
    bool indented_;
    bool pending_key_ = false;
};

// Fills a page with random elements up to a byte budget. All choices come from the one rng_, so
// adding, removing or reordering a draw changes everything generated after it for the same seed.
// page() moves the text out, so a Generator serves for one page.
class Generator {
    // An element is written whole before it is found not to fit and taken
    // back: room for it, so that the text is never copied to a larger buffer.
    static constexpr size_t kSlack = 4u << 20;

public:
    Generator(size_t target, Layout layout, uint64_t seed)
        : w_(layout, target + kSlack), rng_(seed), target_(target) {}

    std::string page(TemplateStats *stats) {
        w_.begin_obj();
        w_.key("Type");
        w_.str("Page");
        w_.key("Key");
        w_.str("page-" + std::to_string(rng_.below(1000)));
        w_.key("Title");
        w_.str(words(2, 4));
        w_.key("Version");
        w_.num(3);
        w_.key("Theme");
        w_.begin_obj();
        w_.key("Accent");
        w_.str("#3A7BD5");
        w_.key("Dense");
        w_.boolean(false);
        w_.end_obj();
        w_.key("Toolbar");
        w_.begin_arr();
        // n is drawn once, in the loop's initialiser, so the limit stays fixed while
        // handler_node() makes draws of its own.
        for (size_t i = 0, n = rng_.between(1, 2); i < n && !full_; i++)
            attempt([&] { handler_node(); });
        w_.end_arr();
        w_.key("Sections");
        w_.begin_arr();
        // Ends through full_ alone: each section that is kept uses up budget, and once nothing
        // fits the misses add up. order also advances after a section is taken back.
        for (int order = 0; !full_; order++) attempt([&] { section(order); });
        w_.end_arr();
        w_.end_obj();
        if (stats) *stats = w_.stats();
        return w_.take();
    }

private:
    // Writes one element; takes it back when it does not fit into the budget
    // together with the brackets still to close, and stops filling after a
    // few such misses (a smaller element may still fit after the first).
    template <typename Fn>
    void attempt(Fn fn) {
        // Attempts nest: section() runs inside one and makes its own for each item. The random
        // generator is not wound back with the text, so the next try draws a different element.
        Writer::Mark m = w_.mark();
        fn();
        // Closing a container moves its bytes from closing() to size() and leaves the sum
        // unchanged, so an item that fits here still fits once its section and the page are
        // closed.
        if (w_.size() + w_.closing() > target_) {
            w_.rollback(m);
            // misses_ is shared by toolbar, sections and items and is never reset, so full_ stays
            // set once the fourth miss has set it.
            full_ = ++misses_ >= 4;
        }
    }

    std::string words(size_t lo, size_t hi) {
        std::string s;
        for (size_t i = 0, n = rng_.between(lo, hi); i < n; i++) {
            if (i) s += ' ';
            s += kWords[rng_.below(kWords.size())];
        }
        return s;
    }
    std::string description() {
        std::string s = words(4, 12);
        if (rng_.chance(6)) {
            s += ' ';
            s += kEscapes[rng_.below(kEscapes.size())];
        }
        return s;
    }
    std::string key_text(const char *prefix) {
        return std::string(prefix) + "." + std::string(kWords[rng_.below(24)]) + "." +
               std::to_string(rng_.below(10000));
    }
    const std::string &handler_name() {
        const auto &pool = name_pool();
        // Half the references go to a few dozen often used names.
        return pool[rng_.chance(50) ? rng_.below(48) : rng_.below(pool.size())];
    }
    void common(const char *type, const char *prefix) {
        w_.key("Type");
        w_.str(type);
        w_.key("Key");
        w_.str(key_text(prefix));
        w_.key("DisplayName");
        w_.str(words(1, 4));
    }

    void handler_node() {
        w_.begin_obj();
        // Templates written by hand now and then spell member names in
        // other letter cases; the scan matches them all the same.
        w_.key(rng_.chance(2) ? "type" : "Type");
        w_.str("NativeHandler");
        w_.key("Key");
        w_.str(key_text("cmd"));
        w_.key("DisplayName");
        w_.str(words(1, 3));
        w_.key(rng_.chance(2) ? "defaultValue" : "DefaultValue");
        w_.str(handler_name());
        if (rng_.chance(50)) {
            w_.key("Icon");
            w_.str(kIcons[rng_.below(kIcons.size())]);
        }
        w_.key("Order");
        w_.num(static_cast<long long>(rng_.below(100)));
        w_.end_obj();
        // Kept in the Writer's statistics so that a rollback also takes back the count.
        w_.count_handler_node();
    }

    // Writes one element other than a bare handler node. r runs from 16 to 99, so each width in
    // the chain below is a share of 100 elements: Button 16 to 25 is 10, the text boxes 26 to 43
    // are 18. Groups recurse at levels 0 to 2; at level 3 their share falls through to Label,
    // which bounds the depth.
    void item(int level) {
        // 16 in 100 elements are handler nodes of their own (any_item).
        size_t r = 16 + rng_.below(84);
        w_.begin_obj();
        if (r < 26) {
            common("Button", "btn");
            w_.key("Icon");
            w_.str(kIcons[rng_.below(kIcons.size())]);
            w_.key("Command");
            // The node becomes the value of the pending Command key.
            handler_node();
        } else if (r < 44) {
            common(rng_.chance(20) ? "PasswordBox" : "TextBox", "field");
            w_.key("Description");
            w_.str(description());
            w_.key("DefaultValue");
            w_.str(rng_.chance(30) ? "" : words(1, 3));
            w_.key("Required");
            w_.boolean(rng_.chance(40));
            w_.key("MaxLength");
            w_.num(static_cast<long long>(rng_.between(16, 2048)));
        } else if (r < 56) {
            common("Toggle", "toggle");
            w_.key("DefaultValue");
            w_.boolean(rng_.chance(50));
            w_.key("Description");
            w_.str(description());
        } else if (r < 66) {
            common("ComboBox", "combo");
            w_.key("DefaultValue");
            // Matches the first option below, which exists because at least two are written.
            w_.str("opt0");
            w_.key("Options");
            w_.begin_arr();
            for (size_t i = 0, n = rng_.between(2, 6); i < n; i++) {
                w_.begin_obj();
                w_.key("Key");
                w_.str("opt" + std::to_string(i));
                w_.key("DisplayName");
                w_.str(words(1, 2));
                w_.end_obj();
            }
            w_.end_arr();
        } else if (r < 72) {
            common("Slider", "slider");
            w_.key("Minimum");
            w_.num(0);
            w_.key("Maximum");
            w_.num(static_cast<long long>(rng_.between(10, 500)));
            w_.key("Step");
            w_.raw(rng_.chance(50) ? "0.5" : "1");
            w_.key("DefaultValue");
            w_.raw(rng_.chance(10) ? "1e2" : std::to_string(rng_.below(100)) + ".25");
        } else if (r < 78) {
            common("Image", "img");
            w_.key("Source");
            w_.str(kIcons[rng_.below(kIcons.size())]);
            w_.key("Width");
            w_.num(64);
            w_.key("Height");
            w_.num(-1);
        } else if (r < 90 && level < 3) {
            common("Group", "group");
            w_.key("Collapsed");
            w_.boolean(rng_.chance(30));
            w_.key("Items");
            w_.begin_arr();
            // Children are written without attempt(), so a group is kept or taken back as a whole
            // together with the top-level item that holds it.
            for (size_t i = 0, n = rng_.between(2, 6); i < n; i++) any_item(level + 1);
            w_.end_arr();
        } else {
            common("Label", "label");
            w_.key("Text");
            w_.str(description());
            w_.key("Visible");
            w_.boolean(true);
        }
        w_.end_obj();
    }

    void any_item(int level) {
        if (rng_.below(100) < 16) {
            handler_node();
            return;
        }
        item(level);
    }

    void section(int order) {
        w_.begin_obj();
        w_.key("Type");
        w_.str("Section");
        w_.key("Key");
        w_.str(key_text("section"));
        w_.key("Header");
        w_.str(words(1, 3));
        w_.key("Order");
        w_.num(order);
        w_.key("Collapsed");
        w_.boolean(rng_.chance(20));
        w_.key("Items");
        w_.begin_arr();
        // When full_ is set midway the loop stops, but the section is still closed properly; the
        // enclosing attempt() then decides whether it stays.
        for (size_t i = 0, n = rng_.between(3, 12); i < n && !full_; i++)
            attempt([&] { any_item(0); });
        w_.end_arr();
        w_.end_obj();
    }

    Writer w_;
    Rng rng_;
    size_t target_;
    bool full_ = false;
    int misses_ = 0;
};

}  // namespace

// Builds the pool if no template has been made yet.
size_t handler_name_pool_size() { return name_pool().size(); }

std::string make_template(size_t target, Layout layout, uint64_t seed, TemplateStats *stats) {
    return Generator(target, layout, seed).page(stats);
}

// Writes count handler nodes with distinct names; 0 gives an empty Items array. ab_compare
// registers names of the same Inventory_ pattern, and its check relies on the match: 1010 handlers
// cover 1000 of 10,000 names and leave 9000 missing.
std::string make_distinct_names_template(size_t count) {
    std::string s = "{\"Type\":\"Page\",\"Items\":[";
    char buf[96];
    for (size_t i = 0; i < count; i++) {
        // The width of 5 is a minimum, so 100000 and above simply get longer and stay distinct.
        // Even a 20-digit index makes 73 characters, which fits buf.
        snprintf(buf, sizeof buf,
                 "%s{\"Type\":\"NativeHandler\",\"DefaultValue\":\"Inventory_%05zu\"}",
                 i ? "," : "", i);
        s += buf;
    }
    s += "]}";
    return s;
}

// Returns a flat object of n members with distinct keys, for n of at least 2; a smaller n still
// gives the two fixed ones. The merge check in ab_compare compares the library's count with n, so
// the keys must not repeat.
std::string make_settings(int n) {
    std::string s = "{\"ID\":\"6f1c2d7e-4b1a-4c3e-9a7d-2f5e8b9c0a1d\",\"RuntimeType\":\"SMB\"";
    char buf[96];
    // Starts at 2 because ID and RuntimeType are members 0 and 1.
    for (int i = 2; i < n; i++) {
        // Cycles through the value types by index: 4 gives the string "value 4", 5 gives 5.5 and 7
        // gives null.
        switch (i % 4) {
            case 0:
                snprintf(buf, sizeof buf, ",\"Setting_%04d\":\"value %d\"", i, i);
                break;
            case 1:
                snprintf(buf, sizeof buf, ",\"Setting_%04d\":%d.5", i, i);
                break;
            case 2:
                snprintf(buf, sizeof buf, ",\"Setting_%04d\":%s", i, i % 8 ? "true" : "false");
                break;
            default:
                snprintf(buf, sizeof buf, ",\"Setting_%04d\":null", i);
                break;
        }
        s += buf;
    }
    s += '}';
    return s;
}

}  // namespace bench
