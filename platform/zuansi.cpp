#include "zuansi.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

[[maybe_unused]] static const char zuIdent[] = "@(#)zuansi.cpp 1.1 2026-12-27";

namespace {

enum : unsigned char { ClassAlpha = 1, ClassDigit = 2, ClassSpace = 4 };

// Everything known about one code page; built once and never changed or freed, so a
// pointer to it can be handed between threads without further locking.
struct AnsiState {
    std::uint32_t windowsCodePage = ZuCodePageUtf8;
    std::uint32_t mib = 106;
    char converterName[64] = "UTF-8";
    bool utf8 = true;
    bool dbcs = false;
    bool singleByte = false;
    // Every byte below 0x80 is the same ASCII character in both directions.
    bool asciiCompatible = true;
    bool lead[256] = {};
    unsigned char upper[256] = {};
    unsigned char lower[256] = {};
    unsigned char classes[256] = {};
    // Single-byte code pages only: the unit of each byte, and whether it is a substitute.
    char16_t toWide[256] = {};
    bool toWideReplaced[256] = {};
    UConverter* prototype = nullptr;
};

struct CodePageName {
    const char* key; // codeset with '-' and '_' removed, upper case
    std::uint32_t windowsCodePage;
    std::uint32_t mib;
};

constexpr CodePageName codePageNames[] = {
    {"UTF8", 65001, 106},        {"ANSIX3.41968", 20127, 3},  {"ASCII", 20127, 3},         {"USASCII", 20127, 3},
    {"ISO88591", 28591, 4},      {"ISO88592", 28592, 5},      {"ISO88593", 28593, 6},      {"ISO88594", 28594, 7},
    {"ISO88595", 28595, 8},      {"ISO88596", 28596, 9},      {"ISO88597", 28597, 10},     {"ISO88598", 28598, 11},
    {"ISO88599", 28599, 12},     {"ISO885913", 28603, 109},   {"ISO885915", 28605, 111},   {"CP1250", 1250, 2250},
    {"CP1251", 1251, 2251},      {"CP1252", 1252, 2252},      {"CP1253", 1253, 2253},      {"CP1254", 1254, 2254},
    {"CP1255", 1255, 2255},      {"CP1256", 1256, 2256},      {"CP1257", 1257, 2257},      {"CP1258", 1258, 2258},
    {"WINDOWS1250", 1250, 2250}, {"WINDOWS1251", 1251, 2251}, {"WINDOWS1252", 1252, 2252}, {"WINDOWS31J", 932, 2024},
    {"CP932", 932, 2024},        {"SHIFTJIS", 932, 17},       {"SJIS", 932, 17},           {"EUCJP", 20932, 18},
    {"EUCKR", 51949, 38},        {"GBK", 936, 113},           {"CP936", 936, 113},         {"GB2312", 936, 2025},
    {"GB18030", 54936, 114},     {"BIG5", 950, 2026},         {"BIG5HKSCS", 951, 2101},    {"KOI8R", 20866, 2084},
    {"KOI8U", 21866, 2088},      {"TIS620", 874, 2259},
};

void normaliseCodeset(const char* codeset, char* key, std::size_t size) {
    std::size_t n = 0;
    for (; *codeset && n + 1 < size; ++codeset) {
        char c = *codeset;
        if (c == '-' || c == '_') {
            continue;
        }
        key[n++] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    key[n] = 0;
}

UConverter* openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // The Windows default character for characters the code page lacks.
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter, "?", 1, &status);
    return converter;
}

// Decodes one byte in a fresh state; returns the number of units (0 for a lead byte that
// needs a trail byte).
int decodeByte(UConverter* converter, unsigned char byte, char16_t* unit, bool* substituted) {
    char source[1] = {char(byte)};
    const char* in = source;
    UChar out[4];
    UChar* target = out;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter);
    ucnv_toUnicode(converter, &target, out + 4, &in, source + 1, nullptr, false, &status);
    int produced = int(target - out);
    if (produced == 0) {
        ucnv_resetToUnicode(converter);
        return 0;
    }
    *unit = out[0];
    *substituted = U_FAILURE(status) || out[0] == 0xFFFD || (out[0] == 0x1A && byte != 0x1A);
    return produced;
}

