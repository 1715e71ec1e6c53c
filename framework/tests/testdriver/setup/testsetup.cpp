// The test driver's setup library: the installer entry a driver hands a file data source to.
// It writes what it was given to the file named by ZU_TESTSETUP_LOG (the driver argument,
// then the attributes with '|' for each NUL) and answers as ZU_TESTSETUP_ANSWER says: "0"
// refuses (FALSE), anything else is the connection string it stores through the address the
// attributes name (none stored when the variable is unset).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string narrow(const char16_t* text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(text[i] == 0 ? '|' : text[i] < 128 ? char(text[i]) : '?');
    }
    return out;
}

// The attributes end with two NULs.
std::size_t listLength(const char16_t* list) {
    std::size_t n = 0;
    while (list[n] || list[n + 1]) {
        ++n;
    }
    return n + 2;
}

// The address after "OutStrAddr=0x": one byte in two hexadecimal digits each, lowest first.
void** storeAddress(const std::string& attributes) {
    const std::string key = "OutStrAddr=0x";
    std::size_t at = attributes.find(key);
    if (at == std::string::npos) {
        return nullptr;
    }
    std::string digits = attributes.substr(at + key.size(), 2 * sizeof(void*));
    if (digits.size() != 2 * sizeof(void*)) {
        return nullptr;
    }
    std::uintptr_t address = 0;
    for (std::size_t i = 0; i < sizeof(void*); ++i) {
        std::uintptr_t byte = std::strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16);
        address |= byte << (8 * i);
    }
    return reinterpret_cast<void**>(address);
}

int answer(const std::string& driver, const std::string& attributes, bool wide) {
    if (const char* log = std::getenv("ZU_TESTSETUP_LOG")) {
        std::ofstream(log, std::ios::app) << (wide ? "ConfigDSNW " : "ConfigDSN ") << driver << "\n"
                                          << attributes << "\n";
    }
    const char* reply = std::getenv("ZU_TESTSETUP_ANSWER");
    void** target = storeAddress(attributes);
    if (!reply || !target) {
        return 1;
    }
    if (std::strcmp(reply, "0") == 0) {
        return 0;
    }
    std::size_t n = std::strlen(reply);
    if (wide) {
        auto* text = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
        if (!text) {
            return 0;
        }
        for (std::size_t i = 0; i <= n; ++i) {
            text[i] = char16_t(static_cast<unsigned char>(reply[i]));
        }
        *target = text;
    } else {
        auto* text = static_cast<char*>(std::malloc(n + 1));
        if (!text) {
            return 0;
        }
        std::memcpy(text, reply, n + 1);
        *target = text;
    }
    return 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ConfigDSNW(void*, unsigned short request, const char16_t* driver,
                                                                 const char16_t* attributes) {
    if (request != 1 || !attributes) {
        return 0;
    }
    return answer(narrow(driver, std::char_traits<char16_t>::length(driver)),
                  narrow(attributes, listLength(attributes)), true);
}

extern "C" __attribute__((visibility("default"))) int ConfigDSN(void*, unsigned short request, const char* driver,
                                                                const char* attributes) {
    if (request != 1 || !attributes) {
        return 0;
    }
    std::size_t n = 0;
    while (attributes[n] || attributes[n + 1]) {
        ++n;
    }
    std::string list(attributes, n + 2);
    for (char& c : list) {
        c = c ? c : '|';
    }
    return answer(driver, list, false);
}
