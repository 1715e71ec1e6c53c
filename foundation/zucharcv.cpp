#include "zucharcv.h"

#include "zuerror.h"
#include "zunumber.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

ZU_IDENT("zucharcv.cpp", "1.1", "2026-12-27");

namespace {

constexpr std::size_t PivotUnits = 2000;
constexpr std::size_t SwapChunkUnits = 512;

int lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int compareNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = lowerAscii(static_cast<unsigned char>(*a));
        int cb = lowerAscii(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

template <typename Row, typename Key, typename Compare>
const Row* findRow(const Row* rows, std::size_t count, const Key& key, Compare compare) {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        int c = compare(rows[mid], key);
        if (c == 0) {
            return &rows[mid];
        }
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return nullptr;
}

template <typename Row> const Row* tableRows(ZuCodePageTable table, std::size_t* count) {
    return static_cast<const Row*>(codePageTable(table, count));
}

const ZuCodePageName* findIdName(ZuCodePageTable table, std::uint32_t id) {
    std::size_t n = 0;
    const ZuCodePageName* rows = tableRows<ZuCodePageName>(table, &n);
    return findRow(rows, n, id, [](const ZuCodePageName& r, std::uint32_t k) { return r.id < k ? -1 : r.id > k; });
}

const ZuNamedCodePage* findNamed(ZuCodePageTable table, const char* name) {
    std::size_t n = 0;
    const ZuNamedCodePage* rows = tableRows<ZuNamedCodePage>(table, &n);
    return findRow(rows, n, name, [](const ZuNamedCodePage& r, const char* k) { return compareNameNoCase(r.name, k); });
}

std::uint32_t findNumbered(ZuCodePageTable table, std::int32_t number) {
    std::size_t n = 0;
    const ZuNumberedCodePage* rows = tableRows<ZuNumberedCodePage>(table, &n);
    const ZuNumberedCodePage* row = findRow(
        rows, n, number, [](const ZuNumberedCodePage& r, std::int32_t k) { return r.number < k ? -1 : r.number > k; });
    return row ? row->id : zucp::NoCodePage;
}

void setOut(std::size_t* out, std::size_t value) {
    if (out) {
        *out = value;
    }
}

bool isUtf16Id(std::uint32_t id) { return id == zucp::Utf16BE || id == zucp::Utf16LE || id == zucp::Utf16; }

// Ids whose text the context sends through the pivot between code pages on its way to
// UTF-8 rather than through the conversion with the ASCII shortcut.
bool needsFullPivot(std::uint32_t id) {
    switch (id) {
    case 2000005039:
    case 2000005040:
    case 2000005041:
    case 2000005042:
    case 2000005043:
    case 2000005045:
    case 2000005046:
    case 2000005049:
    case 2000005053:
    case 2000005056:
        return true;
    default:
        return false;
    }
}

// The bytes below 0x80 that a converter reads and writes as the ASCII characters they look
// like, a bit a byte. Converters with tags, escapes or shifts among their low bytes (SCSU,
// UTF-7, ISO-2022, HZ, BOCU-1, the stateful EBCDIC ones) have none: a copied byte would mean
// something else there. Table-driven code pages may differ from ASCII anywhere (EBCDIC) or in
// a few bytes (IBM's PC code pages move three controls, Korean ones put the won sign on the
// backslash), so their tables are probed, once per converter for the whole process.
struct AsciiBytes {
    std::uint64_t bits[2] = {0, 0};
    static AsciiBytes every() { return AsciiBytes{{~std::uint64_t(0), ~std::uint64_t(0)}}; }
    bool all() const { return bits[0] == ~std::uint64_t(0) && bits[1] == ~std::uint64_t(0); }
    bool has(unsigned char b) const { return b < 0x80 && ((bits[b >> 6] >> (b & 63)) & 1) != 0; }
    AsciiBytes operator&(const AsciiBytes& other) const {
        return AsciiBytes{{bits[0] & other.bits[0], bits[1] & other.bits[1]}};
    }
};

AsciiBytes probeAsciiBytes(const char* name) {
    AsciiBytes result;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* probe = ucnv_open(name, &err);
    if (U_FAILURE(err)) {
        if (probe) {
            ucnv_close(probe);
        }
        return result;
    }
    // Stop rather than substitute: a substitute may be the very byte probed.
    ucnv_setToUCallBack(probe, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(probe, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (unsigned b = 0; U_SUCCESS(err) && b < 0x80; ++b) {
        const char byte = static_cast<char>(b);
        const UChar unit = static_cast<UChar>(b);
        UChar decoded[4];
        char encoded[8];
        UErrorCode toErr = U_ZERO_ERROR;
        UErrorCode fromErr = U_ZERO_ERROR;
        const std::int32_t units = ucnv_toUChars(probe, decoded, 4, &byte, 1, &toErr);
        const std::int32_t bytes = ucnv_fromUChars(probe, encoded, 8, &unit, 1, &fromErr);
        if (U_SUCCESS(toErr) && U_SUCCESS(fromErr) && units == 1 && decoded[0] == unit && bytes == 1 &&
            encoded[0] == byte) {
            result.bits[b >> 6] |= std::uint64_t(1) << (b & 63);
        }
    }
    ucnv_close(probe);
    return result;
}

struct AsciiEntry {
    const char* key;
    char name[64];
    AsciiBytes bytes;
};
constexpr std::size_t AsciiEntries = 64;
AsciiEntry asciiEntries[AsciiEntries];
std::atomic<std::size_t> asciiEntryCount{0};
std::mutex asciiEntryLock;

// A converter's name lives in its data, which ICU keeps loaded for the process: its address
// finds the entry without a lock, and the name behind it confirms.
AsciiBytes tableAsciiBytes(const char* name) {
    std::size_t n = asciiEntryCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        if (asciiEntries[i].key == name && std::strcmp(asciiEntries[i].name, name) == 0) {
            return asciiEntries[i].bytes;
        }
    }
    std::lock_guard<std::mutex> guard(asciiEntryLock);
    n = asciiEntryCount.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::strcmp(asciiEntries[i].name, name) == 0) {
            return asciiEntries[i].bytes;
        }
    }
    const AsciiBytes bytes = probeAsciiBytes(name);
    const std::size_t nameLength = std::strlen(name);
    if (n < AsciiEntries && nameLength < sizeof asciiEntries[n].name) {
        AsciiEntry& entry = asciiEntries[n];
        entry.key = name;
        std::memcpy(entry.name, name, nameLength + 1);
        entry.bytes = bytes;
        asciiEntryCount.store(n + 1, std::memory_order_release);
    }
    return bytes;
}

AsciiBytes asciiBytesOf(UConverter* converter) {
    switch (ucnv_getType(converter)) {
    case UCNV_US_ASCII:
    case UCNV_LATIN_1:
    case UCNV_UTF8:
    case UCNV_CESU8:
        return AsciiBytes::every();
    case UCNV_SBCS:
    case UCNV_MBCS: {
        UErrorCode err = U_ZERO_ERROR;
        const char* name = ucnv_getName(converter, &err);
        return U_SUCCESS(err) && name ? tableAsciiBytes(name) : AsciiBytes{};
    }
    default:
        return AsciiBytes{};
    }
}

std::size_t utf8LengthOf(UChar32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// How many UTF-16 units of source fit, as whole characters, into room UTF-8 bytes, and
// how many bytes they take: u_strToUTF8 stores whole characters only.
std::size_t unitsForUtf8Bytes(const char16_t* source, std::size_t units, std::size_t room,
                              std::size_t* bytes = nullptr) {
    std::size_t i = 0;
    std::size_t used = 0;
    while (i < units) {
        UChar32 c = source[i];
        std::size_t step = 1;
        if (U16_IS_LEAD(c) && i + 1 < units && U16_IS_TRAIL(source[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, source[i + 1]);
            step = 2;
        }
        std::size_t need = U_IS_SURROGATE(c) ? 3 : utf8LengthOf(c);
        if (used + need > room) {
            break;
        }
        used += need;
        i += step;
    }
    if (bytes) {
        *bytes = used;
    }
    return i;
}

ZuError* postError(std::uint16_t message) { return postMessageError(message)->setSqlState(ZuSqlStateIndex::SHY000); }

// The missing character set is named by its id in decimal or by its name; where neither is
// known the placeholder is emptied rather than shown.
ZuError* postNoData(const char16_t* name, std::uint32_t length) {
    return postError(ZuMsgConvNoData)->addParamN(name, length);
}
ZuError* postNoData(std::uint32_t id) {
    char16_t digits[33];
    std::uint32_t n = uint32ToStrW(id, digits);
    return postNoData(digits, n);
}

void postTruncated() { postMessageWarning(ZuMsgConvTruncated)->setSqlState(ZuSqlStateIndex::S01004); }
void postSubstituted() { postMessageWarning(ZuMsgConvSubstituted)->setSqlState(ZuSqlStateIndex::S01000); }

ZuConvStatus missingArguments(const void* destination, std::size_t size, const void* source) {
    return destination && size && source ? ZuConvStatus::Complete : ZuConvStatus::Failed;
}

// UTF-16 text on its way to a target converter. A character never ends between two units
// of a surrogate pair; with sourceOffsets (the pivot's map back to the 8-bit source) it
// never ends between units that came from one source character either.
struct PivotText {
    const UChar* units;
    std::size_t count;
    const std::int32_t* sourceOffsets;
};

bool startsCharacter(const PivotText& text, std::size_t u) {
    if (u == 0 || u >= text.count) {
        return true;
    }
    if (text.sourceOffsets) {
        return text.sourceOffsets[u] != text.sourceOffsets[u - 1];
    }
    return !(U16_IS_LEAD(text.units[u - 1]) && U16_IS_TRAIL(text.units[u]));
}

constexpr std::size_t TailOffsets = 256;

// ICU fills a cut target to its last byte and keeps the rest of the character that did not
// fit, having read all of it: a partial character and a read count that overshoots. So the
// text goes through in pieces that cannot overflow, sized by ICU's bound on the output of a
// number of units, until the room left is a few characters; only that tail is converted
// with byte-to-unit offsets, so that a cut can be put back on the last whole character.
// consumed is the number of units whose output is all in the target.
ZuConvStatus fromUnicodeWhole(UConverter* to, char** target, char* limit, const PivotText& text, bool flush,
                              std::size_t* consumed) {
    const std::size_t maxSize = std::max<std::size_t>(1, static_cast<std::size_t>(ucnv_getMaxCharSize(to)));
    std::size_t pos = 0;
    for (;;) {
        const std::size_t remaining = text.count - pos;
        const std::size_t room = static_cast<std::size_t>(limit - *target);
        std::size_t units = 0;
        bool last = false;
        // ICU's bound: n units never give more than (n + 10) * maxSize bytes.
        if (remaining <= room / maxSize && (remaining + 10) * maxSize <= room) {
            units = remaining;
            last = true;
        } else if (room / maxSize > 11) {
            units = room / maxSize - 10;
            while (units > 0 && (!startsCharacter(text, pos + units) || U16_IS_LEAD(text.units[pos + units - 1]))) {
                --units;
            }
        }
        if (units > 0 || last) {
            const UChar* in = text.units + pos;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_fromUnicode(to, target, limit, &in, in + units, nullptr, last && flush, &err);
            pos = static_cast<std::size_t>(in - text.units);
            if (U_FAILURE(err) || last) {
                *consumed = pos;
                return convStatusOfIcu(err);
            }
            continue;
        }

        std::int32_t stackOffsets[TailOffsets];
        std::int32_t* offsets = stackOffsets;
        if (room > TailOffsets) {
            offsets = static_cast<std::int32_t*>(zuMalloc(room * sizeof(std::int32_t)));
            if (!offsets) {
                *consumed = pos;
                return ZuConvStatus::Failed;
            }
        }
        char* tailStart = *target;
        const UChar* in = text.units + pos;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(to, target, limit, &in, text.units + text.count, offsets, flush, &err);
        std::size_t done = static_cast<std::size_t>(in - text.units);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // Whatever ICU still holds belongs to the last character it read.
            char rest[64];
            char* restTarget = rest;
            const UChar* none = in;
            UErrorCode restErr = U_ZERO_ERROR;
            ucnv_fromUnicode(to, &restTarget, rest + sizeof rest, &none, none, nullptr, false, &restErr);
            ucnv_resetFromUnicode(to);
            if ((restTarget != rest || restErr == U_BUFFER_OVERFLOW_ERROR) && done > pos) {
                --done;
            }
            while (done > pos && !startsCharacter(text, done)) {
                --done;
            }
            const std::int32_t keepBelow = static_cast<std::int32_t>(done - pos);
            const std::size_t out = static_cast<std::size_t>(*target - tailStart);
            std::size_t keep = 0;
            while (keep < out && offsets[keep] < keepBelow) {
                ++keep;
            }
            std::memset(tailStart + keep, 0, out - keep);
            *target = tailStart + keep;
        }
        if (offsets != stackOffsets) {
            zuFree(offsets);
        }
        *consumed = done;
        return convStatusOfIcu(err);
    }
}

// From one converter to the other through UTF-16 pieces of up to PivotUnits units. Each
// piece keeps, for every unit, the offset in the source of the character it came from, so
// that a cut target gives the read count of exactly the characters written. A character
// whose units may run on into the next piece is held back and starts that piece.
ZuConvStatus pivot(char* destination, std::size_t size, const char* source, std::size_t length, std::size_t* written,
                   std::size_t* read, UConverter* from, UConverter* to) {
    const std::size_t maxSize = std::max<std::size_t>(1, static_cast<std::size_t>(ucnv_getMaxCharSize(to)));
    if (length <= size / maxSize && (length + 10) * maxSize <= size) {
        // Room for a unit a byte, as good as every code page gives: the text fits, and ICU's
        // own pivoting (with its direct paths between UTF-8 and the table-driven code pages)
        // is the faster way. Should a compressing code page or a one-to-many mapping defeat
        // the estimate, the careful way starts over.
        UChar pivotBuffer[PivotUnits];
        UChar* pivotSource = pivotBuffer;
        UChar* pivotTarget = pivotBuffer;
        char* target = destination;
        const char* in = source;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &target, destination + size, &in, source + length, pivotBuffer, &pivotSource,
                       &pivotTarget, pivotBuffer + PivotUnits, true, true, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) {
            *written = static_cast<std::size_t>(target - destination);
            *read = static_cast<std::size_t>(in - source);
            return convStatusOfIcu(err);
        }
    }
    ucnv_resetToUnicode(from);
    ucnv_resetFromUnicode(to);
    UChar units[PivotUnits];
    std::int32_t offsets[PivotUnits];
    char* target = destination;
    char* const limit = destination + size;
    const char* in = source;
    const char* const end = source + length;
    // The source position that offset 0 of the current piece stands for.
    const char* base = source;
    std::size_t held = 0;
    for (;;) {
        const char* pieceStart = in;
        UChar* unitsEnd = units + held;
        // Every unit gives at least one byte: a piece larger than the room left only reads
        // ahead in vain.
        const std::size_t room = static_cast<std::size_t>(limit - target);
        const std::size_t pieceUnits = room < PivotUnits - held - 16 ? held + room + 16 : PivotUnits;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(from, &unitsEnd, units + pieceUnits, &in, end, offsets + held, true, &err);
        const bool more = err == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(err) && !more) {
            *written = static_cast<std::size_t>(target - destination);
            *read = static_cast<std::size_t>(pieceStart - source);
            return convStatusOfIcu(err);
        }
        const std::size_t n = static_cast<std::size_t>(unitsEnd - units);
        const std::int32_t shift = static_cast<std::int32_t>(pieceStart - base);
        for (std::size_t i = held; i < n; ++i) {
            // -1: units of a character ICU had begun in the previous piece.
            offsets[i] = offsets[i] < 0 ? (i > 0 ? offsets[i - 1] : 0) : offsets[i] + shift;
        }
        std::size_t whole = n;
        if (more) {
            while (whole > 0 && offsets[whole - 1] == offsets[n - 1]) {
                --whole;
            }
            if (whole == 0) {
                whole = n;
            }
        }
        std::size_t consumed = 0;
        ZuConvStatus status = fromUnicodeWhole(to, &target, limit, PivotText{units, whole, offsets}, !more, &consumed);
        if (status != ZuConvStatus::Complete || !more) {
            *written = static_cast<std::size_t>(target - destination);
            *read = consumed < n ? static_cast<std::size_t>(base + offsets[consumed] - source)
                                 : static_cast<std::size_t>(in - source);
            return status;
        }
        const std::int32_t carried = offsets[whole];
        base += carried;
        held = n - whole;
        for (std::size_t i = 0; i < held; ++i) {
            units[i] = units[whole + i];
            offsets[i] = offsets[whole + i] - carried;
        }
    }
}

