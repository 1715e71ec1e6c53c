#include "zuregstore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::mutex storeLock;

struct Value {
    std::string name;
    std::string data;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

using Store = std::vector<Key>;

bool sameName(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !((x ^ y) == 0x20 && ((x | 0x20) >= 'a' && (x | 0x20) <= 'z'))) {
            return false;
        }
    }
    return true;
}

// Paths are kept without a trailing backslash; callers' paths may end in one.
std::string normalise(const char* keyPath) {
    std::string path(keyPath ? keyPath : "");
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

bool isBelow(const std::string& path, const std::string& key) {
    if (key.empty()) {
        return !path.empty();
    }
    return path.size() > key.size() && path[key.size()] == '\\' && sameName(path.substr(0, key.size()), key.c_str());
}

std::string directory() {
    const char* dir = std::getenv("ZU_REGISTRY_DIR");
    if (dir && *dir) {
        return dir;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/odbcdrivers/registry";
}

bool makeDirectories(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

std::string fileOf(ZuRegRoot root) {
    return directory() + (root == ZuRegRoot::CurrentUser ? "/current-user.ini" : "/local-machine.ini");
}

std::string escape(const std::string& text, bool name) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=': out += name ? "\\e" : "="; break;
        case '[': out += (name && i == 0) ? "\\[" : "["; break;
        case ']': out += name ? "\\]" : "]"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'e' ? '=' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads the whole store of a root; a missing file is an empty store.
bool readStore(int fd, Store& store) {
    std::string content;
    char buffer[65536];
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return false;
    }
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, std::size_t(n));
    }
    Key* current = nullptr;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[' && line.back() == ']') {
            store.push_back(Key{unescape(line.substr(1, line.size() - 2)), {}});
            current = &store.back();
            continue;
        }
        // The first '=' not escaped ends the name.
        std::size_t eq = std::string::npos;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        if (current && eq != std::string::npos) {
            current->values.push_back(Value{unescape(line.substr(0, eq)), unescape(line.substr(eq + 1))});
        }
    }
    return true;
}

bool writeStore(ZuRegRoot root, const Store& store) {
    std::string content;
    for (const Key& key : store) {
        content += "[" + escape(key.path, false) + "]\n";
        for (const Value& v : key.values) {
            content += escape(v.name, true) + "=" + escape(v.data, false) + "\n";
        }
        content += "\n";
    }
    std::string file = fileOf(root);
    std::string temp = file + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    fchmod(fd, 0600);
    const char* p = content.data();
    std::size_t left = content.size();
    while (left) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            unlink(name.data());
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(name.data(), file.c_str()) != 0) {
        unlink(name.data());
        return false;
    }
    return true;
}

// Runs work on a root's store under the process lock and the file lock. work returns
// 0 done unchanged, 1 changed (write back), -1 failed.
template <typename Work> bool withStore(ZuRegRoot root, bool forWriting, Work&& work) {
    try {
        std::lock_guard<std::mutex> guard(storeLock);
        std::string dir = directory();
        if (forWriting && !makeDirectories(dir)) {
            return false;
        }
        std::string lockFile = dir + "/.lock";
        int lockFd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0 && forWriting) {
            return false;
        }
        if (lockFd >= 0) {
            flock(lockFd, forWriting ? LOCK_EX : LOCK_SH);
        }
        Store store;
        int fd = open(fileOf(root).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = fd < 0 ? errno == ENOENT : readStore(fd, store);
        if (fd >= 0) {
            close(fd);
        }
        if (ok) {
            int outcome = work(store);
            ok = outcome >= 0 && (outcome == 0 || writeStore(root, store));
        }
        if (lockFd >= 0) {
            flock(lockFd, LOCK_UN);
            close(lockFd);
        }
        return ok;
    } catch (...) {
        return false;
    }
}

Key* findKey(Store& store, const std::string& path) {
    for (Key& key : store) {
        if (sameName(key.path, path.c_str())) {
            return &key;
        }
    }
    return nullptr;
}

bool keyExists(Store& store, const std::string& path) {
    if (findKey(store, path)) {
        return true;
    }
    for (const Key& key : store) {
        if (isBelow(key.path, path)) {
            return true;
        }
    }
    return false;
}

bool validName(const char* text) { return text != nullptr; }

} // namespace

bool zuRegKeyExists(ZuRegRoot root, const char* keyPath) {
    bool found = false;
    std::string path = normalise(keyPath);
    withStore(root, false, [&](Store& store) {
        found = keyExists(store, path);
        return 0;
    });
    return found;
}

