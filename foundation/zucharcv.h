// Character-set conversion over ICU: code-page numbering and lookups, the primitive
// conversions, the per-handle conversion context with its converter caches, and the
// per-connection converter pool.
//
// Code pages are IANA MIBenum numbers; numbers from 2000000000 up name ICU converters that
// IANA does not number. Every conversion reports a ZuConvStatus; the context and pool
// operations turn it into the numbered diagnostics 2735-2739 and return 0 or 1.
#pragma once

#include "zuobject.h"

#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <pthread.h>

enum class ZuConvStatus : std::uint32_t {
    Complete = 0,
    Truncated = 1, // the destination was too small
    Substituted = 2, // a character could not be represented and was replaced
    Failed = 4, // any other failure, also a missing buffer
    BadTable = 5,
    DataMissing = 6, // the converter's data file is not there
};

namespace zucp {
constexpr std::uint32_t UsAscii = 3;
constexpr std::uint32_t Latin1 = 4;
constexpr std::uint32_t ShiftJis = 17;
constexpr std::uint32_t Utf8 = 106;
constexpr std::uint32_t Utf16BE = 1013;
constexpr std::uint32_t Utf16LE = 1014;
constexpr std::uint32_t Utf16 = 1015;
constexpr std::uint32_t Windows1252 = 2252;
constexpr std::uint32_t PrivateBase = 2000000000u;
constexpr std::uint32_t UnknownName = 2000000000u; // answer of the name lookups
constexpr std::uint32_t NoCodePage = 0x80000000u; // answer of the number lookups
constexpr std::uint32_t NoneCurrent = 0xFEDCBA89u; // a context that has prepared nothing yet
} // namespace zucp

// Length argument of utf16ToUtf8 / utf8ToUtf16 for NUL-terminated text.
constexpr std::ptrdiff_t ZuNts = -3;

enum : std::uint16_t {
    ZuMsgConvTruncated = 2735,
    ZuMsgConvSubstituted = 2736,
    ZuMsgConvFailed = 2737,
    ZuMsgConvBadTable = 2738,
    ZuMsgConvNoData = 2739,
};

// Table rows. Every table is sorted on its first column.
struct ZuCodePageName {
    std::uint32_t id;
    const char* name;
};
struct ZuNamedCodePage {
    const char* name;
    std::uint32_t id;
};
struct ZuNumberedCodePage {
    std::int32_t number;
    std::uint32_t id;
};

enum class ZuCodePageTable { IcuNames = 1, Names, PreferredNames, PreferredNameOfId, AppCodePages, WindowsCodePages };
// The rows of one table, for callers that walk a whole table. Tables 1 and 4 are
// ZuCodePageName, 2 and 3 ZuNamedCodePage, 5 and 6 ZuNumberedCodePage.
const void* codePageTable(ZuCodePageTable table, std::size_t* count);

const char* ianaNameOf(std::uint32_t id);
std::uint32_t codePageFromName(const char* name);
const char* preferredCharsetName(std::uint32_t id);
std::uint32_t codePageFromAppCodePage(std::int32_t number);
std::uint32_t codePageFromWindows(std::uint32_t number);
void alignUp(std::size_t& value, std::size_t powerOfTwo);

// The substitution context an ICU from-Unicode callback of ours carries. Mode 0 replaces
// an unrepresentable character silently, 1 stops the conversion with ICU's error, any
// other mode replaces it and sets substituted.
struct ZuSubstitutionContext {
    std::int32_t mode = 0;
    std::int32_t substituted = 0;
    UConverterFromUCallback previousCallback = nullptr;
    const void* previousContext = nullptr;
};

void fromUnicodeCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                         std::int32_t length, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err);

// Primitive conversions. A missing destination, destination size or source gives Failed;
// written and read are optional. Sizes of 8-bit buffers are bytes, of UTF-16 buffers units.
// An output cut short ends on a whole character (in UTF-16, never inside a surrogate pair),
// and read counts exactly the source of what was written, so that a caller can go on from
// there.
// convertMbToMb copies a leading run of bytes that both converters read and write as ASCII
// without ICU; convertMbToMbPivot always goes through ICU.
ZuConvStatus convertMbToMb(char* destination, std::size_t size, const char* source, std::size_t length,
                           std::size_t* written, std::size_t* read, UConverter* from, UConverter* to);