// Encodes one unit; returns the byte count (0 on failure).
int encodeUnit(UConverter* converter, char16_t unit, char* bytes, int capacity) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    UConverterFromUCallback oldCallback;
    const void* oldContext;
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, &oldCallback, &oldContext, &status);
    int32_t n = ucnv_fromUChars(converter, bytes, capacity, reinterpret_cast<const UChar*>(&unit), 1, &status);
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, oldCallback, oldContext, nullptr, nullptr, &ignored);
    ucnv_resetFromUnicode(converter);
    return U_FAILURE(status) ? 0 : n;
}

void buildTables(AnsiState& state) {
    for (int b = 0; b < 256; ++b) {
        state.upper[b] = state.lower[b] = static_cast<unsigned char>(b);
    }
    for (int b = 0; b < 128; ++b) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            state.classes[b] |= ClassAlpha;
        }
        if (b >= '0' && b <= '9') {
            state.classes[b] |= ClassDigit;
        }
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
            state.classes[b] |= ClassSpace;
        }
    }
    if (state.utf8) {
        for (int b = 'a'; b <= 'z'; ++b) {
            state.upper[b] = static_cast<unsigned char>(b - 32);
            state.lower[b - 32] = static_cast<unsigned char>(b);
        }
        return;
    }
    UConverter* converter = state.prototype;
    state.dbcs = ucnv_getMaxCharSize(converter) > 1;
    state.singleByte = !state.dbcs;
    for (int b = 0; b < 256; ++b) {
        char16_t unit = 0;
        bool substituted = false;
        int produced = decodeByte(converter, static_cast<unsigned char>(b), &unit, &substituted);
        if (produced == 0) {
            state.lead[b] = state.dbcs;
            continue;
        }
        if (b < 0x80 && (unit != b || substituted)) {
            state.asciiCompatible = false;
        }
        if (state.singleByte) {
            state.toWide[b] = unit;
            state.toWideReplaced[b] = substituted;
        }
        if (substituted || produced != 1) {
            continue;
        }
        if (b >= 0x80 && u_isalpha(unit)) {
            state.classes[b] |= ClassAlpha;
        }
        char bytes[8];
        UChar32 up = u_toupper(unit);
        if (up != unit && up <= 0xFFFF && encodeUnit(converter, char16_t(up), bytes, 8) == 1) {
            state.upper[b] = static_cast<unsigned char>(bytes[0]);
        }
        UChar32 low = u_tolower(unit);
        if (low != unit && low <= 0xFFFF && encodeUnit(converter, char16_t(low), bytes, 8) == 1) {
            state.lower[b] = static_cast<unsigned char>(bytes[0]);
        }
    }
    for (int b = 0; b < 128 && state.asciiCompatible; ++b) {
        char bytes[8];
        if (encodeUnit(converter, char16_t(b), bytes, 8) != 1 || bytes[0] != char(b)) {
            state.asciiCompatible = false;
        }
    }
}

// Builds the state of a code page; false when ICU cannot open it.
bool buildState(AnsiState& state, const char* converterName, std::uint32_t windowsCodePage, std::uint32_t mib) {
    state.windowsCodePage = windowsCodePage;
    state.mib = mib;
    std::strncpy(state.converterName, converterName, sizeof state.converterName - 1);
    char key[64];
    normaliseCodeset(converterName, key, sizeof key);
    state.utf8 = std::strcmp(key, "UTF8") == 0;
    if (!state.utf8) {
        state.prototype = openConverter(converterName);
        if (!state.prototype) {
            return false;
        }
    }
    buildTables(state);
    return true;
}

bool namesPlainLocale(const char* name) {
    return !name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

// The first of the variables that decide a locale category.
const char* localeVariable(const char* category) {
    const char* names[] = {"LC_ALL", category, "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return value;
        }
    }
    return nullptr;
}