char* zuRegGetValue(ZuRegRoot root, const char* keyPath, const char* name) {
    if (!validName(name)) {
        return nullptr;
    }
    char* result = nullptr;
    std::string path = normalise(keyPath);
    withStore(root, false, [&](Store& store) {
        if (Key* key = findKey(store, path)) {
            for (const Value& v : key->values) {
                if (sameName(v.name, name)) {
                    result = static_cast<char*>(std::malloc(v.data.size() + 1));
                    if (result) {
                        std::memcpy(result, v.data.c_str(), v.data.size() + 1);
                    }
                    break;
                }
            }
        }
        return 0;
    });
    return result;
}

bool zuRegSetValue(ZuRegRoot root, const char* keyPath, const char* name, const char* value) {
    if (!validName(name) || !value) {
        return false;
    }
    std::string path = normalise(keyPath);
    return withStore(root, true, [&](Store& store) {
        Key* key = findKey(store, path);
        if (!key) {
            store.push_back(Key{path, {}});
            key = &store.back();
        }
        for (Value& v : key->values) {
            if (sameName(v.name, name)) {
                v.data = value;
                return 1;
            }
        }
        key->values.push_back(Value{name, value});
        return 1;
    });
}

bool zuRegCreateKey(ZuRegRoot root, const char* keyPath) {
    std::string path = normalise(keyPath);
    return withStore(root, true, [&](Store& store) {
        if (findKey(store, path)) {
            return 0;
        }
        store.push_back(Key{path, {}});
        return 1;
    });
}

bool zuRegDeleteValue(ZuRegRoot root, const char* keyPath, const char* name) {
    if (!validName(name)) {
        return false;
    }
    std::string path = normalise(keyPath);
    bool found = false;
    bool ok = withStore(root, true, [&](Store& store) {
        Key* key = findKey(store, path);
        if (!key) {
            return 0;
        }
        for (std::size_t i = 0; i < key->values.size(); ++i) {
            if (sameName(key->values[i].name, name)) {
                key->values.erase(key->values.begin() + std::ptrdiff_t(i));
                found = true;
                return 1;
            }
        }
        return 0;
    });
    return ok && found;
}

bool zuRegDeleteTree(ZuRegRoot root, const char* keyPath) {
    std::string path = normalise(keyPath);
    if (path.empty()) {
        return false; // never the whole root
    }
    bool found = false;
    bool ok = withStore(root, true, [&](Store& store) {
        Store kept;
        for (Key& key : store) {
            if (sameName(key.path, path.c_str()) || isBelow(key.path, path)) {
                found = true;
            } else {
                kept.push_back(std::move(key));
            }
        }
        store.swap(kept);
        return found ? 1 : 0;
    });
    return ok && found;
}

bool zuRegEnumSubKeys(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context) {
    std::string path = normalise(keyPath);
    std::vector<std::string> names;
    bool exists = false;
    bool ok = withStore(root, false, [&](Store& store) {
        exists = keyExists(store, path);
        for (const Key& key : store) {
            if (!isBelow(key.path, path)) {
                continue;
            }
            std::size_t from = path.empty() ? 0 : path.size() + 1;
            std::size_t slash = key.path.find('\\', from);
            std::string child = key.path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            bool seen = false;
            for (const auto& n : names) {
                seen = seen || sameName(n, child.c_str());
            }
            if (!seen) {
                names.push_back(child);
            }
        }
        return 0;
    });
    if (!ok || !exists) {
        return false;
    }
    for (const auto& n : names) {
        if (!sink(n.c_str(), context)) {
            break;
        }
    }
    return true;
}

bool zuRegEnumValues(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context) {
    std::string path = normalise(keyPath);
    std::vector<std::string> names;
    bool exists = false;
    bool ok = withStore(root, false, [&](Store& store) {
        exists = keyExists(store, path);
        if (Key* key = findKey(store, path)) {
            for (const Value& v : key->values) {
                names.push_back(v.name);
            }
        }
        return 0;
    });
    if (!ok || !exists) {
        return false;
    }
    for (const auto& n : names) {
        if (!sink(n.c_str(), context)) {
            break;
        }
    }
    return true;
}

bool zuRegStoreDirectory(char* buffer, std::size_t size) {
    try {
        std::string dir = directory();
        if (dir.size() + 1 > size) {
            return false;
        }
        std::memcpy(buffer, dir.c_str(), dir.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}
