#include "zucallmap.h"

#include "zuerror.h"
#include "zustate.h"
#include "zutext.h"

#include <cstring>
#include <dlfcn.h>
#include <unicode/ustring.h>

ZU_IDENT("zucallmap.cpp", "1.1", "2026-12-27");

namespace {
// The directory of the library this code is linked into, with a trailing '/'.
bool moduleDirectory(char* out, std::size_t size) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) || !info.dli_fname) {
        return false;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::size_t n = slash ? std::size_t(slash - info.dli_fname) + 1 : 0;
    if (n + 1 > size) {
        return false;
    }
    copyBytes(out, info.dli_fname, n);
    out[n] = 0;
    return true;
}
} // namespace

void* loadLibraryFromModuleDir(const char* name, bool fromModuleDir) {
    if (!name) {
        return nullptr;
    }
    if (!fromModuleDir) {
        return dlopen(name, RTLD_NOW | RTLD_LOCAL);
    }
    char path[4096];
    if (!moduleDirectory(path, sizeof path)) {
        return nullptr;
    }
    std::size_t used = strLen(path);
    if (used + strLen(name) + sizeof("10.so") > sizeof path) {
        return nullptr;
    }
    appendStr(path, name);
    appendStr(path, "10.so");
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* loadLibraryFromModuleDirW(const char16_t* name, bool fromModuleDir) {
    if (!name) {
        return nullptr;
    }
    char narrow[4096];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(narrow, sizeof narrow, &length, reinterpret_cast<const UChar*>(name), -1, &status);
    if (U_FAILURE(status) || length >= int32_t(sizeof narrow)) {
        return nullptr;
    }
    return loadLibraryFromModuleDir(narrow, fromModuleDir);
}

CallMapper::~CallMapper() {
    zuFree(entryPoints);
    if (module) {
        dlclose(module);
    }
}

int CallMapper::setLibraryName(const char* name) {
    std::size_t n = strLen(name);
    if (module || n > MaxNameBytes) {
        return 1;
    }
    copyBytes(libraryName, name, n + 1);
    return 0;
}

int CallMapper::resolveEntry(const char* entryName, std::uint32_t index) {
    if (!module || !entryTable || index >= entryTable->rowCount) {
        return 1;
    }
    void* address = dlsym(module, entryName);
    if (!address) {
        postMessageError(2734)->addParamA(entryName)->addParamA(libraryName);
        return 1;
    }
    entryPoints[index] = address;
    return 0;
}

int CallMapper::loadAll() {
    if (!entryTable) {
        return 1;
    }
    if (!module) {
        module = loadLibraryFromModuleDir(libraryName, false);
        if (!module) {
            postMessageError(2733)->addParamA(libraryName);
            return 1;
        }
    }
    zuFree(entryPoints);
    entryPoints = static_cast<void**>(zuCalloc(entryTable->rowCount ? entryTable->rowCount : 1, sizeof(void*)));
    if (!entryPoints) {
        return 1;
    }
    for (std::uint32_t i = 0; i < entryTable->rowCount; ++i) {
        if (resolveEntry(entryTable->rows[i].name, entryTable->rows[i].index)) {
            return 1;
        }
    }
    ready = 1;
    return 0;
}

UtlLibCallMapper::~UtlLibCallMapper() { zuFree(libraryName); }

int UtlLibCallMapper::setLibraryName(const char* name) {
    zuFree(libraryName);
    libraryName = nullptr;
    std::size_t n = strLen(name);
    libraryName = static_cast<char*>(zuMalloc(n + 1));
    if (!libraryName) {
        return 1;
    }
    copyBytes(libraryName, name, n + 1);
    return 0;
}

int UtlLibCallMapper::load() {
    ZuLock lock(zuCallMapperCacheLock());
    if (!libraryName || !entryTable) {
        return 1;
    }
    ZuArray& cache = zuCallMapperCache();
    std::size_t nameLength = strLen(libraryName);
    CallMapper* sameName = nullptr;
    for (std::uint32_t i = 0; i < cache.count; ++i) {
        auto* cached = static_cast<CallMapper*>(cache.at(i));
        if (strLen(cached->libraryName) == nameLength && equalNoCaseN(cached->libraryName, libraryName, nameLength)) {
            if (cached->entryTable == entryTable) {
                bound = cached;
                return 0;
            }
            sameName = cached;
        }
    }
    auto* mapper = new CallMapper;
    if (!mapper) {
        return 1;
    }
    if (mapper->setLibraryName(libraryName)) {
        delete mapper;
        return 1;
    }
    mapper->entryTable = entryTable;
    if (sameName) {
        mapper->module = sameName->module;
    }
    int failed = mapper->loadAll();
    if (sameName) {
        // Only the mapper that loaded the library ever releases it.
        mapper->module = nullptr;
    }
    if (failed) {
        delete mapper;
        return 1;
    }
    bound = mapper;
    if (initLibrary() != 0) {
        bound = nullptr;
        delete mapper;
        return 1;
    }
    if (cache.append(mapper)) {
        bound = nullptr;
        delete mapper;
        return 1;
    }
    return 0;
}
