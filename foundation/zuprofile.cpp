#include "zuprofile.h"

#include "zuascii.h"

#include "zuansi.h"
#include "zucharcv.h"
#include "zulock.h"
#include "zuregstore.h"
#include "zustate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unicode/ustring.h>
#include <vector>

ZU_IDENT("zuprofile.cpp", "1.1", "2026-12-27");

// Strings and vectors are used inside this file only; every entry point catches an
// allocation failure, reports it through the out-of-memory handler and answers as for a
// missing value.

namespace {

struct KnownProfile {
    const char* name;
    ZuProfileKind kind;
    int root;
    const char* keyPath;
};

const KnownProfile knownProfiles[] = {
    {"ODBC.INI", ZuProfileKind::Installer, 0, "SOFTWARE\\ODBC\\ODBC.INI\\"},
    {"ODBCINST.INI", ZuProfileKind::Installer, 1, "SOFTWARE\\ODBC\\ODBCINST.INI\\"},
    {"CONTROL.INI", ZuProfileKind::Registry, 0, "Control Panel\\"},
    {"BARTER.INI", ZuProfileKind::Registry, 0, "SOFTWARE\\MELQUIST\\BARTER.INI\\"},
    {"BARTINST.INI", ZuProfileKind::Registry, 1, "SOFTWARE\\MELQUIST\\BARTINST.INI\\"},
    {"VIDOD15.INI", ZuProfileKind::Registry, 0, "SOFTWARE\\MELQUIST\\VIDOD15.INI\\"},
    {"RIZIV.INI", ZuProfileKind::Registry, 0, "SOFTWARE\\MELQUIST\\RIZIV.INI\\"},
    {"MELQUIST.INI", ZuProfileKind::Registry, 1, "SOFTWARE\\MELQUIST\\"},
    {"KORVANE.INI", ZuProfileKind::Registry, 1, "SOFTWARE\\Korvane\\"},
};
const char profileNameList[] = "ODBC.INI ODBCINST.INI CONTROL.INI BARTER.INI BARTINST.INI VIDOD15.INI RIZIV.INI "
                               "MELQUIST.INI KORVANE.INI";

// ---- the installer binding ----

using GetString = int (*)(const char*, const char*, const char*, char*, int, const char*);
using WriteStringW = int (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*);
using WriteString = int (*)(const char*, const char*, const char*, const char*);
using GetConfigMode = int (*)(unsigned short*);
using SetConfigMode = int (*)(unsigned short);

struct Installer {
    bool bound = false;
    void* library = nullptr;
    WriteStringW writeW = nullptr;
    SetConfigMode setMode = nullptr;
    GetConfigMode getMode = nullptr;
    WriteString write = nullptr;
    GetString get = nullptr;
};
// The process's one binding of the installer: the profile readers and writers, the integer
// readers and the scramble-key setting all go through it, so redirecting or releasing it
// reaches every one of them.
Installer installer;
const char* const defaultInstallerName = "libodbcinst.so.2";
const char* installerName = nullptr;

Installer& boundInstaller() {
    ZuLock lock(zuProfileLock());
    if (!installer.bound) {
        installer.bound = true;
        installer.library = dlopen(installerName ? installerName : defaultInstallerName, RTLD_NOW | RTLD_LOCAL);
        if (installer.library) {
            void* l = installer.library;
            installer.writeW = reinterpret_cast<WriteStringW>(dlsym(l, "SQLWritePrivateProfileStringW"));
            installer.setMode = reinterpret_cast<SetConfigMode>(dlsym(l, "SQLSetConfigMode"));
            installer.getMode = reinterpret_cast<GetConfigMode>(dlsym(l, "SQLGetConfigMode"));
            installer.write = reinterpret_cast<WriteString>(dlsym(l, "SQLWritePrivateProfileString"));
            installer.get = reinterpret_cast<GetString>(dlsym(l, "SQLGetPrivateProfileString"));
        }
    }
    return installer;
}

// ---- text helpers ----

std::string utf8Of(const char16_t* text) {
    std::string out;
    if (!text) {
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, reinterpret_cast<const UChar*>(text), -1, &status);
    out.resize(std::size_t(needed));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, nullptr, reinterpret_cast<const UChar*>(text), -1, 0xFFFD, nullptr, &status);
    return out;
}