ZuConvStatus convertMbToMbPivot(char* destination, std::size_t size, const char* source, std::size_t length,
                                std::size_t* written, std::size_t* read, UConverter* from, UConverter* to);
// With swap the source is byte-swapped UTF-16; the caller's text is never modified.
ZuConvStatus convertUtf16ToMb(char* destination, std::size_t size, const char16_t* source, std::size_t length,
                              std::size_t* written, std::size_t* read, UConverter* converter, bool swap);
// With swap the written units are byte-swapped.
ZuConvStatus convertMbToUtf16(char16_t* destination, std::size_t size, const char* source, std::size_t length,
                              std::size_t* written, std::size_t* read, UConverter* converter, bool swap);
// written counts the bytes stored, not the length the whole text would need. With swap the
// source is byte-swapped UTF-16 (left as it is).
ZuConvStatus utf16ToUtf8(char* destination, std::size_t size, const char16_t* source, std::ptrdiff_t length,
                         std::size_t* written, bool swap);
ZuConvStatus utf8ToUtf16(char16_t* destination, std::size_t size, const char* source, std::ptrdiff_t length,
                         std::size_t* written, bool swap);
// Source and destination may be the same.
void swapUtf16Bytes(char16_t* destination, const char16_t* source, std::size_t count);
std::size_t strNLenW(const char16_t* text, std::size_t maximum);
// The longest prefix that ends on a complete UTF-8 character: an incomplete sequence at
// the end is dropped, whatever the length of the text.
std::size_t utf8CompleteLength(const char* text, std::size_t length);

// Keyed tables: linear search, capacity doubled when full. The converter cache closes its
// converters, the block cache frees its blocks.
class ZuKeyedTable : public ZuObject {
public:
    int open(std::uint32_t initialCapacity);
    std::uint32_t indexOf(std::uint32_t key) const;
    int add(std::uint32_t key, void* value);

    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t* keys = nullptr;
    void** values = nullptr;

protected:
    ~ZuKeyedTable() override;
};

class ZuConverterCache : public ZuKeyedTable {
public:
    ~ZuConverterCache() override;
    UConverter* converterAt(std::uint32_t i) const { return static_cast<UConverter*>(values[i]); }
};

// Lead-byte tables, one 256-byte block per code page, non-zero for lead bytes.
class ZuKeyedBlockCache : public ZuKeyedTable {
public:
    ~ZuKeyedBlockCache() override;
    const unsigned char* blockOf(std::uint32_t key) const {
        std::uint32_t i = indexOf(key);
        return i < count ? static_cast<const unsigned char*>(values[i]) : nullptr;
    }
};

class ZuConverterNameCache : public ZuObject {
public:
    ~ZuConverterNameCache() override;
    int open(std::uint32_t initialCapacity);
    std::uint32_t indexOf(const char* name, std::uint32_t length) const;
    // Takes ownership of name (a zuMalloc block) and converter on success.
    int add(char* name, std::uint32_t length, UConverter* converter);

    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    char** names = nullptr;
    std::uint32_t* lengths = nullptr;
    UConverter** converters = nullptr;
};

// The longest prefix of text that ends on a complete character of the code page, in
// result. Returns 1, posting nothing, when the code page's lead bytes cannot be known
// (no cache, or a converter that is not table-driven); the caller then keeps the text.
int codePageCompleteLength(ZuKeyedBlockCache* cache, UConverter* converter, std::uint32_t id, const char* text,
                           std::size_t length, std::size_t* result);

ZuConvStatus convStatusOfIcu(UErrorCode error);
int postIcuStatus(UErrorCode error);
int postConversionStatus(ZuConvStatus status);

// The conversion context of one owner (connection, statement, bulk or help code). Not
// thread-safe: it belongs to a handle and is used under that handle's lock.
class ZuCharConverter {
public:
    ZuCharConverter() = default;
    ~ZuCharConverter();
    ZuCharConverter(const ZuCharConverter&) = delete;
    ZuCharConverter& operator=(const ZuCharConverter&) = delete;
    static void* operator new(std::size_t size) noexcept { return zuMalloc(size); }
    static void operator delete(void* block) noexcept { zuFree(block); }