void buildEnvironmentState(AnsiState& state) {
    char codeset[64] = "UTF-8";
    if (!namesPlainLocale(localeVariable("LC_CTYPE"))) {
        locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (locale) {
            const char* name = nl_langinfo_l(CODESET, locale);
            if (name && *name) {
                std::strncpy(codeset, name, sizeof codeset - 1);
            }
            freelocale(locale);
        }
    }
    char key[64];
    normaliseCodeset(codeset, key, sizeof key);
    std::uint32_t windowsCodePage = 0, mib = 0;
    for (const CodePageName& entry : codePageNames) {
        if (std::strcmp(entry.key, key) == 0) {
            windowsCodePage = entry.windowsCodePage;
            mib = entry.mib;
            break;
        }
    }
    // Plain ASCII is the C locale under another name.
    if (windowsCodePage == 20127 || windowsCodePage == ZuCodePageUtf8 ||
        !buildState(state, codeset, windowsCodePage, mib)) {
        state = AnsiState{};
        buildState(state, "UTF-8", ZuCodePageUtf8, 106);
    }
}

std::atomic<const AnsiState*> forcedState{nullptr};

const AnsiState& environmentState() {
    static AnsiState state;
    static std::once_flag once;
    std::call_once(once, [] { buildEnvironmentState(state); });
    return state;
}

inline const AnsiState& current() {
    const AnsiState* forced = forcedState.load(std::memory_order_acquire);
    return forced ? *forced : environmentState();
}

// Each thread converts through its own clone of the code page's converter: an ICU
// converter keeps state and must not be shared between threads.
struct ThreadConverter {
    const AnsiState* owner = nullptr;
    UConverter* converter = nullptr;
    ~ThreadConverter() {
        if (converter) {
            ucnv_close(converter);
        }
    }
};
thread_local ThreadConverter threadConverter;

UConverter* converterOf(const AnsiState& state) {
    if (threadConverter.owner != &state) {
        if (threadConverter.converter) {
            ucnv_close(threadConverter.converter);
        }
        UErrorCode status = U_ZERO_ERROR;
        threadConverter.converter = ucnv_clone(state.prototype, &status);
        if (U_FAILURE(status)) {
            threadConverter.converter = nullptr;
        }
        threadConverter.owner = threadConverter.converter ? &state : nullptr;
    }
    return threadConverter.converter;
}

struct SubstitutionFlag {
    bool substituted = false;
};

void toUnicodeFlagging(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                       UConverterCallbackReason reason, UErrorCode* status) {
    if (reason <= UCNV_IRREGULAR) {
        const_cast<SubstitutionFlag*>(static_cast<const SubstitutionFlag*>(context))->substituted = true;
    }
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, bytes, length, reason, status);
}

void fromUnicodeFlagging(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                         UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason <= UCNV_IRREGULAR) {
        const_cast<SubstitutionFlag*>(static_cast<const SubstitutionFlag*>(context))->substituted = true;
    }
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, status);
}

std::int32_t finish(ZuAnsiOutcome* outcome, ZuAnsiOutcome value, std::int32_t count) {
    if (outcome) {
        *outcome = value;
    }
    return count;
}

// Resolves a code page argument; null when this layer does not offer it.
const AnsiState* stateFor(std::uint32_t codePage) {
    const AnsiState& ansi = current();
    if (codePage == ZuCodePageAnsi || codePage == ansi.windowsCodePage) {
        return &ansi;
    }
    if (codePage == ZuCodePageUtf8) {
        static const AnsiState utf8State = [] {
            AnsiState s;
            buildState(s, "UTF-8", ZuCodePageUtf8, 106);
            return s;
        }();
        return &utf8State;
    }
    return nullptr;
}

UCollator* collator() {
    static UCollator* shared = [] {
        char name[64] = "";
        const char* value = localeVariable("LC_COLLATE");
        if (!namesPlainLocale(value)) {
            std::size_t n = 0;
            while (value[n] && value[n] != '.' && value[n] != '@' && n + 1 < sizeof name) {
                name[n] = value[n];
                ++n;
            }
            name[n] = 0;
        }
        UErrorCode status = U_ZERO_ERROR;
        UCollator* opened = ucol_open(name, &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            opened = ucol_open("", &status);
        }
        return U_FAILURE(status) ? nullptr : opened;
    }();
    return shared;
}