std::u16string utf16Of(const std::string& text) {
    std::u16string out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
    out.resize(std::size_t(needed));
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), needed, nullptr, text.data(), int32_t(text.size()),
                         0xFFFD, nullptr, &status);
    return out;
}

bool empty(const char* text) { return !text || !*text; }
bool empty(const char16_t* text) { return !text || !*text; }

// Copies a text cut to the buffer; returns its length.
template <typename C> int putText(const std::basic_string<C>& text, C* buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    std::size_t n = text.size() < std::size_t(size - 1) ? text.size() : std::size_t(size - 1);
    // A cut UTF-16 text never ends in half a surrogate pair.
    if constexpr (sizeof(C) == 2) {
        if (n < text.size() && n > 0 && (text[n - 1] & 0xFC00) == 0xD800) {
            --n;
        }
    }
    std::memcpy(buffer, text.data(), n * sizeof(C));
    buffer[n] = 0;
    return int(n);
}

// Places names, each terminated, with one more terminator at the end. When the next name
// would not fit, the list ends with two terminators in the buffer's last two places and the
// result is size - 2.
template <typename C> int putList(const std::vector<std::basic_string<C>>& names, C* buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::size_t used = 0;
    for (const auto& name : names) {
        if (used + name.size() + 2 > std::size_t(size)) {
            std::memcpy(buffer + used, name.data(), (std::size_t(size) - 2 - used) * sizeof(C));
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + used, name.data(), name.size() * sizeof(C));
        used += name.size();
        buffer[used++] = 0;
    }
    buffer[used] = 0;
    return int(used);
}

// ---- plain profile files ----

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) {
        return "";
    }
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && zuAsciiEqualNoCase(a.data(), b.data(), a.size());
}

struct IniFile {
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    std::vector<Section> sections;

    bool load(const std::string& path) {
        std::ifstream in(path);
        if (!in) {
            return false;
        }
        std::string line;
        Section* current = nullptr;
        while (std::getline(in, line)) {
            std::string t = trim(line);
            if (t.empty() || t[0] == ';' || t[0] == '#') {
                continue;
            }
            if (t[0] == '[' && t.back() == ']') {
                sections.push_back(Section{trim(t.substr(1, t.size() - 2)), {}});
                current = &sections.back();
            } else if (current) {
                std::size_t eq = t.find('=');
                if (eq != std::string::npos) {
                    current->entries.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
                }
            }
        }
        return true;
    }
    bool save(const std::string& path) const {
        std::string temp = path + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            if (!out) {
                return false;
            }
            for (const auto& s : sections) {
                out << '[' << s.name << "]\n";
                for (const auto& e : s.entries) {
                    out << e.first << '=' << e.second << '\n';
                }
                out << '\n';
            }
            if (!out.flush()) {
                return false;
            }
        }
        return std::rename(temp.c_str(), path.c_str()) == 0;
    }
    Section* find(const std::string& name) {
        for (auto& s : sections) {
            if (sameNoCase(s.name, name)) {
                return &s;
            }
        }
        return nullptr;
    }
};

// ---- the registry side ----

ZuRegRoot rootOf(int root) { return root ? ZuRegRoot::LocalMachine : ZuRegRoot::CurrentUser; }

std::vector<std::string> registryNames(int root, const std::string& keyPath, bool subKeys) {
    std::vector<std::string> names;
    auto sink = [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
        return true;
    };
    if (subKeys) {
        zuRegEnumSubKeys(rootOf(root), keyPath.c_str(), sink, &names);
    } else {
        zuRegEnumValues(rootOf(root), keyPath.c_str(), sink, &names);
    }
    return names;
}