// ICU fills a cut UTF-16 target to its last unit, half a surrogate pair included, and holds
// the rest of that character back having read all of it. So, unless there is a unit for
// every byte, the text goes straight into the destination up to a tail of TailUnits units;
// the tail is converted with offsets into a scratch a little larger than the room left, and
// the first character that does not fit whole marks both the cut and the read count. The
// units ICU held back from the straight part come first in the scratch with offset -1; they
// are fewer than TailUnits, so the cut never falls among them.
constexpr std::size_t TailUnits = 64;
constexpr std::size_t TailSpare = 32;

ZuConvStatus toUnicodeWhole(UConverter* from, UChar* destination, std::size_t size, const char* source,
                            std::size_t length, std::size_t* written, std::size_t* read) {
    const std::size_t room = std::min(size, TailUnits);
    UChar* target = destination;
    const char* in = source;
    const char* const end = source + length;
    UErrorCode err = U_ZERO_ERROR;
    if (size > length) {
        // A unit a byte at most, as nearly every code page gives: the text fits in one call.
        // Should a compressing code page (SCSU, BOCU-1) or a one-to-many mapping defeat the
        // estimate, the careful way starts over.
        ucnv_toUnicode(from, &target, destination + size, &in, end, nullptr, true, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) {
            *written = static_cast<std::size_t>(target - destination);
            *read = static_cast<std::size_t>(in - source);
            return convStatusOfIcu(err);
        }
        ucnv_resetToUnicode(from);
        target = destination;
        in = source;
        err = U_ZERO_ERROR;
    }
    if (size > room) {
        ucnv_toUnicode(from, &target, destination + (size - room), &in, end, nullptr, true, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) {
            *written = static_cast<std::size_t>(target - destination);
            *read = static_cast<std::size_t>(in - source);
            return convStatusOfIcu(err);
        }
        err = U_ZERO_ERROR;
    }
    UChar scratch[TailUnits + TailSpare] = {};
    std::int32_t offsets[TailUnits + TailSpare];
    UChar* scratchEnd = scratch;
    const char* const tailSource = in;
    ucnv_toUnicode(from, &scratchEnd, scratch + room + TailSpare, &in, end, offsets, true, &err);
    const std::size_t n = static_cast<std::size_t>(scratchEnd - scratch);
    if (n <= room) {
        std::copy(scratch, scratch + n, target);
        *written = static_cast<std::size_t>(target - destination) + n;
        *read = static_cast<std::size_t>(in - source);
        return convStatusOfIcu(err);
    }
    std::size_t keep = room;
    while (keep > 0 && (offsets[keep] < 0 || offsets[keep] == offsets[keep - 1])) {
        --keep;
    }
    std::copy(scratch, scratch + keep, target);
    ucnv_resetToUnicode(from);
    *written = static_cast<std::size_t>(target - destination) + keep;
    *read = static_cast<std::size_t>(tailSource - source) + static_cast<std::size_t>(std::max(offsets[keep], 0));
    return ZuConvStatus::Truncated;
}