int sign(long long r) { return (r > 0) - (r < 0); }

} // namespace

std::uint32_t zuAnsiCodePage() { return current().windowsCodePage; }
std::uint32_t zuAnsiCodePageMib() { return current().mib; }
const char* zuAnsiConverterName() { return current().converterName; }
bool zuAnsiIsUtf8() { return current().utf8; }
bool zuAnsiIsDbcs() { return current().dbcs; }

bool zuIsDbcsLeadByte(unsigned char byte) { return current().lead[byte]; }
unsigned char zuCharUpperByte(unsigned char byte) { return current().upper[byte]; }
unsigned char zuCharLowerByte(unsigned char byte) { return current().lower[byte]; }

namespace {
std::size_t mapBuffer(char* text, std::size_t n, const unsigned char* table, const bool* lead) {
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (lead[b]) {
            ++i; // the trail byte stays as it is
            continue;
        }
        text[i] = static_cast<char>(table[b]);
    }
    return n;
}
} // namespace

std::size_t zuCharUpperBuff(char* text, std::size_t n) {
    const AnsiState& s = current();
    return mapBuffer(text, n, s.upper, s.lead);
}

std::size_t zuCharLowerBuff(char* text, std::size_t n) {
    const AnsiState& s = current();
    return mapBuffer(text, n, s.lower, s.lead);
}

char* zuCharUpper(char* text) {
    const AnsiState& s = current();
    for (char* p = text; *p; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (s.lead[b]) {
            if (!*++p) {
                break;
            }
            continue;
        }
        *p = static_cast<char>(s.upper[b]);
    }
    return text;
}

char* zuCharLower(char* text) {
    const AnsiState& s = current();
    for (char* p = text; *p; ++p) {
        auto b = static_cast<unsigned char>(*p);
        if (s.lead[b]) {
            if (!*++p) {
                break;
            }
            continue;
        }
        *p = static_cast<char>(s.lower[b]);
    }
    return text;
}

const char* zuCharNext(const char* p) {
    if (!*p) {
        return p;
    }
    if (current().lead[static_cast<unsigned char>(*p)] && p[1]) {
        return p + 2;
    }
    return p + 1;
}

const char* zuCharPrev(const char* start, const char* p) {
    if (p <= start) {
        return start;
    }
    const AnsiState& s = current();
    if (!s.dbcs) {
        return p - 1;
    }
    const char* q = start;
    for (;;) {
        const char* next = q + (s.lead[static_cast<unsigned char>(*q)] ? 2 : 1);
        if (next >= p) {
            return q;
        }
        q = next;
    }
}

bool zuAnsiIsAlpha(unsigned char byte) { return current().classes[byte] & ClassAlpha; }
bool zuAnsiIsDigit(unsigned char byte) { return current().classes[byte] & ClassDigit; }
bool zuAnsiIsSpace(unsigned char byte) { return current().classes[byte] & ClassSpace; }

int zuCollateW(const char16_t* first, std::int32_t firstLength, const char16_t* second, std::int32_t secondLength) {
    UCollator* c = collator();
    if (!c) {
        return sign(u_strCompare(reinterpret_cast<const UChar*>(first), firstLength,
                                 reinterpret_cast<const UChar*>(second), secondLength, true));
    }
    UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(first), firstLength,
                                      reinterpret_cast<const UChar*>(second), secondLength);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

