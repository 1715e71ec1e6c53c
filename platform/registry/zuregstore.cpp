#include "zuregstore.h"

#include "zuascii.h"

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
    return a.size() == n && zuAsciiEqualNoCase(a.data(), b, n);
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

// An empty result means there is no private place for the store. The store may hold
// scrambled passwords, so it never falls back to a directory that other users share.
std::string directory() {
    const char* dir = std::getenv("ZU_REGISTRY_DIR");
    if (dir && *dir) {
        return dir;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) {
        return std::string(config) + "/odbcdrivers/registry";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::string(home) + "/.config/odbcdrivers/registry";
    }
    return std::string();
}

// Owns an open descriptor; closing it also releases a lock taken on it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd >= 0; }
    int get() const { return fd; }
    void swap(Descriptor& other) { std::swap(fd, other.fd); }
    // Closes now and tells whether the close succeeded, for a written file whose last data
    // may only fail to land at close.
    bool close() {
        int held = fd;
        fd = -1;
        return held < 0 || ::close(held) == 0;
    }

private:
    int fd;
};

// A file name that is removed again unless the caller keeps it.
class TemporaryName {
public:
    explicit TemporaryName(std::vector<char> name) : name(std::move(name)) {}
    ~TemporaryName() {
        if (!kept) {
            unlink(name.data());
        }
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const char* get() const { return name.data(); }
    void keep() { kept = true; }

private:
    std::vector<char> name;
    bool kept = false;
};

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

std::string fileOf(const std::string& dir, ZuRegRoot root) {
    return dir + (root == ZuRegRoot::CurrentUser ? "/current-user.ini" : "/local-machine.ini");
}

std::string escape(const std::string& text, bool name) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '=':
            out += name ? "\\e" : "=";
            break;
        case '[':
            out += (name && i == 0) ? "\\[" : "[";
            break;
        case ']':
            out += name ? "\\]" : "]";
            break;
        default:
            out += c;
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

bool writeStore(const std::string& file, const Store& store) {
    std::string content;
    for (const Key& key : store) {
        content += "[" + escape(key.path, false) + "]\n";
        for (const Value& v : key.values) {
            content += escape(v.name, true) + "=" + escape(v.data, false) + "\n";
        }
        content += "\n";
    }
    std::string temp = file + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    Descriptor fd(mkstemp(pattern.data()));
    if (!fd.valid()) {
        return false;
    }
    TemporaryName name(std::move(pattern));
    if (fchmod(fd.get(), 0600) != 0) {
        return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    while (left) {
        ssize_t n = write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (fsync(fd.get()) != 0 || !fd.close() || rename(name.get(), file.c_str()) != 0) {
        return false;
    }
    name.keep();
    return true;
}

// The advisory lock that several processes sharing the store agree on. A reader may find
// the store's directory missing (nothing to read) or not writable (it then locks through a
// read-only descriptor).
bool takeFileLock(const std::string& dir, bool forWriting, Descriptor& lock) {
    std::string lockFile = dir + "/.lock";
    Descriptor fd(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid() && !forWriting && (errno == EACCES || errno == EROFS)) {
        Descriptor readOnly(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
        fd.swap(readOnly);
    }
    if (!fd.valid()) {
        // Without the directory (or a lock file no writer ever made) there is no store.
        return !forWriting && errno == ENOENT;
    }
    while (flock(fd.get(), forWriting ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    lock.swap(fd);
    return true;
}

// Runs work on a root's store under the process lock and the file lock. work returns
// 0 done unchanged, 1 changed (write back), -1 failed.
template <typename Work> bool withStore(ZuRegRoot root, bool forWriting, Work&& work) {
    try {
        std::lock_guard<std::mutex> guard(storeLock);
        std::string dir = directory();
        if (dir.empty()) {
            return false;
        }
        if (forWriting && !makeDirectories(dir)) {
            return false;
        }
        Descriptor lock;
        if (!takeFileLock(dir, forWriting, lock)) {
            return false;
        }
        std::string file = fileOf(dir, root);
        Store store;
        {
            Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (!(fd.valid() ? readStore(fd.get(), store) : errno == ENOENT)) {
                return false;
            }
        }
        int outcome = work(store);
        return outcome >= 0 && (outcome == 0 || writeStore(file, store));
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
    try {
        bool found = false;
        std::string path = normalise(keyPath);
        withStore(root, false, [&](Store& store) {
            found = keyExists(store, path);
            return 0;
        });
        return found;
    } catch (...) {
        return false;
    }
}

char* zuRegGetValue(ZuRegRoot root, const char* keyPath, const char* name) {
    try {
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
    } catch (...) {
        return nullptr;
    }
}

bool zuRegSetValue(ZuRegRoot root, const char* keyPath, const char* name, const char* value) {
    try {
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
    } catch (...) {
        return false;
    }
}

bool zuRegCreateKey(ZuRegRoot root, const char* keyPath) {
    try {
        std::string path = normalise(keyPath);
        return withStore(root, true, [&](Store& store) {
            if (findKey(store, path)) {
                return 0;
            }
            store.push_back(Key{path, {}});
            return 1;
        });
    } catch (...) {
        return false;
    }
}

bool zuRegDeleteValue(ZuRegRoot root, const char* keyPath, const char* name) {
    try {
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
    } catch (...) {
        return false;
    }
}

bool zuRegDeleteTree(ZuRegRoot root, const char* keyPath) {
    try {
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
    } catch (...) {
        return false;
    }
}

bool zuRegEnumSubKeys(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context) {
    try {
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
                std::string child =
                    key.path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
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
    } catch (...) {
        return false;
    }
}

bool zuRegEnumValues(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context) {
    try {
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
    } catch (...) {
        return false;
    }
}

bool zuRegStoreDirectory(char* buffer, std::size_t size) {
    try {
        std::string dir = directory();
        if (dir.empty() || dir.size() + 1 > size) {
            return false;
        }
        std::memcpy(buffer, dir.c_str(), dir.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}