UConverter* openNamed(const char* name, UErrorCode* err) { return ucnv_open(name, err); }
} // namespace

// ---------------------------------------------------------------------------------------
// Lookups

const char* ianaNameOf(std::uint32_t id) {
    const ZuCodePageName* row = findIdName(ZuCodePageTable::IcuNames, id);
    return row ? row->name : nullptr;
}

std::uint32_t codePageFromName(const char* name) {
    if (!name) {
        return zucp::UnknownName;
    }
    const ZuNamedCodePage* row = findNamed(ZuCodePageTable::PreferredNames, name);
    if (!row) {
        row = findNamed(ZuCodePageTable::Names, name);
    }
    return row ? row->id : zucp::UnknownName;
}

const char* preferredCharsetName(std::uint32_t id) {
    const ZuCodePageName* row = findIdName(ZuCodePageTable::PreferredNameOfId, id);
    return row ? row->name : ianaNameOf(id);
}

std::uint32_t codePageFromAppCodePage(std::int32_t number) {
    return findNumbered(ZuCodePageTable::AppCodePages, number);
}

std::uint32_t codePageFromWindows(std::uint32_t number) {
    if (number > static_cast<std::uint32_t>(INT32_MAX)) {
        return zucp::NoCodePage;
    }
    return findNumbered(ZuCodePageTable::WindowsCodePages, static_cast<std::int32_t>(number));
}

void alignUp(std::size_t& value, std::size_t powerOfTwo) { value = (value + powerOfTwo - 1) & ~(powerOfTwo - 1); }

// ---------------------------------------------------------------------------------------
// Status mapping

ZuConvStatus convStatusOfIcu(UErrorCode error) {
    switch (error) {
    case U_BUFFER_OVERFLOW_ERROR:
    case U_STRING_NOT_TERMINATED_WARNING:
        return ZuConvStatus::Truncated;
    case U_ILLEGAL_CHAR_FOUND:
        return ZuConvStatus::Substituted;
    case U_INVALID_TABLE_FORMAT:
    case U_INVALID_TABLE_FILE:
        return ZuConvStatus::BadTable;
    case U_FILE_ACCESS_ERROR:
        return ZuConvStatus::DataMissing;
    default:
        // ICU's other warnings (an ambiguous alias, a default used) are successes.
        return U_SUCCESS(error) ? ZuConvStatus::Complete : ZuConvStatus::Failed;
    }
}