namespace {
// A UTF-16 copy of an ANSI text: on the stack up to 512 units, else on the heap.
struct WideCopy {
    char16_t local[512];
    char16_t* text = local;
    std::int32_t length = 0;
    bool ok = false;
    explicit WideCopy(const char* source) {
        std::int32_t n = static_cast<std::int32_t>(std::strlen(source));
        std::int32_t need = n ? zuMultiByteToWide(ZuCodePageAnsi, source, n, nullptr, 0) : 0;
        if (need > 512) {
            text = static_cast<char16_t*>(std::malloc(std::size_t(need) * sizeof(char16_t)));
            if (!text) {
                text = local;
                return;
            }
        }
        length = need ? zuMultiByteToWide(ZuCodePageAnsi, source, n, text, need) : 0;
        ok = true;
    }
    ~WideCopy() {
        if (text != local) {
            std::free(text);
        }
    }
    WideCopy(const WideCopy&) = delete;
    WideCopy& operator=(const WideCopy&) = delete;
};
} // namespace

int zuLstrcmp(const char* first, const char* second) {
    WideCopy a(first);
    WideCopy b(second);
    if (!a.ok || !b.ok) {
        // Without room for the copies the byte order still gives a stable answer.
        return sign(std::strcmp(first, second));
    }
    return zuCollateW(a.text, a.length, b.text, b.length);
}

std::int32_t zuMultiByteToWide(std::uint32_t codePage, const char* source, std::int32_t sourceLength,
                               char16_t* destination, std::int32_t destinationCapacity, ZuAnsiOutcome* outcome) {
    const AnsiState* state = stateFor(codePage);
    if (!state || !source || destinationCapacity < 0 || (destinationCapacity > 0 && !destination)) {
        return finish(outcome, ZuAnsiOutcome::Failed, 0);
    }
    std::int32_t n = sourceLength < 0 ? static_cast<std::int32_t>(std::strlen(source)) + 1 : sourceLength;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    if (state->utf8) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0, substitutions = 0;
        u_strFromUTF8WithSub(reinterpret_cast<UChar*>(destination), destinationCapacity, &length, source, n, 0xFFFD,
                             &substitutions, &status);
        if (destinationCapacity == 0 && status == U_BUFFER_OVERFLOW_ERROR) {
            return finish(outcome, substitutions ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, length);
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
        }
        if (U_FAILURE(status)) {
            return finish(outcome, ZuAnsiOutcome::Failed, 0);
        }
        return finish(outcome, substitutions ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, length);
    }
    if (state->singleByte) {
        if (destinationCapacity == 0) {
            bool replaced = false;
            for (std::int32_t i = 0; i < n; ++i) {
                replaced |= state->toWideReplaced[bytes[i]];
            }
            return finish(outcome, replaced ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, n);
        }
        if (destinationCapacity < n) {
            return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
        }
        bool replaced = false;
        for (std::int32_t i = 0; i < n; ++i) {
            destination[i] = state->toWide[bytes[i]];
            replaced |= state->toWideReplaced[bytes[i]];
        }
        return finish(outcome, replaced ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, n);
    }
    // Double-byte: a lead byte with nothing but the end or the terminator after it is dropped.
    bool ascii = state->asciiCompatible;
    std::int32_t dropAt = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (bytes[i] >= 0x80) {
            ascii = false;
        }
        if (state->lead[bytes[i]]) {
            if (i + 1 >= n || bytes[i + 1] == 0) {
                dropAt = i;
                break;
            }
            ++i;
        }
    }
    if (ascii) {
        if (destinationCapacity == 0) {
            return finish(outcome, ZuAnsiOutcome::Complete, n);
        }
        if (destinationCapacity < n) {
            return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            destination[i] = bytes[i];
        }
        return finish(outcome, ZuAnsiOutcome::Complete, n);
    }
    UConverter* converter = converterOf(*state);
    if (!converter) {
        return finish(outcome, ZuAnsiOutcome::Failed, 0);
    }
    SubstitutionFlag flag;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, toUnicodeFlagging, &flag, nullptr, nullptr, &status);
    std::int32_t total = 0;
    // The converted text is the part before a dropped lead byte plus what follows it.
    const char* parts[2] = {source, dropAt >= 0 ? source + dropAt + 1 : nullptr};
    std::int32_t lengths[2] = {dropAt >= 0 ? dropAt : n, dropAt >= 0 ? n - dropAt - 1 : 0};
    for (int part = 0; part < 2; ++part) {
        if (lengths[part] == 0) {
            continue;
        }
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        std::int32_t room = destinationCapacity ? destinationCapacity - total : 0;
        int32_t length = ucnv_toUChars(converter, room ? reinterpret_cast<UChar*>(destination + total) : nullptr, room,
                                       parts[part], lengths[part], &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            if (destinationCapacity) {
                return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
            }
        } else if (U_FAILURE(status)) {
            return finish(outcome, ZuAnsiOutcome::Failed, 0);
        }
        total += length;
    }
    ucnv_resetToUnicode(converter);
    bool replaced = flag.substituted || dropAt >= 0;
    return finish(outcome, replaced ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, total);
}