// One read of a registry-mapped or file profile, in UTF-8: either a value or a list.
struct ReadResult {
    bool isList = false;
    std::string value;
    std::vector<std::string> names;
};

ReadResult readStore(ZuProfileKind kind, int root, const std::string& keyPath, const std::string& file,
                     const char* section, const char* key, const char* defaultValue) {
    ReadResult r;
    std::string fallback = defaultValue ? defaultValue : "";
    if (kind == ZuProfileKind::File) {
        IniFile ini;
        ini.load(file);
        if (empty(section)) {
            for (const auto& s : ini.sections) {
                r.names.push_back(s.name);
            }
        } else if (IniFile::Section* s = ini.find(section)) {
            if (empty(key)) {
                for (const auto& e : s->entries) {
                    r.names.push_back(e.first);
                }
            } else {
                for (const auto& e : s->entries) {
                    if (sameNoCase(e.first, key)) {
                        r.value = e.second;
                        return r;
                    }
                }
            }
        }
        if (!empty(section) && !empty(key)) {
            r.value = fallback;
            return r;
        }
        r.isList = !r.names.empty();
        if (!r.isList) {
            r.value = fallback;
        }
        return r;
    }
    if (empty(section)) {
        r.names = registryNames(root, keyPath, true);
        r.isList = !r.names.empty();
        if (!r.isList) {
            r.value = fallback;
        }
        return r;
    }
    std::string full = keyPath + section;
    if (empty(key)) {
        r.names = registryNames(root, full, false);
        r.isList = !r.names.empty();
        if (!r.isList) {
            r.value = fallback;
        }
        return r;
    }
    // Values of any length are read whole.
    char* value = zuRegGetValue(rootOf(root), full.c_str(), key);
    r.value = value ? value : fallback;
    std::free(value);
    return r;
}

bool unsafeForProfile(const char* section, const char* key, const char* value) {
    auto hasLineBreak = [](const char* t) { return t && (std::strchr(t, '\n') || std::strchr(t, '\r')); };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        return true;
    }
    if (section && std::strchr(section, ']')) {
        return true;
    }
    return key && (std::strchr(key, '=') || key[0] == '[');
}

std::string baseName(const std::string& name) {
    std::size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// True for the driver profile of the installer ("ODBCINST.INI", or a start of it past
// "ODBC.INI"'s own letters).
bool isDriverProfile(const char* profileName) {
    int root = 0;
    char keyPath[64];
    return resolveProfileLocation(&root, keyPath, sizeof keyPath, profileName, false) == ZuProfileKind::Installer &&
           root == 1;
}

} // namespace

ZuProfileKind resolveProfileLocation(int* root, char* keyPath, std::size_t keyPathSize, const char* profileName,
                                     bool allowRegistryNames) {
    if (keyPath && keyPathSize) {
        keyPath[0] = 0;
    }
    if (empty(profileName)) {
        return ZuProfileKind::File;
    }
    std::string name(profileName);
    std::string base = baseName(name);
    if (!base.empty()) {
        const char* hit = std::strstr(profileNameList, base.c_str());
        if (hit) {
            std::size_t at = std::size_t(hit - profileNameList);
            std::size_t start = 0;
            for (const KnownProfile& known : knownProfiles) {
                if (start == at) {
                    if (root) {
                        *root = known.root;
                    }
                    if (keyPath && keyPathSize > std::strlen(known.keyPath)) {
                        std::strcpy(keyPath, known.keyPath);
                    }
                    return known.kind;
                }
                start += std::strlen(known.name) + 1;
            }
        }
    }
    if (!allowRegistryNames) {
        return ZuProfileKind::File;
    }
    std::size_t slash = name.find('\\');
    if (slash == std::string::npos) {
        return ZuProfileKind::File;
    }
    int which;
    if (name.compare(0, 18, "HKEY_LOCAL_MACHINE") == 0) {
        which = 1;
    } else if (name.compare(0, 17, "HKEY_CURRENT_USER") == 0) {
        which = 0;
    } else {
        return ZuProfileKind::File;
    }
    std::string path = name.substr(slash + 1);
    if (!keyPath || keyPathSize <= path.size()) {
        return ZuProfileKind::File;
    }
    std::strcpy(keyPath, path.c_str());
    if (root) {
        *root = which;
    }
    return ZuProfileKind::Registry;
}