int postIcuStatus(UErrorCode error) {
    if (U_SUCCESS(error)) {
        return 0;
    }
    switch (error) {
    case U_FILE_ACCESS_ERROR:
        postNoData(u"", 0);
        return 1;
    case U_ILLEGAL_CHAR_FOUND:
        postSubstituted();
        return 0;
    case U_INVALID_TABLE_FORMAT:
    case U_INVALID_TABLE_FILE:
        postError(ZuMsgConvBadTable);
        return 1;
    case U_BUFFER_OVERFLOW_ERROR:
        postTruncated();
        return 0;
    default:
        postError(ZuMsgConvFailed);
        return 1;
    }
}

int postConversionStatus(ZuConvStatus status) {
    switch (status) {
    case ZuConvStatus::Complete:
        return 0;
    case ZuConvStatus::Truncated:
        postTruncated();
        return 0;
    case ZuConvStatus::Substituted:
        postSubstituted();
        return 0;
    case ZuConvStatus::BadTable:
        postError(ZuMsgConvBadTable);
        return 1;
    case ZuConvStatus::DataMissing:
        postNoData(u"", 0);
        return 1;
    default:
        postError(ZuMsgConvFailed);
        return 1;
    }
}

// ---------------------------------------------------------------------------------------
// Primitive conversions

void fromUnicodeCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                         std::int32_t length, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
    auto* substitution = static_cast<ZuSubstitutionContext*>(const_cast<void*>(context));
    if (!substitution) {
        return;
    }
    if (reason != UCNV_RESET && reason != UCNV_CLOSE && reason != UCNV_CLONE) {
        if (substitution->mode == 1) {
            return;
        }
        if (substitution->mode != 0) {
            substitution->substituted = 1;
        }
    }
    if (substitution->previousCallback) {
        substitution->previousCallback(substitution->previousContext, args, codeUnits, length, codePoint, reason, err);
    }
}

ZuConvStatus convertMbToMb(char* destination, std::size_t size, const char* source, std::size_t length,
                           std::size_t* written, std::size_t* read, UConverter* from, UConverter* to) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete || !from || !to) {
        return ZuConvStatus::Failed;
    }
    const AsciiBytes ascii = asciiBytesOf(from) & asciiBytesOf(to);
    std::size_t limit = length < size ? length : size;
    std::size_t i = 0;
    if (ascii.all()) {
        while (i + 4 <= limit) {
            std::uint32_t word;
            std::memcpy(&word, source + i, 4);
            if (word & 0x80808080u) {
                break;
            }
            std::memcpy(destination + i, &word, 4);
            i += 4;
        }
    }
    while (i < limit && ascii.has(static_cast<unsigned char>(source[i]))) {
        destination[i] = source[i];
        ++i;
    }
    ZuConvStatus status = ZuConvStatus::Complete;
    std::size_t out = i;
    std::size_t in = i;
    if (i == length) {
        // all ASCII
    } else if (i == size) {
        status = ZuConvStatus::Truncated;
    } else {
        std::size_t w = 0;
        std::size_t r = 0;
        status = pivot(destination + i, size - i, source + i, length - i, &w, &r, from, to);
        out += w;
        in += r;
    }
    if (out < size) {
        destination[out] = 0;
    }
    setOut(written, out);
    setOut(read, in);
    return status;
}

ZuConvStatus convertMbToMbPivot(char* destination, std::size_t size, const char* source, std::size_t length,
                                std::size_t* written, std::size_t* read, UConverter* from, UConverter* to) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete || !from || !to) {
        return ZuConvStatus::Failed;
    }
    std::size_t w = 0;
    std::size_t r = 0;
    ZuConvStatus status = pivot(destination, size, source, length, &w, &r, from, to);
    if (w < size) {
        destination[w] = 0;
    }
    if (w + 1 < size) {
        destination[w + 1] = 0;
    }
    setOut(written, w);
    setOut(read, r);
    return status;
}

ZuConvStatus convertUtf16ToMb(char* destination, std::size_t size, const char16_t* source, std::size_t length,
                              std::size_t* written, std::size_t* read, UConverter* converter, bool swap) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete || !converter) {
        return ZuConvStatus::Failed;
    }
    ucnv_resetFromUnicode(converter);
    char* target = destination;
    char* targetLimit = destination + size;
    ZuConvStatus status = ZuConvStatus::Complete;
    std::size_t consumed = 0;
    if (!swap) {
        status = fromUnicodeWhole(converter, &target, targetLimit, PivotText{source, length, nullptr}, true, &consumed);
    } else {
        // The swapped copy goes through a scratch piece at a time; a surrogate pair is never
        // split between two pieces.
        UChar scratch[SwapChunkUnits];
        for (;;) {
            std::size_t n = length - consumed < SwapChunkUnits ? length - consumed : SwapChunkUnits;
            swapUtf16Bytes(scratch, source + consumed, n);
            bool last = consumed + n == length;
            if (!last && U16_IS_LEAD(scratch[n - 1])) {
                --n;
            }
            std::size_t done = 0;
            status = fromUnicodeWhole(converter, &target, targetLimit, PivotText{scratch, n, nullptr}, last, &done);
            consumed += done;
            if (status != ZuConvStatus::Complete || last) {
                break;
            }
        }
    }
    std::size_t out = static_cast<std::size_t>(target - destination);
    if (out < size) {
        destination[out] = 0;
    }
    setOut(written, out);
    setOut(read, consumed);
    return status;
}

ZuConvStatus convertMbToUtf16(char16_t* destination, std::size_t size, const char* source, std::size_t length,
                              std::size_t* written, std::size_t* read, UConverter* converter, bool swap) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete || !converter) {
        return ZuConvStatus::Failed;
    }
    ucnv_resetToUnicode(converter);
    std::size_t out = 0;
    std::size_t in = 0;
    ZuConvStatus status = toUnicodeWhole(converter, destination, size, source, length, &out, &in);
    if (status == ZuConvStatus::Complete || status == ZuConvStatus::Truncated || status == ZuConvStatus::Substituted) {
        if (out < size) {
            destination[out] = 0;
        }
        if (swap) {
            swapUtf16Bytes(destination, destination, out);
        }
    }
    setOut(written, out);
    setOut(read, in);
    return status;
}

ZuConvStatus utf16ToUtf8(char* destination, std::size_t size, const char16_t* source, std::ptrdiff_t length,
                         std::size_t* written, bool swap) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete) {
        return ZuConvStatus::Failed;
    }
    std::size_t units = length == ZuNts ? strLenW(source) : static_cast<std::size_t>(length);
    if (length < 0 && length != ZuNts) {
        return ZuConvStatus::Failed;
    }
    if (units > INT32_MAX || size > INT32_MAX) {
        return ZuConvStatus::Failed;
    }
    char16_t* swapped = nullptr;
    if (swap && units) {
        swapped = static_cast<char16_t*>(zuMalloc(units * sizeof(char16_t)));
        if (!swapped) {
            return ZuConvStatus::Failed;
        }
        swapUtf16Bytes(swapped, source, units);
        source = swapped;
    }
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t needed = 0;
    u_strToUTF8(destination, static_cast<std::int32_t>(size), &needed, source, static_cast<std::int32_t>(units), &err);
    std::size_t out = static_cast<std::size_t>(needed);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        // ICU reports the length the whole text needs; count what it stored.
        unitsForUtf8Bytes(source, units, size, &out);
        if (out < size) {
            destination[out] = 0;
        }
    }
    zuFree(swapped);
    setOut(written, out > size ? size : out);
    return convStatusOfIcu(err);
}

