// The layout of a message resource library: numbered UTF-16 texts and dialog templates, as
// plain data that the library hands out through one exported function.
#pragma once

#include <cstdint>

constexpr std::uint32_t ZuResourceMagic = 0x5A555253u;
constexpr std::uint32_t ZuResourceVersion = 1;

struct ZuResourceString {
    std::uint32_t number;
    const char16_t* text;
};

enum class ZuControlKind : std::uint16_t {
    Static = 0,
    Edit = 1,
    PushButton = 2,
    DefPushButton = 3,
    CheckBox = 4,
    RadioButton = 5,
    ComboBox = 6,
    GroupBox = 7,
    Icon = 8,
    ListBox = 9,
};

// Control styles the layer interprets.
enum : std::uint32_t {
    ZuStyleDisabled = 0x08000000u,
    ZuStyleHidden = 0x00010000u,
    ZuStylePassword = 0x00000020u,
    ZuStyleReadOnly = 0x00000800u,
    ZuStyleGroup = 0x00020000u,
};

struct ZuControlTemplate {
    std::uint16_t id;
    ZuControlKind kind;
    std::uint32_t style;
    const char16_t* text;
    std::int16_t x, y, cx, cy;
};

struct ZuDialogTemplate {
    std::uint16_t id;
    const char16_t* caption;
    std::uint32_t style;
    std::int16_t cx, cy;
    std::uint16_t controlCount;
    const ZuControlTemplate* controls;
};

// Strings are sorted by number, dialogs by id.
struct ZuResourceDirectory {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t stringCount;
    const ZuResourceString* strings;
    std::uint32_t dialogCount;
    const ZuDialogTemplate* dialogs;
};

// The one export of a resource library.
#define ZU_RESOURCE_ENTRY "zuResourceDirectory"
extern "C" {
using ZuResourceEntry = const ZuResourceDirectory* (*)();
}