ZuProfileKind resolveProfileLocationW(int* root, char* keyPath, std::size_t keyPathSize, const char16_t* profileName,
                                      bool allowRegistryNames) {
    try {
        std::string name = utf8Of(profileName);
        return resolveProfileLocation(root, keyPath, keyPathSize, profileName ? name.c_str() : nullptr,
                                      allowRegistryNames);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return ZuProfileKind::File;
    }
}

int getProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                     const char* profileName, bool allowRegistryNames) {
    try {
        int root = 0;
        char keyPath[1024];
        ZuProfileKind kind = resolveProfileLocation(&root, keyPath, sizeof keyPath, profileName, allowRegistryNames);
        if (kind == ZuProfileKind::Installer) {
            Installer& inst = boundInstaller();
            if (inst.get) {
                // The installer keeps the paths it works out in buffers of its own: one call at
                // a time, as its writers are.
                ZuLock lock(zuProfileLock());
                return inst.get(empty(section) ? nullptr : section, empty(key) ? nullptr : key,
                                defaultValue ? defaultValue : "", buffer, size,
                                isDriverProfile(profileName) ? "ODBCINST.INI" : "ODBC.INI");
            }
            kind = ZuProfileKind::Registry;
        }
        ReadResult r = readStore(kind, root, keyPath, profileName ? profileName : "", section, key, defaultValue);
        return r.isList ? putList(r.names, buffer, size) : putText(r.value, buffer, size);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return putText(std::string(), buffer, size);
    }
}

int getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue, char16_t* buffer,
                      int size, const char16_t* profileName, bool allowRegistryNames) {
    try {
        int root = 0;
        char keyPath[1024];
        ZuProfileKind kind = resolveProfileLocationW(&root, keyPath, sizeof keyPath, profileName, allowRegistryNames);
        std::string name = utf8Of(profileName);
        std::string s = utf8Of(section), k = utf8Of(key), d = utf8Of(defaultValue);
        if (kind == ZuProfileKind::Installer) {
            Installer& inst = boundInstaller();
            if (inst.get) {
                // The installer's wide entry widens each byte of the file on its own, so a
                // non-ASCII value came back as units like 0xFFC3; its 8-bit entry hands back
                // the file's UTF-8, decoded here as the writers encode it. Three bytes a unit
                // are room enough for every unit the caller can take.
                std::string bytes(std::size_t(size > 0 ? size : 1) * 3 + 4, '\0');
                ZuLock lock(zuProfileLock());
                int n = inst.get(empty(section) ? nullptr : s.c_str(), empty(key) ? nullptr : k.c_str(), d.c_str(),
                                 bytes.data(), int(bytes.size()),
                                 isDriverProfile(name.c_str()) ? "ODBCINST.INI" : "ODBC.INI");
                bytes.resize(n > 0 ? std::size_t(n) : 0);
                if (empty(section) || empty(key)) {
                    std::vector<std::u16string> names;
                    for (std::size_t at = 0; at < bytes.size();) {
                        std::size_t end = bytes.find('\0', at);
                        if (end == std::string::npos) {
                            end = bytes.size();
                        }
                        if (end > at) {
                            names.push_back(utf16Of(bytes.substr(at, end - at)));
                        }
                        at = end + 1;
                    }
                    return putList(names, buffer, size);
                }
                return putText(utf16Of(bytes), buffer, size);
            }
            kind = ZuProfileKind::Registry;
        }
        ReadResult r =
            readStore(kind, root, keyPath, name, section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, d.c_str());
        if (r.isList) {
            std::vector<std::u16string> names;
            for (const auto& n : r.names) {
                names.push_back(utf16Of(n));
            }
            return putList(names, buffer, size);
        }
        return putText(utf16Of(r.value), buffer, size);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return putText(std::u16string(), buffer, size);
    }
}