ZuConvStatus utf8ToUtf16(char16_t* destination, std::size_t size, const char* source, std::ptrdiff_t length,
                         std::size_t* written, bool swap) {
    if (missingArguments(destination, size, source) != ZuConvStatus::Complete) {
        return ZuConvStatus::Failed;
    }
    if ((length < 0 && length != ZuNts) || length > INT32_MAX || size > INT32_MAX) {
        return ZuConvStatus::Failed;
    }
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t needed = 0;
    u_strFromUTF8(destination, static_cast<std::int32_t>(size), &needed, source,
                  length == ZuNts ? -1 : static_cast<std::int32_t>(length), &err);
    std::size_t out = static_cast<std::size_t>(needed);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out = size;
        // ICU fills the buffer to the last unit; a cut never leaves half a surrogate pair.
        if (U16_IS_LEAD(destination[out - 1])) {
            --out;
            if (out < size) {
                destination[out] = 0;
            }
        }
    }
    if (swap && (U_SUCCESS(err) || err == U_BUFFER_OVERFLOW_ERROR)) {
        swapUtf16Bytes(destination, destination, out);
    }
    setOut(written, out);
    return convStatusOfIcu(err);
}

void swapUtf16Bytes(char16_t* destination, const char16_t* source, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t v;
        std::memcpy(&v, source + i, 8);
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(destination + i, &v, 8);
    }
    for (; i < count; ++i) {
        destination[i] = static_cast<char16_t>((source[i] << 8) | (source[i] >> 8));
    }
}

std::size_t strNLenW(const char16_t* text, std::size_t maximum) {
    if (!text) {
        return 0;
    }
    std::size_t n = 0;
    while (n < maximum && text[n]) {
        ++n;
    }
    return n;
}

std::size_t utf8CompleteLength(const char* text, std::size_t length) {
    if (!text || length == 0) {
        return 0;
    }
    auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = length;
    std::size_t trail = 0;
    while (i > 0 && trail < 4 && (byte(i - 1) & 0xC0) == 0x80) {
        --i;
        ++trail;
    }
    if (i == 0) {
        // Nothing but continuation bytes: no character ends here.
        return length <= 3 ? 0 : length;
    }
    if (trail == 4) {
        return length; // malformed, nothing that a cut could repair
    }
    unsigned char lead = byte(i - 1);
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return trail + 1 < need ? i - 1 : length;
}

// ---------------------------------------------------------------------------------------
// Keyed tables

ZuKeyedTable::~ZuKeyedTable() {
    zuFree(keys);
    zuFree(values);
}

int ZuKeyedTable::open(std::uint32_t initialCapacity) {
    if (initialCapacity == 0) {
        initialCapacity = 1;
    }
    keys = static_cast<std::uint32_t*>(zuMalloc(initialCapacity * sizeof(std::uint32_t)));
    values = static_cast<void**>(zuMalloc(initialCapacity * sizeof(void*)));
    if (!keys || !values) {
        zuFree(keys);
        zuFree(values);
        keys = nullptr;
        values = nullptr;
        return 1;
    }
    capacity = initialCapacity;
    return 0;
}

std::uint32_t ZuKeyedTable::indexOf(std::uint32_t key) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (keys[i] == key) {
            return i;
        }
    }
    return count;
}

int ZuKeyedTable::add(std::uint32_t key, void* value) {
    if (count == capacity) {
        std::uint32_t bigger = capacity ? capacity * 2 : 1;
        auto* newKeys = static_cast<std::uint32_t*>(zuMalloc(bigger * sizeof(std::uint32_t)));
        auto* newValues = static_cast<void**>(zuMalloc(bigger * sizeof(void*)));
        if (!newKeys || !newValues) {
            zuFree(newKeys);
            zuFree(newValues);
            return 1;
        }
        if (count) {
            copyBytes(newKeys, keys, count * sizeof(std::uint32_t));
            copyBytes(newValues, values, count * sizeof(void*));
        }
        zuFree(keys);
        zuFree(values);
        keys = newKeys;
        values = newValues;
        capacity = bigger;
    }
    keys[count] = key;
    values[count] = value;
    ++count;
    return 0;
}

ZuConverterCache::~ZuConverterCache() {
    for (std::uint32_t i = 0; i < count; ++i) {
        ucnv_close(converterAt(i));
    }
}

ZuKeyedBlockCache::~ZuKeyedBlockCache() {
    for (std::uint32_t i = 0; i < count; ++i) {
        zuFree(values[i]);
    }
}

ZuConverterNameCache::~ZuConverterNameCache() {
    for (std::uint32_t i = 0; i < count; ++i) {
        ucnv_close(converters[i]);
        zuFree(names[i]);
    }
    zuFree(names);
    zuFree(lengths);
    zuFree(converters);
}

int ZuConverterNameCache::open(std::uint32_t initialCapacity) {
    if (initialCapacity == 0) {
        initialCapacity = 1;
    }
    names = static_cast<char**>(zuMalloc(initialCapacity * sizeof(char*)));
    lengths = static_cast<std::uint32_t*>(zuMalloc(initialCapacity * sizeof(std::uint32_t)));
    converters = static_cast<UConverter**>(zuMalloc(initialCapacity * sizeof(UConverter*)));
    if (!names || !lengths || !converters) {
        zuFree(names);
        zuFree(lengths);
        zuFree(converters);
        names = nullptr;
        lengths = nullptr;
        converters = nullptr;
        return 1;
    }
    capacity = initialCapacity;
    return 0;
}

std::uint32_t ZuConverterNameCache::indexOf(const char* name, std::uint32_t length) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (lengths[i] == length && (length == 0 || std::memcmp(names[i], name, length) == 0)) {
            return i;
        }
    }
    return count;
}

