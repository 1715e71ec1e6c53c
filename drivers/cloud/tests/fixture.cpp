#include "fixture.h"

#include "zuresour.h"
#include "zustate.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace {
void* resources = nullptr;

int loadFromDriverResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

class AttachedProcess : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(zuAttachProcessState(), 0);
        resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromDriverResources);
    }
};

[[maybe_unused]] ::testing::Environment* const attached = ::testing::AddGlobalTestEnvironment(new AttachedProcess);
} // namespace

Bytes hexBytes(const std::string& text) {
    Bytes out;
    int high = -1;
    bool comment = false;
    for (char ch : text) {
        if (comment) {
            comment = ch != '\n';
            continue;
        }
        if (ch == '#') {
            comment = true;
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            continue;
        }
        int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                             : -1;
        EXPECT_GE(digit, 0) << "not a hex digit: " << ch;
        if (digit < 0) {
            return {};
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits";
    return out;
}

std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0) {
            out += ' ';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

Bytes loadFixture(const std::string& name) {
    std::ifstream file(std::string(ZU_CLOUD_FIXTURES) + "/" + name);
    EXPECT_TRUE(file.good()) << "missing fixture " << name;
    std::stringstream text;
    text << file.rdbuf();
    return hexBytes(text.str());
}

std::vector<std::string> fixtureNames(const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(ZU_CLOUD_FIXTURES)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".hex") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ExactCopy::ExactCopy(const Bytes& bytes, std::size_t n)
    : block(new unsigned char[n ? n : 1]), size(static_cast<std::uint32_t>(n)) {
    if (n) {
        std::memcpy(block.get(), bytes.data(), n);
    }
}

ZuError* ListTest::record(int i) {
    if (list.count == 0) {
        return nullptr;
    }
    return list.at(i < 0 ? list.count - 1 : static_cast<std::uint32_t>(i));
}

std::u16string ListTest::textOf(int i) {
    ZuError* r = record(i);
    return r ? std::u16string(r->getText()) : std::u16string(u"<none>");
}

std::string ListTest::stateOf(int i) {
    ZuError* r = record(i);
    if (!r) {
        return "<none>";
    }
    char16_t state[6];
    r->effectiveSqlState(state);
    return std::string(state, state + 5);
}

std::u16string u16(const char* ascii) {
    std::u16string out;
    while (*ascii) {
        out += static_cast<unsigned char>(*ascii++);
    }
    return out;
}