namespace {

// Writes to the installer's profile. For a data source the installer is switched to user
// data sources and then to system ones to find where the data source lives; the profile lock
// is held across the switch, so a concurrent write cannot land under the wrong mode.
int writeInstaller(Installer& inst, bool instIni, const std::string& section, const char* key, const char* value) {
    ZuLock lock(zuProfileLock());
    if (!instIni && inst.setMode && inst.getMode) {
        unsigned short remembered = 0;
        inst.getMode(&remembered);
        char driver[261] = "";
        bool found = false;
        for (unsigned short mode : {1, 2}) {
            inst.setMode(mode);
            driver[0] = 0;
            if (inst.get) {
                inst.get(section.c_str(), "Driver", "", driver, sizeof driver, "ODBC.INI");
            }
            if (driver[0]) {
                found = true;
                break;
            }
        }
        if (!found) {
            inst.setMode(remembered);
        }
        int ok = inst.write(section.c_str(), key, value, "ODBC.INI");
        if (found) {
            inst.setMode(remembered);
        }
        return ok ? 0 : 1;
    }
    return inst.write(section.c_str(), key, value, instIni ? "ODBCINST.INI" : "ODBC.INI") ? 0 : 1;
}

int writeStore(ZuProfileKind kind, int root, const std::string& keyPath, const std::string& file, const char* section,
               const char* key, const char* value) {
    if (kind == ZuProfileKind::File) {
        IniFile ini;
        ini.load(file);
        if (empty(section)) {
            return 1;
        }
        IniFile::Section* s = ini.find(section);
        if (empty(key)) {
            if (s) {
                ini.sections.erase(ini.sections.begin() + (s - ini.sections.data()));
            }
            return ini.save(file) ? 0 : 1;
        }
        if (!s) {
            if (empty(value)) {
                return 0;
            }
            ini.sections.push_back(IniFile::Section{section, {}});
            s = &ini.sections.back();
        }
        for (std::size_t i = 0; i < s->entries.size(); ++i) {
            if (sameNoCase(s->entries[i].first, key)) {
                if (empty(value)) {
                    s->entries.erase(s->entries.begin() + std::ptrdiff_t(i));
                } else {
                    s->entries[i].second = value;
                }
                return ini.save(file) ? 0 : 1;
            }
        }
        if (!empty(value)) {
            s->entries.emplace_back(key, value);
        }
        return ini.save(file) ? 0 : 1;
    }
    if (empty(section)) {
        return 1;
    }
    std::string full = keyPath + section;
    if (empty(key)) {
        zuRegDeleteTree(rootOf(root), full.c_str());
        return 0;
    }
    if (empty(value)) {
        zuRegDeleteValue(rootOf(root), full.c_str(), key);
        return 0;
    }
    return zuRegSetValue(rootOf(root), full.c_str(), key, value) ? 0 : 1;
}

} // namespace

int writeProfileString(const char* section, const char* key, const char* value, const char* profileName,
                       bool allowRegistryNames) {
    try {
        if (unsafeForProfile(section, key, value)) {
            return 1;
        }
        int root = 0;
        char keyPath[1024];
        ZuProfileKind kind = resolveProfileLocation(&root, keyPath, sizeof keyPath, profileName, allowRegistryNames);
        if (kind == ZuProfileKind::Installer) {
            Installer& inst = boundInstaller();
            if (inst.write) {
                return writeInstaller(inst, isDriverProfile(profileName), section ? section : "",
                                      empty(key) ? nullptr : key, empty(value) ? nullptr : value);
            }
            kind = ZuProfileKind::Registry;
        }
        return writeStore(kind, root, keyPath, profileName ? profileName : "", section, key, value);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return 1;
    }
}

int writeProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* profileName, bool allowRegistryNames) {
    try {
        std::string s = utf8Of(section), k = utf8Of(key), v = utf8Of(value), p = utf8Of(profileName);
        return writeProfileString(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                                  profileName ? p.c_str() : nullptr, allowRegistryNames);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return 1;
    }
}

void deleteRegistryTree(int root, const char* keyPath, const char* subKey) {
    try {
        std::string full = std::string(keyPath ? keyPath : "");
        if (!full.empty() && full.back() != '\\') {
            full += '\\';
        }
        full += subKey ? subKey : "";
        zuRegDeleteTree(rootOf(root), full.c_str());
    } catch (const std::bad_alloc&) {
        allocationFailed();
    }
}

void bindOdbcInstaller() { boundInstaller(); }

void unbindOdbcInstaller() {
    ZuLock lock(zuProfileLock());
    if (installer.library) {
        dlclose(installer.library);
    }
    installer = Installer{};
}

void setOdbcInstallerLibraryName(const char* name) {
    unbindOdbcInstaller();
    installerName = name;
}

namespace {
// Through the installer only, never its registry fallback: the default when it is not there.
int readInstallerText(const char* file, const char* section, const char* key, const char* defaultValue, char* buffer,
                      int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    if (GetString get = boundInstaller().get) {
        ZuLock lock(zuProfileLock());
        return get(section, key, defaultValue ? defaultValue : "", buffer, size, file);
    }
    return putText(std::string(defaultValue ? defaultValue : ""), buffer, size);
}

int readInteger(const char* file, const char* section, const char* key, int defaultValue) {
    char buffer[100] = "&";
    try {
        readInstallerText(file, section, key, "&", buffer, sizeof buffer);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return defaultValue;
    }
    if (buffer[0] == '&') {
        return defaultValue;
    }
    const char* p = buffer;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 2147483648LL) {
            value = 2147483648LL; // saturate instead of wrapping
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > 2147483647LL) {
        value = 2147483647LL;
    }
    return int(value);
}
} // namespace

int getOdbcIniInteger(const char* section, const char* key, int defaultValue) {
    return readInteger("ODBC.INI", section, key, defaultValue);
}

int getOdbcInstIniInteger(const char* section, const char* key, int defaultValue) {
    return readInteger("ODBCINST.INI", section, key, defaultValue);
}

int getOdbcInstIniText(const char* section, const char* key, const char* defaultValue, char* buffer, int size) {
    try {
        return readInstallerText("ODBCINST.INI", section, key, defaultValue, buffer, size);
    } catch (const std::bad_alloc&) {
        allocationFailed();
        return putText(std::string(), buffer, size);
    }
}

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool startsWithNoCase(const char16_t* text, std::size_t n, const char* prefix) {
    return zuAsciiStartsWithNoCase(text, n, prefix);
}

// Reads "<blanks>=<blanks>[-]digits"; false when there is no '='.
bool readNumber(const char16_t* p, const char16_t* end, std::int32_t* value) {
    while (p < end && blank(*p)) {
        ++p;
    }
    if (p >= end || *p != u'=') {
        return false;
    }
    ++p;
    while (p < end && blank(*p)) {
        ++p;
    }
    bool negative = p < end && *p == u'-';
    if (negative) {
        ++p;
    }
    long long v = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p++ - u'0');
        if (v > 2147483647LL) {
            v = 2147483647LL;
        }
    }
    *value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

bool usable(int value) { return value != ZuProfileAbsent && value != -1; }

// IANAAppCodePage, then AppCodePage, of one profile section.
std::uint32_t codePageOfSection(const char* section, bool driverProfile) {
    auto read = driverProfile ? &getOdbcInstIniInteger : &getOdbcIniInteger;
    int iana = read(section, "IANAAppCodePage", ZuProfileAbsent);
    if (usable(iana)) {
        return static_cast<std::uint32_t>(iana);
    }
    int app = read(section, "AppCodePage", ZuProfileAbsent);
    if (usable(app)) {
        std::uint32_t mapped = codePageFromAppCodePage(app);
        if (mapped != zucp::NoCodePage) {
            return mapped;
        }
    }
    return zucp::NoCodePage;
}

} // namespace