int ZuConverterNameCache::add(char* name, std::uint32_t length, UConverter* converter) {
    if (count == capacity) {
        std::uint32_t bigger = capacity ? capacity * 2 : 1;
        auto* newNames = static_cast<char**>(zuMalloc(bigger * sizeof(char*)));
        auto* newLengths = static_cast<std::uint32_t*>(zuMalloc(bigger * sizeof(std::uint32_t)));
        auto* newConverters = static_cast<UConverter**>(zuMalloc(bigger * sizeof(UConverter*)));
        if (!newNames || !newLengths || !newConverters) {
            zuFree(newNames);
            zuFree(newLengths);
            zuFree(newConverters);
            return 1;
        }
        if (count) {
            copyBytes(newNames, names, count * sizeof(char*));
            copyBytes(newLengths, lengths, count * sizeof(std::uint32_t));
            copyBytes(newConverters, converters, count * sizeof(UConverter*));
        }
        zuFree(names);
        zuFree(lengths);
        zuFree(converters);
        names = newNames;
        lengths = newLengths;
        converters = newConverters;
        capacity = bigger;
    }
    names[count] = name;
    lengths[count] = length;
    converters[count] = converter;
    ++count;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Complete characters of a code page

int codePageCompleteLength(ZuKeyedBlockCache* cache, UConverter* converter, std::uint32_t id, const char* text,
                           std::size_t length, std::size_t* result) {
    if (length == 0) {
        *result = 0;
        return 0;
    }
    if (!converter || !text) {
        return 1;
    }
    const std::int32_t maxSize = ucnv_getMaxCharSize(converter);
    if (maxSize <= 1) {
        *result = length;
        return 0;
    }
    if (!cache) {
        return 1;
    }
    const unsigned char* leads = cache->blockOf(id);
    if (!leads) {
        // Only table-driven converters know their lead bytes; stateful ones (ISO-2022,
        // EBCDIC with shifts) and the algorithmic ones answer nothing.
        UBool starters[256];
        UErrorCode err = U_ZERO_ERROR;
        ucnv_getStarters(converter, starters, &err);
        if (U_FAILURE(err) || ucnv_getType(converter) == UCNV_EBCDIC_STATEFUL) {
            return 1;
        }
        auto* block = static_cast<unsigned char*>(zuMalloc(256));
        if (!block) {
            return 1;
        }
        for (int b = 0; b < 256; ++b) {
            block[b] = starters[b] ? 1 : 0;
        }
        if (cache->add(id, block)) {
            zuFree(block);
            return 1;
        }
        leads = block;
    }
    auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (length == 1) {
        *result = leads[byte(0)] ? 0 : 1;
        return 0;
    }
    // Trail bytes of the multi-byte code pages overlap the lead-byte range, so a look
    // back from the end cannot tell where the last character starts: walk forward.
    if (maxSize == 2) {
        std::size_t i = 0;
        while (i < length) {
            std::size_t step = leads[byte(i)] ? 2 : 1;
            if (i + step > length) {
                break;
            }
            i += step;
        }
        *result = i;
        return 0;
    }
    // Longer characters: the converter measures each one that starts with a lead byte,
    // with the stop callback so that an incomplete character is an error rather than a
    // substitute.
    UConverterToUCallback oldAction = nullptr;
    const void* oldContext = nullptr;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, &oldAction, &oldContext, &err);
    std::size_t i = 0;
    while (i < length) {
        if (!leads[byte(i)]) {
            ++i;
            continue;
        }
        ucnv_resetToUnicode(converter);
        const char* in = text + i;
        UErrorCode step = U_ZERO_ERROR;
        ucnv_getNextUChar(converter, &in, text + length, &step);
        if (step == U_TRUNCATED_CHAR_FOUND || (U_FAILURE(step) && in == text + length)) {
            break;
        }
        std::size_t advanced = static_cast<std::size_t>(in - (text + i));
        i += advanced ? advanced : 1;
    }
    ucnv_resetToUnicode(converter);
    UErrorCode restore = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, oldAction, oldContext, nullptr, nullptr, &restore);
    *result = i;
    return 0;
}

// ---------------------------------------------------------------------------------------
// ZuCharConverter

ZuCharConverter::~ZuCharConverter() {
    delete converterCache;
    delete leadByteCache;
    delete nameCache;
}

int ZuCharConverter::open(std::uint32_t initialCapacity) {
    if (!converterCache) {
        converterCache = new ZuConverterCache;
        if (!converterCache || converterCache->open(initialCapacity)) {
            return 1;
        }
    }
    if (!leadByteCache) {
        leadByteCache = new ZuKeyedBlockCache;
        if (!leadByteCache || leadByteCache->open(initialCapacity)) {
            return 1;
        }
    }
    if (!nameCache) {
        nameCache = new ZuConverterNameCache;
        if (!nameCache || nameCache->open(initialCapacity)) {
            return 1;
        }
    }
    return 0;
}

void ZuCharConverter::setFallback(bool flag) {
    fallback = flag;
    if (converterCache) {
        for (std::uint32_t i = 0; i < converterCache->count; ++i) {
            ucnv_setFallback(converterCache->converterAt(i), flag);
        }
    }
    if (nameCache) {
        for (std::uint32_t i = 0; i < nameCache->count; ++i) {
            ucnv_setFallback(nameCache->converters[i], flag);
        }
    }
}

int ZuCharConverter::install(UConverter* converter) {
    UConverterFromUCallback oldAction = nullptr;
    const void* oldContext = nullptr;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, fromUnicodeCallback, &substitution, &oldAction, &oldContext, &err);
    if (U_FAILURE(err)) {
        // A failure, so a general-error state rather than the truncation one.
        postMessageError(zuSqlStateTextMessage(ZuSqlStateIndex::SHY000))
            ->setSqlState(ZuSqlStateIndex::SHY000)
            ->addParamA(" Unable to set callback");
        return 1;
    }
    // Every converter of this context shares one substitution context; keep the first
    // real previous callback so the chain never calls back into itself.
    if (oldAction != fromUnicodeCallback) {
        substitution.previousCallback = oldAction;
        substitution.previousContext = oldContext;
    }
    if (fallback) {
        ucnv_setFallback(converter, true);
    }
    return 0;
}

int ZuCharConverter::prepare(std::uint32_t id, UConverter** converter) {
    if (id == currentId && currentConverter) {
        *converter = currentConverter;
        return 0;
    }
    if (!converterCache && open(31)) {
        return 1;
    }
    std::uint32_t i = converterCache->indexOf(id);
    if (i < converterCache->count) {
        currentId = id;
        currentConverter = converterCache->converterAt(i);
        *converter = currentConverter;
        return 0;
    }
    const char* name = id == 0 ? nullptr : ianaNameOf(id);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* opened = openNamed(name, &err);
    if (U_FAILURE(err)) {
        if (opened) {
            ucnv_close(opened);
        }
        if (err == U_FILE_ACCESS_ERROR) {
            postNoData(id);
        } else {
            postIcuStatus(err);
        }
        return 1;
    }
    if (install(opened) || converterCache->add(id, opened)) {
        ucnv_close(opened);
        return 1;
    }
    currentId = id;
    currentConverter = opened;
    *converter = opened;
    return 0;
}

int ZuCharConverter::prepareByName(const char* name, std::uint32_t length, UConverter** converter) {
    if (!name) {
        postError(ZuMsgConvFailed);
        return 1;
    }
    if (currentNameConverter && currentNameLength == length && std::memcmp(currentName, name, length) == 0) {
        *converter = currentNameConverter;
        return 0;
    }
    if (!nameCache && open(31)) {
        return 1;
    }
    std::uint32_t i = nameCache->indexOf(name, length);
    if (i < nameCache->count) {
        currentName = nameCache->names[i];
        currentNameLength = length;
        currentNameConverter = nameCache->converters[i];
        *converter = currentNameConverter;
        return 0;
    }
    char* copy = static_cast<char*>(zuMalloc(std::size_t(length) + 1));
    if (!copy) {
        return 1;
    }
    copyBytes(copy, name, length);
    copy[length] = 0;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* opened = openNamed(copy, &err);
    if (U_FAILURE(err)) {
        if (opened) {
            ucnv_close(opened);
        }
        if (err == U_FILE_ACCESS_ERROR) {
            postError(ZuMsgConvNoData)->addParamA(copy);
        } else {
            postIcuStatus(err);
        }
        zuFree(copy);
        return 1;
    }
    if (install(opened) || nameCache->add(copy, length, opened)) {
        ucnv_close(opened);
        zuFree(copy);
        return 1;
    }
    currentName = copy;
    currentNameLength = length;
    currentNameConverter = opened;
    *converter = opened;
    return 0;
}