    int open(std::uint32_t initialCapacity);
    void setFallback(bool flag);
    int prepare(std::uint32_t id, UConverter** converter);
    int prepareByName(const char* name, std::uint32_t length, UConverter** converter);
    std::uint32_t minCharSize(std::uint32_t id);

    int convertBetween(char* destination, std::size_t size, const char* source, std::size_t length,
                       std::size_t* written, std::size_t* read, std::uint32_t fromId, std::uint32_t toId);
    int fromUtf16(char* destination, std::size_t size, const char16_t* source, std::size_t length, std::size_t* written,
                  std::size_t* read, std::uint32_t id, bool swap);
    int toUtf16(char16_t* destination, std::size_t size, const char* source, std::size_t length, std::size_t* written,
                std::size_t* read, std::uint32_t id, bool swap);
    // Text in any code page to UTF-8; a length of -1 means NUL-terminated.
    int convert(char* destination, std::size_t size, const char* source, std::ptrdiff_t length, std::size_t* written,
                std::size_t* read, std::uint32_t fromId);

    ZuConverterCache* converterCache = nullptr;
    std::uint32_t currentId = zucp::NoneCurrent;
    UConverter* currentConverter = nullptr;
    ZuKeyedBlockCache* leadByteCache = nullptr;
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
    ZuConverterNameCache* nameCache = nullptr;
    const char* currentName = nullptr;
    std::uint32_t currentNameLength = 0;
    UConverter* currentNameConverter = nullptr;
    UConverter* utf8Converter = nullptr;
    ZuSubstitutionContext substitution;
    bool fallback = false;

private:
    int install(UConverter* converter);
    int fromUtf16Le(char* destination, std::size_t size, const char* source, std::ptrdiff_t length,
                    std::size_t* written, std::size_t* read);
};

// The converters of one connection, pooled per code page for its statements. The pool
// hands converters between threads, so its operations are serialised by an internal lock.
class ZuConverterPool {
public:
    static constexpr std::uint32_t MaxCodePages = 8;
    static constexpr std::uint32_t MaxPooled = 3;
    static constexpr std::size_t MaxSubstitute = 32; // ICU's room for a substitute's bytes

    struct Row {
        std::uint32_t id;
        const char* name;
        std::uint32_t maxBytes;
        std::uint32_t minBytes;
        std::uint32_t pooled;
        UConverter* converters[MaxPooled];
        // The substitute of a newly opened converter, to know one a borrower changed.
        char substitute[MaxSubstitute];
        std::int8_t substituteLength;
    };

    ZuConverterPool() = default;
    ~ZuConverterPool();
    ZuConverterPool(const ZuConverterPool&) = delete;
    ZuConverterPool& operator=(const ZuConverterPool&) = delete;

    void addCodePage(std::uint32_t id, std::uint32_t* maxBytes, std::uint32_t* minBytes);
    // The context out is the converter's substitution context (null in mode 0); its
    // substituted flag tells the borrower that a character was replaced.
    UConverter* acquire(std::uint32_t id, ZuSubstitutionContext** context);
    // A converter goes back into the pool only as one just opened would be: reset, with the
    // pool's callbacks and the code page's substitute. One whose substitute was changed, or
    // whose substitution context no longer fits the pool's mode, is closed instead.
    void release(std::uint32_t id, UConverter* converter, ZuSubstitutionContext* context);
    void setFallback(bool flag);
    void closeAll();

    std::uint32_t codePageCount = 0;
    std::uint32_t codePageCapacity = MaxCodePages;
    Row rows[MaxCodePages] = {};
    ZuSubstitutionContext* contexts[MaxCodePages][MaxPooled + 1] = {};
    std::int32_t substitutionMode = 0;
    bool fallback = false;

private:
    UConverter* openFor(std::uint32_t id, const char* name, ZuSubstitutionContext** context, bool postFailure);
    std::uint32_t rowOf(std::uint32_t id) const;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};