std::int32_t zuWideToMultiByte(std::uint32_t codePage, const char16_t* source, std::int32_t sourceLength,
                               char* destination, std::int32_t destinationCapacity, ZuAnsiOutcome* outcome) {
    const AnsiState* state = stateFor(codePage);
    if (!state || !source || destinationCapacity < 0 || (destinationCapacity > 0 && !destination)) {
        return finish(outcome, ZuAnsiOutcome::Failed, 0);
    }
    std::int32_t n = sourceLength;
    if (n < 0) {
        n = 0;
        while (source[n]) {
            ++n;
        }
        ++n;
    }
    if (state->utf8) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0, substitutions = 0;
        u_strToUTF8WithSub(destination, destinationCapacity, &length, reinterpret_cast<const UChar*>(source), n, 0xFFFD,
                           &substitutions, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && destinationCapacity) {
            return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
        }
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
            return finish(outcome, ZuAnsiOutcome::Failed, 0);
        }
        return finish(outcome, substitutions ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, length);
    }
    bool ascii = state->asciiCompatible;
    for (std::int32_t i = 0; i < n && ascii; ++i) {
        ascii = source[i] < 0x80;
    }
    if (ascii) {
        if (destinationCapacity == 0) {
            return finish(outcome, ZuAnsiOutcome::Complete, n);
        }
        if (destinationCapacity < n) {
            return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            destination[i] = static_cast<char>(source[i]);
        }
        return finish(outcome, ZuAnsiOutcome::Complete, n);
    }
    UConverter* converter = converterOf(*state);
    if (!converter) {
        return finish(outcome, ZuAnsiOutcome::Failed, 0);
    }
    SubstitutionFlag flag;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, fromUnicodeFlagging, &flag, nullptr, nullptr, &status);
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    int32_t length = ucnv_fromUChars(converter, destinationCapacity ? destination : nullptr, destinationCapacity,
                                     reinterpret_cast<const UChar*>(source), n, &status);
    ucnv_resetFromUnicode(converter);
    if (status == U_BUFFER_OVERFLOW_ERROR && destinationCapacity) {
        return finish(outcome, ZuAnsiOutcome::NoRoom, 0);
    }
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        return finish(outcome, ZuAnsiOutcome::Failed, 0);
    }
    return finish(outcome, flag.substituted ? ZuAnsiOutcome::Replaced : ZuAnsiOutcome::Complete, length);
}

namespace zutest {
int zuForceAnsiCodePage(std::uint32_t windowsCodePage) {
    static std::once_flag once1252, once932, once65001;
    static AnsiState state1252, state932, state65001;
    const AnsiState* chosen = nullptr;
    switch (windowsCodePage) {
    case 0:
        break;
    case 1252:
        std::call_once(once1252, [] { buildState(state1252, "windows-1252", 1252, 2252); });
        chosen = &state1252;
        break;
    case 932:
        std::call_once(once932, [] { buildState(state932, "windows-31j", 932, 2024); });
        chosen = &state932;
        break;
    case ZuCodePageUtf8:
        std::call_once(once65001, [] { buildState(state65001, "UTF-8", ZuCodePageUtf8, 106); });
        chosen = &state65001;
        break;
    default:
        return 1;
    }
    forcedState.store(chosen, std::memory_order_release);
    return 0;
}
} // namespace zutest
