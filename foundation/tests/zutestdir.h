// A private temporary directory for one test, also made the process's TMPDIR so that the
// temporary files the code under test creates land in it. Removed with its content.
#pragma once

#include "zutesthelp.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempDirTest : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zutestXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const char* old = std::getenv("TMPDIR");
        hadTmpDir = old != nullptr;
        oldTmpDir = old ? old : "";
        setenv("TMPDIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpDir) {
            setenv("TMPDIR", oldTmpDir.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        CurrentListTest::TearDown();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    static std::string readAll(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeAll(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Files directly in the directory.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::u16string param(ZuError* e, std::uint32_t i) {
        const char16_t* p = e->param(i);
        return p ? std::u16string(p) : std::u16string(u"<none>");
    }
    static std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    std::string dir;
    std::string oldTmpDir;
    bool hadTmpDir = false;
};

// Deterministic bytes for round trips.
inline std::string patternBytes(std::size_t n, unsigned seed = 1) {
    std::string bytes(n, '\0');
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}
