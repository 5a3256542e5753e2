// SPDX-License-Identifier: MIT
// template_tree DIR: writes a tree of page templates like an app's, for the
// vtnh inventory ratio (bench/inventory_ratio.py): 50 files of 22 MB in
// nested folders, indented and compact, three of them 3 to 13 MB.
#include <cstdio>
#include <filesystem>
#include <string>

#include "template_gen.hpp"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: template_tree DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    const size_t big[] = {13u << 20, 3u << 20, 3u << 20};
    for (int i = 0; i < 50; i++) {
        size_t size = i < 3 ? big[i] : (64u << 10) + static_cast<size_t>(i) * (2u << 10);
        auto layout = i % 3 == 0 ? bench::Layout::Compact : bench::Layout::Indented;
        fs::path dir =
            root / ("section" + std::to_string(i % 5)) / ("group" + std::to_string(i % 3));
        fs::create_directories(dir);
        std::string text = bench::make_template(size, layout, static_cast<uint64_t>(i) + 1);
        FILE *f = std::fopen((dir / ("page" + std::to_string(i) + ".json")).c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "template_tree: cannot write under %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