std::uint32_t ZuCharConverter::minCharSize(std::uint32_t id) {
    UConverter* converter = nullptr;
    if (prepare(id, &converter)) {
        return 0;
    }
    return static_cast<std::uint32_t>(ucnv_getMinCharSize(converter));
}

namespace {
// A replaced character is reported even when the text was also cut short: the two
// warnings say different things to the application.
int postWithSubstitution(ZuConvStatus status, ZuSubstitutionContext& substitution) {
    if (substitution.substituted) {
        substitution.substituted = 0;
        if (status == ZuConvStatus::Complete) {
            status = ZuConvStatus::Substituted;
        } else if (status == ZuConvStatus::Truncated) {
            postSubstituted();
        }
    }
    return postConversionStatus(status);
}
} // namespace

int ZuCharConverter::convertBetween(char* destination, std::size_t size, const char* source, std::size_t length,
                                    std::size_t* written, std::size_t* read, std::uint32_t fromId, std::uint32_t toId) {
    UConverter* from = nullptr;
    UConverter* to = nullptr;
    if (prepare(fromId, &from) || prepare(toId, &to)) {
        return 1;
    }
    substitution.substituted = 0;
    ZuConvStatus status = convertMbToMbPivot(destination, size, source, length, written, read, from, to);
    return postWithSubstitution(status, substitution);
}

int ZuCharConverter::fromUtf16(char* destination, std::size_t size, const char16_t* source, std::size_t length,
                               std::size_t* written, std::size_t* read, std::uint32_t id, bool swap) {
    UConverter* converter = nullptr;
    if (prepare(id, &converter)) {
        return 1;
    }
    substitution.substituted = 0;
    ZuConvStatus status = convertUtf16ToMb(destination, size, source, length, written, read, converter, swap);
    return postWithSubstitution(status, substitution);
}

int ZuCharConverter::toUtf16(char16_t* destination, std::size_t size, const char* source, std::size_t length,
                             std::size_t* written, std::size_t* read, std::uint32_t id, bool swap) {
    UConverter* converter = nullptr;
    if (prepare(id, &converter)) {
        return 1;
    }
    return postConversionStatus(convertMbToUtf16(destination, size, source, length, written, read, converter, swap));
}

int ZuCharConverter::fromUtf16Le(char* destination, std::size_t size, const char* source, std::ptrdiff_t length,
                                 std::size_t* written, std::size_t* read) {
    // The 8-bit argument may hold its UTF-16 at an odd address.
    const char16_t* units = nullptr;
    char16_t* aligned = nullptr;
    std::size_t count = 0;
    if (length < 0) {
        if (reinterpret_cast<std::uintptr_t>(source) % alignof(char16_t) == 0) {
            count = strLenW(reinterpret_cast<const char16_t*>(source));
        } else {
            while (source[2 * count] || source[2 * count + 1]) {
                ++count;
            }
        }
    } else {
        count = static_cast<std::size_t>(length) / 2;
    }
    if (reinterpret_cast<std::uintptr_t>(source) % alignof(char16_t) == 0) {
        units = reinterpret_cast<const char16_t*>(source);
    } else if (count) {
        aligned = static_cast<char16_t*>(zuMalloc(count * sizeof(char16_t)));
        if (!aligned) {
            return 1;
        }
        copyBytes(aligned, source, count * sizeof(char16_t));
        units = aligned;
    } else {
        static const char16_t empty = 0;
        units = &empty;
    }
    std::size_t out = 0;
    ZuConvStatus status = utf16ToUtf8(destination, size, units, static_cast<std::ptrdiff_t>(count), &out, false);
    setOut(written, out);
    if (read) {
        std::size_t consumed = status == ZuConvStatus::Complete ? count : unitsForUtf8Bytes(units, count, out);
        *read = consumed * 2;
    }
    zuFree(aligned);
    return postConversionStatus(status);
}

int ZuCharConverter::convert(char* destination, std::size_t size, const char* source, std::ptrdiff_t length,
                             std::size_t* written, std::size_t* read, std::uint32_t fromId) {
    if (!destination || !size || !source) {
        return postConversionStatus(ZuConvStatus::Failed);
    }
    if (fromId == zucp::Utf8) {
        std::size_t n = length < 0 ? strLen(source) : static_cast<std::size_t>(length);
        std::size_t copied = n;
        if (n > size) {
            // Cut on a character boundary: a partial sequence would be invalid UTF-8.
            copied = utf8CompleteLength(source, size);
            postTruncated();
        }
        copyBytes(destination, source, copied);
        if (copied < size) {
            destination[copied] = 0;
        }
        setOut(written, copied);
        setOut(read, copied);
        return 0;
    }
    if (fromId == zucp::Utf16LE) {
        return fromUtf16Le(destination, size, source, length, written, read);
    }
    std::size_t n = length < 0 ? strLen(source) : static_cast<std::size_t>(length);
    if (needsFullPivot(fromId)) {
        return convertBetween(destination, size, source, n, written, read, fromId, zucp::Utf8);
    }
    UConverter* from = nullptr;
    if (prepare(fromId, &from)) {
        return 1;
    }
    if (!utf8Converter && prepareByName("UTF8", 4, &utf8Converter)) {
        return 1;
    }
    return postConversionStatus(convertMbToMb(destination, size, source, n, written, read, from, utf8Converter));
}

// ---------------------------------------------------------------------------------------
// ZuConverterPool

namespace {
struct PoolLock {
    explicit PoolLock(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~PoolLock() { pthread_mutex_unlock(&mutex); }
    pthread_mutex_t& mutex;
};

void sizesOf(UConverter* converter, std::uint32_t* maxBytes, std::uint32_t* minBytes) {
    if (maxBytes) {
        *maxBytes = static_cast<std::uint32_t>(ucnv_getMaxCharSize(converter));
    }
    if (minBytes) {
        *minBytes = static_cast<std::uint32_t>(ucnv_getMinCharSize(converter));
    }
}

// The sizes and the substitute of a converter opened for a new row.
void describeRow(UConverter* converter, ZuConverterPool::Row& row) {
    sizesOf(converter, &row.maxBytes, &row.minBytes);
    UErrorCode err = U_ZERO_ERROR;
    row.substituteLength = static_cast<std::int8_t>(sizeof row.substitute);
    ucnv_getSubstChars(converter, row.substitute, &row.substituteLength, &err);
    if (U_FAILURE(err)) {
        row.substituteLength = -1; // no converter of the row is ever pooled
    }
}

bool sameSubstitute(UConverter* converter, const ZuConverterPool::Row& row) {
    char substitute[ZuConverterPool::MaxSubstitute];
    std::int8_t length = static_cast<std::int8_t>(sizeof substitute);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_getSubstChars(converter, substitute, &length, &err);
    return U_SUCCESS(err) && length == row.substituteLength &&
           std::memcmp(substitute, row.substitute, static_cast<std::size_t>(length)) == 0;
}

// ICU keeps, across a reset, its choice of a table code page's one-byte substitute when the
// character that made the choice was then dropped as ignorable (the soft hyphen into
// Shift_JIS): the next unmappable character, in whatever later text, gets that byte rather
// than the full substitute. Only writing a substitute clears the choice, so one is written
// into scratch and thrown away.
void clearSubstituteChoice(UConverter* converter) {
    switch (ucnv_getType(converter)) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_EBCDIC_STATEFUL:
        break;
    default:
        return;
    }
    const UChar lone = 0xD800;
    char scratch[ZuConverterPool::MaxSubstitute];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUChars(converter, scratch, sizeof scratch, &lone, 1, &err);
}

void defaultSizes(std::uint32_t* maxBytes, std::uint32_t* minBytes) {
    if (maxBytes) {
        *maxBytes = 2;
    }
    if (minBytes) {
        *minBytes = 1;
    }
}
} // namespace

