// Libraries bound by name at run time. A call mapper resolves a fixed table of entry
// points into an array of addresses; bound libraries live in a process-wide cache so that
// every user of the same library and table shares one binding and one load.
#pragma once

#include "zuobject.h"

#include <cstdint>

struct ZuEntryPointRow {
    const char* name;
    std::uint32_t index;
};

struct ZuEntryPointTable {
    const ZuEntryPointRow* rows;
    std::uint32_t rowCount;
};

// dlopen of the name (RTLD_NOW | RTLD_LOCAL), so the system's search order applies. With
// fromModuleDir set the file is looked for in the directory of this library instead, as
// <dir>/<name>10.so.
void* loadLibraryFromModuleDir(const char* name, bool fromModuleDir);
void* loadLibraryFromModuleDirW(const char16_t* name, bool fromModuleDir);

class CallMapper : public ZuObject {
public:
    static constexpr std::size_t MaxNameBytes = 260;

    ~CallMapper() override;
    int setLibraryName(const char* name);
    int resolveEntry(const char* entryName, std::uint32_t index);
    int loadAll();

    void** entryPoints = nullptr;
    void* module = nullptr;
    char libraryName[MaxNameBytes + 1] = {};
    int ready = 0;
    const ZuEntryPointTable* entryTable = nullptr;
};

class UtlLibCallMapper : public ZuObject {
public:
    ~UtlLibCallMapper() override;
    // Called once right after a library is first bound; non-zero makes the binding fail.
    virtual int initLibrary() { return 0; }

    int setLibraryName(const char* name);
    int load();
    void* entry(std::uint32_t index) const { return bound ? bound->entryPoints[index] : nullptr; }

    CallMapper* bound = nullptr;
    char* libraryName = nullptr;
    const ZuEntryPointTable* entryTable = nullptr;
};