std::uint32_t parseAppCodePageAttribute(const char16_t* text, std::size_t length, char16_t** dataSourceName) {
    if (!text) {
        return zucp::NoCodePage;
    }
    if (length == std::size_t(-1)) {
        length = strLenW(text);
    }
    const char16_t* end = text + length;
    std::uint32_t kept = zucp::NoCodePage;
    const char16_t* p = text;
    while (p < end) {
        const char16_t* stop = p;
        while (stop < end && *stop != u';') {
            ++stop;
        }
        const char16_t* a = p;
        while (a < stop && blank(*a)) {
            ++a;
        }
        std::size_t n = std::size_t(stop - a);
        std::int32_t value = 0;
        if (startsWithNoCase(a, n, "IANAAppCodePage") || startsWithNoCase(a, n, "IACP")) {
            std::size_t skip = startsWithNoCase(a, n, "IANAAppCodePage") ? 15 : 4;
            if (readNumber(a + skip, stop, &value)) {
                return static_cast<std::uint32_t>(value);
            }
            kept = zucp::NoCodePage;
        } else if (startsWithNoCase(a, n, "AppCodePage") || startsWithNoCase(a, n, "ACP")) {
            std::size_t skip = startsWithNoCase(a, n, "AppCodePage") ? 11 : 3;
            kept = readNumber(a + skip, stop, &value) ? codePageFromAppCodePage(value) : zucp::NoCodePage;
        } else if (dataSourceName && !*dataSourceName && startsWithNoCase(a, n, "DSN")) {
            const char16_t* v = a + 3;
            while (v < stop && blank(*v)) {
                ++v;
            }
            if (v < stop && *v == u'=') {
                ++v;
                while (v < stop && blank(*v)) {
                    ++v;
                }
                std::size_t units = std::size_t(stop - v);
                auto* copy = static_cast<char16_t*>(zuMalloc((units + 1) * sizeof(char16_t)));
                if (copy) {
                    copyBytes(copy, v, units * sizeof(char16_t));
                    copy[units] = 0;
                    *dataSourceName = copy;
                }
            }
        }
        p = stop < end ? stop + 1 : end;
    }
    return kept;
}

std::uint32_t resolveAppCodePage(const char16_t* text, std::size_t length, char16_t** dataSourceName) {
    std::uint32_t fromString = parseAppCodePageAttribute(text, length, dataSourceName);
    if (fromString != zucp::NoCodePage) {
        return fromString;
    }
    if (dataSourceName && *dataSourceName) {
        std::size_t units = strLenW(*dataSourceName);
        std::size_t size = units * 4 + 1;
        auto* narrow = static_cast<char*>(zuMalloc(size));
        if (narrow) {
            UErrorCode status = U_ZERO_ERROR;
            u_strToUTF8WithSub(narrow, static_cast<int32_t>(size), nullptr,
                               reinterpret_cast<const UChar*>(*dataSourceName), static_cast<int32_t>(units), 0xFFFD,
                               nullptr, &status);
            std::uint32_t result = appCodePageFromIni(U_SUCCESS(status) ? narrow : nullptr);
            zuFree(narrow);
            return result;
        }
    }
    return appCodePageFromIni(nullptr);
}

std::uint32_t appCodePageFromIni(const char* dataSourceName) {
    std::uint32_t found = zucp::NoCodePage;
    if (dataSourceName && *dataSourceName) {
        found = codePageOfSection(dataSourceName, false);
    }
    if (found == zucp::NoCodePage) {
        found = codePageOfSection("ODBC", false);
    }
    if (found == zucp::NoCodePage) {
        found = codePageOfSection("ODBC", true);
    }
    if (found == zucp::NoCodePage) {
        found = codePageFromWindows(zuAnsiCodePage());
    }
    if (found == zucp::NoCodePage) {
        found = codePageFromWindows(1252);
    }
    return found;
}