ZuConverterPool::~ZuConverterPool() {
    closeAll();
    pthread_mutex_destroy(&lock);
}

std::uint32_t ZuConverterPool::rowOf(std::uint32_t id) const {
    for (std::uint32_t i = 0; i < codePageCount; ++i) {
        if (rows[i].id == id) {
            return i;
        }
    }
    return codePageCount;
}

UConverter* ZuConverterPool::openFor(std::uint32_t id, const char* name, ZuSubstitutionContext** context,
                                     bool postFailure) {
    *context = nullptr;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &err);
    if (U_FAILURE(err)) {
        if (converter) {
            ucnv_close(converter);
        }
        if (postFailure) {
            if (err == U_FILE_ACCESS_ERROR) {
                postNoData(id);
            } else {
                postIcuStatus(err);
            }
        }
        return nullptr;
    }
    if (substitutionMode != 0) {
        auto* made = static_cast<ZuSubstitutionContext*>(zuMalloc(sizeof(ZuSubstitutionContext)));
        if (!made) {
            ucnv_close(converter);
            return nullptr;
        }
        *made = ZuSubstitutionContext{};
        made->mode = substitutionMode;
        UErrorCode cbErr = U_ZERO_ERROR;
        ucnv_setFromUCallBack(converter, fromUnicodeCallback, made, &made->previousCallback, &made->previousContext,
                              &cbErr);
        if (U_FAILURE(cbErr)) {
            if (postFailure) {
                postIcuStatus(cbErr);
            }
            zuFree(made);
            ucnv_close(converter);
            return nullptr;
        }
        *context = made;
    }
    if (fallback) {
        ucnv_setFallback(converter, true);
    }
    return converter;
}

void ZuConverterPool::addCodePage(std::uint32_t id, std::uint32_t* maxBytes, std::uint32_t* minBytes) {
    if (isUtf16Id(id)) {
        if (maxBytes) {
            *maxBytes = 2;
        }
        if (minBytes) {
            *minBytes = 2;
        }
        return;
    }
    PoolLock guard(lock);
    std::uint32_t r = rowOf(id);
    if (r < codePageCount) {
        if (maxBytes) {
            *maxBytes = rows[r].maxBytes;
        }
        if (minBytes) {
            *minBytes = rows[r].minBytes;
        }
        return;
    }
    const char* name = ianaNameOf(id);
    if (codePageCount == codePageCapacity) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* probe = ucnv_open(name, &err);
        if (U_FAILURE(err)) {
            if (probe) {
                ucnv_close(probe);
            }
            defaultSizes(maxBytes, minBytes);
            return;
        }
        sizesOf(probe, maxBytes, minBytes);
        ucnv_close(probe);
        return;
    }
    ZuSubstitutionContext* context = nullptr;
    UConverter* converter = openFor(id, name, &context, false);
    if (!converter) {
        defaultSizes(maxBytes, minBytes);
        return;
    }
    Row& row = rows[codePageCount];
    row = Row{id, name, 0, 0, 1, {converter, nullptr, nullptr}, {}, 0};
    describeRow(converter, row);
    contexts[codePageCount][0] = context;
    ++codePageCount;
    if (maxBytes) {
        *maxBytes = row.maxBytes;
    }
    if (minBytes) {
        *minBytes = row.minBytes;
    }
}

UConverter* ZuConverterPool::acquire(std::uint32_t id, ZuSubstitutionContext** context) {
    ZuSubstitutionContext* made = nullptr;
    PoolLock guard(lock);
    std::uint32_t r = rowOf(id);
    if (r == codePageCount) {
        const char* name = ianaNameOf(id);
        UConverter* converter = openFor(id, name, &made, true);
        if (converter && codePageCount < codePageCapacity) {
            Row& row = rows[codePageCount];
            row = Row{id, name, 0, 0, 0, {nullptr, nullptr, nullptr}, {}, 0};
            describeRow(converter, row);
            ++codePageCount;
        }
        if (context) {
            *context = made;
        }
        return converter;
    }
    Row& row = rows[r];
    if (row.pooled) {
        --row.pooled;
        UConverter* converter = row.converters[row.pooled];
        row.converters[row.pooled] = nullptr;
        made = contexts[r][row.pooled];
        contexts[r][row.pooled] = nullptr;
        if (made) {
            made->substituted = 0;
        }
        if (context) {
            *context = made;
        }
        return converter;
    }
    UConverter* converter = openFor(id, row.name, &made, true);
    if (context) {
        *context = made;
    }
    return converter;
}

void ZuConverterPool::release(std::uint32_t id, UConverter* converter, ZuSubstitutionContext* context) {
    if (!converter) {
        zuFree(context);
        return;
    }
    // The converter is still the borrower's alone: it is made over before the lock. The
    // callbacks go first, as the reset calls them and a borrower's may point at its own
    // state, gone by now. ICU's defaults are those of a converter just opened.
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    clearSubstituteChoice(converter);
    // A converter handed back mid-text must not carry its state to the next borrower.
    ucnv_reset(converter);
    if (context) {
        context->previousCallback = UCNV_FROM_U_CALLBACK_SUBSTITUTE;
        context->previousContext = nullptr;
        ucnv_setFromUCallBack(converter, fromUnicodeCallback, context, nullptr, nullptr, &err);
    }
    {
        PoolLock guard(lock);
        std::uint32_t r = rowOf(id);
        // The mode may have changed while the converter was out: a context made for another
        // mode, or its presence or absence, would substitute the old way.
        const bool fitsMode =
            context ? substitutionMode != 0 && context->mode == substitutionMode : substitutionMode == 0;
        if (U_SUCCESS(err) && fitsMode && r < codePageCount && rows[r].pooled < MaxPooled &&
            sameSubstitute(converter, rows[r])) {
            Row& row = rows[r];
            ucnv_setFallback(converter, fallback);
            row.converters[row.pooled] = converter;
            contexts[r][row.pooled] = context;
            ++row.pooled;
            return;
        }
    }
    ucnv_close(converter);
    zuFree(context);
}

void ZuConverterPool::setFallback(bool flag) {
    PoolLock guard(lock);
    fallback = flag;
    for (std::uint32_t r = 0; r < codePageCount; ++r) {
        for (std::uint32_t i = 0; i < rows[r].pooled; ++i) {
            ucnv_setFallback(rows[r].converters[i], flag);
        }
    }
}

void ZuConverterPool::closeAll() {
    PoolLock guard(lock);
    for (std::uint32_t r = 0; r < codePageCount; ++r) {
        for (std::uint32_t i = 0; i < rows[r].pooled; ++i) {
            ucnv_close(rows[r].converters[i]);
            rows[r].converters[i] = nullptr;
            zuFree(contexts[r][i]);
            contexts[r][i] = nullptr;
        }
        rows[r].pooled = 0;
    }
}
