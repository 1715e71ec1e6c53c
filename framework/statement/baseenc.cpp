#include "baseenc.h"

#include "zuerror.h"
#include "zusqlstate.h"

#include <sql.h>

#include <algorithm>
#include <cstring>

namespace {

enum class Kind { Le, Be, Icu };

std::uint32_t idOf(std::int32_t encoding) {
    return encoding < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(encoding))
                        : static_cast<std::uint32_t>(encoding);
}

// One end of a conversion. The converter is borrowed from the pool only when needed and
// handed back when the conversion ends.
struct Side {
    Side(std::int32_t encoding, ZuConverterPool& pool) : encoding(encoding), id(idOf(encoding)), pool(pool) {
        kind = id == zucp::Utf16LE ? Kind::Le : id == zucp::Utf16BE ? Kind::Be : Kind::Icu;
    }
    ~Side() {
        if (conv) {
            pool.release(id, conv, context);
        }
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    bool utf16() const { return kind != Kind::Icu; }
    // Read as UTF-16LE units where a character boundary is looked for.
    bool utf16Layout() const { return utf16() || id == zucp::Utf16; }
    UConverter* converter() {
        if (!conv && !failed) {
            conv = pool.acquire(id, &context);
            failed = conv == nullptr;
        }
        return conv;
    }
    bool substituted() {
        if (context && context->substituted) {
            context->substituted = 0;
            return true;
        }
        return false;
    }

    std::int32_t encoding;
    std::uint32_t id;
    ZuConverterPool& pool;
    Kind kind;
    UConverter* conv = nullptr;
    ZuSubstitutionContext* context = nullptr;
    bool failed = false;
};

std::uint8_t byteAt(const void* p, std::size_t i) { return static_cast<const std::uint8_t*>(p)[i]; }

char16_t unitAt(const void* p, std::size_t unit, bool bigEndian) {
    const std::uint8_t* b = static_cast<const std::uint8_t*>(p) + 2 * unit;
    return bigEndian ? static_cast<char16_t>(b[0] << 8 | b[1]) : static_cast<char16_t>(b[1] << 8 | b[0]);
}

bool isLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Blanks of an encoding, for the tail beyond the capacity.
bool allBlanks(const Side& side, const void* text, std::size_t from, std::size_t length) {
    if (side.utf16Layout()) {
        from &= ~std::size_t{1};
        for (std::size_t i = from; i + 1 < length; i += 2) {
            if (unitAt(text, i / 2, side.kind == Kind::Be) != 0x0020) {
                return false;
            }
        }
        return (length - from) % 2 == 0;
    }
    const std::uint8_t blank = side.encoding < 0 ? 0x40 : 0x20;
    for (std::size_t i = from; i < length; ++i) {
        if (byteAt(text, i) != blank) {
            return false;
        }
    }
    return true;
}

// The stop callback makes an incomplete character an error rather than a substitute.
struct StopCallback {
    explicit StopCallback(UConverter* c) : converter(c) {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, &oldAction, &oldContext, &err);
        ucnv_resetToUnicode(converter);
    }
    ~StopCallback() {
        ucnv_resetToUnicode(converter);
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter, oldAction, oldContext, nullptr, nullptr, &err);
    }
    UConverter* converter;
    UConverterToUCallback oldAction = nullptr;
    const void* oldContext = nullptr;
};

// Bytes of the first character of text, 0 when it is not complete within length.
std::size_t firstCharLength(Side& side, const void* text, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    if (side.utf16Layout()) {
        if (length < 2) {
            return 0;
        }
        if (isLead(unitAt(text, 0, side.kind == Kind::Be))) {
            return length >= 4 ? 4 : 0;
        }
        return 2;
    }
    const std::uint8_t lead = byteAt(text, 0);
    if (side.id == zucp::Utf8) {
        std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return need <= length ? need : 0;
    }
    UConverter* converter = side.converter();
    if (!converter) {
        return 1;
    }
    const std::size_t maxSize = static_cast<std::size_t>(ucnv_getMaxCharSize(converter));
    if (maxSize <= 1 || static_cast<std::size_t>(ucnv_getMinCharSize(converter)) == maxSize) {
        return maxSize <= length ? std::max<std::size_t>(maxSize, 1) : 0;
    }
    StopCallback stop(converter);
    const char* begin = static_cast<const char*>(text);
    const char* in = begin;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_getNextUChar(converter, &in, begin + length, &err);
    if (err == U_TRUNCATED_CHAR_FOUND || err == U_INDEX_OUTOFBOUNDS_ERROR) {
        return 0;
    }
    return in > begin ? static_cast<std::size_t>(in - begin) : 1;
}

std::size_t completeLength(Side& side, const void* text, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    if (side.utf16Layout()) {
        length &= ~std::size_t{1};
        if (length >= 2 && isLead(unitAt(text, length / 2 - 1, side.kind == Kind::Be))) {
            length -= 2;
        }
        return length;
    }
    if (side.id == zucp::Utf8) {
        return utf8CompleteLength(static_cast<const char*>(text), length);
    }
    UConverter* converter = side.converter();
    if (!converter) {
        return length;
    }
    const std::size_t maxSize = static_cast<std::size_t>(ucnv_getMaxCharSize(converter));
    if (maxSize <= 1) {
        return length;
    }
    if (static_cast<std::size_t>(ucnv_getMinCharSize(converter)) == maxSize) {
        return length - length % maxSize;
    }
    // Trail bytes of the double-byte code pages overlap the lead bytes: only a walk from
    // the start tells where the last character begins.
    StopCallback stop(converter);
    const char* begin = static_cast<const char*>(text);
    const char* end = begin + length;
    const char* in = begin;
    while (in < end) {
        const char* at = in;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_getNextUChar(converter, &in, end, &err);
        if (err == U_TRUNCATED_CHAR_FOUND || err == U_INDEX_OUTOFBOUNDS_ERROR) {
            return static_cast<std::size_t>(at - begin);
        }
        if (in <= at) {
            in = at + 1; // an illegal byte counts as a character of its own
        }
    }
    return length;
}

// Whole UTF-16 units from one byte order into either, never ending inside a surrogate pair.
ZuConvStatus copyUnits(const Side& from, const Side& to, const void* source, std::size_t length, void* target,
                       std::size_t capacity, std::size_t* written, std::size_t* read) {
    const std::size_t units = length / 2;
    std::size_t n = std::min(units, capacity / 2);
    if (n < units && n > 0 && isLead(unitAt(source, n - 1, from.kind == Kind::Be))) {
        --n;
    }
    auto* out = static_cast<std::uint8_t*>(target);
    const auto* in = static_cast<const std::uint8_t*>(source);
    if ((from.kind == Kind::Be) == (to.kind == Kind::Be)) {
        std::memcpy(out, in, 2 * n);
    } else {
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            std::uint32_t v;
            std::memcpy(&v, in + 2 * i, 4);
            v = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
            std::memcpy(out + 2 * i, &v, 4);
        }
        for (; i < n; ++i) {
            out[2 * i] = in[2 * i + 1];
            out[2 * i + 1] = in[2 * i];
        }
    }
    *written = 2 * n;
    *read = 2 * n;
    return n < units ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
}

constexpr std::size_t ChunkUnits = 1024;

bool failedStatus(ZuConvStatus s) {
    return s != ZuConvStatus::Complete && s != ZuConvStatus::Truncated && s != ZuConvStatus::Substituted;
}

// A converter's text into UTF-16 of either byte order, through a stack chunk so that the
// target needs no alignment.
ZuConvStatus icuToUtf16(Side& from, bool bigEndian, const char* source, std::size_t length, std::uint8_t* target,
                        std::size_t capacity, std::size_t* written, std::size_t* read) {
    *written = 0;
    *read = 0;
    UConverter* converter = from.converter();
    if (!converter) {
        return ZuConvStatus::Failed;
    }
    char16_t chunk[ChunkUnits];
    while (*read < length) {
        const std::size_t roomUnits = (capacity - *written) / 2;
        if (roomUnits == 0) {
            return ZuConvStatus::Truncated;
        }
        std::size_t units = 0;
        std::size_t consumed = 0;
        ZuConvStatus s = convertMbToUtf16(chunk, std::min(roomUnits, ChunkUnits), source + *read, length - *read,
                                          &units, &consumed, converter, bigEndian);
        if (failedStatus(s)) {
            return s;
        }
        std::memcpy(target + *written, chunk, 2 * units);
        *written += 2 * units;
        *read += consumed;
        if (s != ZuConvStatus::Truncated) {
            continue;
        }
        if (roomUnits > ChunkUnits) {
            continue; // only the chunk filled
        }
        return ZuConvStatus::Truncated;
    }
    return ZuConvStatus::Complete;
}

// The source bytes that give the first units UTF-16 units.
std::size_t sourceBytesForUnits(Side& from, const char* source, std::size_t length, std::size_t units) {
    if (from.utf16()) {
        return 2 * units;
    }
    char16_t chunk[ChunkUnits];
    std::size_t read = 0;
    while (units > 0) {
        std::size_t got = 0;
        std::size_t consumed = 0;
        ZuConvStatus s = convertMbToUtf16(chunk, std::min(units, ChunkUnits), source + read, length - read, &got,
                                          &consumed, from.converter(), false);
        if (failedStatus(s) || consumed == 0) {
            break;
        }
        read += consumed;
        units -= std::min(units, got);
    }
    return read;
}

// Any pair that is not one UTF-16 form to another. Output is cut on a whole character and
// read counts exactly the source of what was written.
ZuConvStatus transcode(Side& from, Side& to, const void* sourceBytes, std::size_t length, void* targetBytes,
                       std::size_t capacity, std::size_t* written, std::size_t* read) {
    const char* source = static_cast<const char*>(sourceBytes);
    auto* target = static_cast<std::uint8_t*>(targetBytes);
    *written = 0;
    *read = 0;
    if (from.utf16() && to.utf16()) {
        return copyUnits(from, to, source, length, target, capacity, written, read);
    }
    if (from.utf16()) {
        length &= ~std::size_t{1};
    }
    if (to.utf16()) {
        return icuToUtf16(from, to.kind == Kind::Be, source, length, target, capacity, written, read);
    }
    UConverter* out = to.converter();
    if (!out || (!from.utf16() && !from.converter())) {
        return ZuConvStatus::Failed;
    }
    char16_t chunk[ChunkUnits];
    while (*read < length) {
        if (*written == capacity) {
            return ZuConvStatus::Truncated;
        }
        std::size_t units = 0;
        std::size_t consumed = 0;
        if (from.utf16()) {
            units = std::min(ChunkUnits, (length - *read) / 2);
            std::memcpy(chunk, source + *read, 2 * units);
            if (from.kind == Kind::Be) {
                swapUtf16Bytes(chunk, chunk, units);
            }
            if (*read + 2 * units < length && isLead(chunk[units - 1])) {
                --units;
            }
            consumed = 2 * units;
        } else {
            ZuConvStatus s = convertMbToUtf16(chunk, ChunkUnits, source + *read, length - *read, &units, &consumed,
                                              from.converter(), false);
            if (failedStatus(s)) {
                return s;
            }
            if (consumed == 0) {
                return ZuConvStatus::Failed;
            }
        }
        std::size_t bytes = 0;
        std::size_t unitsDone = 0;
        ZuConvStatus s = convertUtf16ToMb(reinterpret_cast<char*>(target) + *written, capacity - *written, chunk, units,
                                          &bytes, &unitsDone, out, false);
        if (failedStatus(s)) {
            return s;
        }
        *written += bytes;
        if (unitsDone < units) {
            *read += sourceBytesForUnits(from, source + *read, length - *read, unitsDone);
            return ZuConvStatus::Truncated;
        }
        *read += consumed;
    }
    return ZuConvStatus::Complete;
}

// The length the rest of a text takes in the target, counted through a scratch area.
ZuConvStatus countConverted(Side& from, Side& to, const void* source, std::size_t length, std::size_t* total) {
    std::uint8_t scratch[256];
    const auto* in = static_cast<const std::uint8_t*>(source);
    *total = 0;
    while (length > 0) {
        std::size_t written = 0;
        std::size_t read = 0;
        ZuConvStatus s = from.id == to.id ? ZuConvStatus::Complete
                                          : transcode(from, to, in, length, scratch, sizeof scratch, &written, &read);
        if (from.id == to.id) {
            *total += length;
            return s;
        }
        if (failedStatus(s)) {
            return s;
        }
        *total += written;
        if (s != ZuConvStatus::Truncated || read == 0) {
            return ZuConvStatus::Complete;
        }
        in += read;
        length -= read;
    }
    return ZuConvStatus::Complete;
}

int finish(ZuConvStatus status, Side& from, Side& to) {
    if (from.failed || to.failed) {
        return 1; // the pool has posted why
    }
    if (failedStatus(status)) {
        return postConversionStatus(status);
    }
    if (to.substituted() || from.substituted()) {
        postMessageWarning(ZuMsgConvSubstituted)->setSqlState(ZuSqlStateIndex::S01000);
    }
    return 0;
}

void setOut(std::size_t* out, std::size_t value) {
    if (out) {
        *out = value;
    }
}

bool asciiCodes(std::int32_t encoding) { return encoding > 0 && !isUtf16Encoding(encoding); }

// Bytes that a stateful encoding uses to shift: an ASCII run stops before them.
bool plainAscii(std::uint8_t b) { return b < 0x80 && b != 0x0E && b != 0x0F && b != 0x1B; }

} // namespace

int utf16beCharUnits(const void* units) { return isLead(unitAt(units, 0, true)) ? 2 : 1; }

std::size_t completeTextLength(std::int32_t encoding, const void* text, std::size_t length, ZuConverterPool& pool) {
    Side side(encoding, pool);
    return completeLength(side, text, length);
}

int convertEncoding(std::int32_t sourceEncoding, const void* source, std::size_t sourceLength,
                    std::int32_t targetEncoding, void* target, std::size_t capacity, std::size_t* written,
                    bool* truncated, ZuConverterPool& pool, bool blanks, std::size_t* read) {
    Side from(sourceEncoding, pool);
    Side to(targetEncoding, pool);
    std::size_t w = 0;
    std::size_t r = 0;
    ZuConvStatus status = ZuConvStatus::Complete;
    if (from.id == to.id) {
        r = sourceLength <= capacity ? sourceLength : completeLength(from, source, capacity);
        if (r > 0) {
            std::memcpy(target, source, r);
        }
        w = r;
        status = r < sourceLength ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
    } else if (capacity == 0) {
        status = sourceLength ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
    } else {
        status = transcode(from, to, source, sourceLength, target, capacity, &w, &r);
    }
    bool cut = status == ZuConvStatus::Truncated;
    if (cut && blanks && allBlanks(from, source, r, sourceLength)) {
        cut = false;
    }
    setOut(written, w);
    setOut(read, r);
    if (truncated) {
        *truncated = cut;
    }
    return finish(status, from, to);
}

int convertEncodingResumable(std::int32_t sourceEncoding, const void* source, std::size_t sourceLength,
                             std::int32_t targetEncoding, void* target, std::size_t capacity, bool fullLength,
                             std::size_t* length, bool* truncated, ZuConverterPool& pool, std::size_t* read) {
    Side from(sourceEncoding, pool);
    Side to(targetEncoding, pool);
    auto* out = static_cast<std::uint8_t*>(target);
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::size_t terminator = 2;
    if (!to.utf16Layout()) {
        UConverter* converter = to.id == from.id && to.id == zucp::Utf8 ? nullptr : to.converter();
        terminator = converter ? std::max<std::size_t>(1, static_cast<std::size_t>(ucnv_getMinCharSize(converter))) : 1;
        if (to.failed) {
            return 1;
        }
    }
    std::size_t w = 0;
    std::size_t r = 0;
    ZuConvStatus status = ZuConvStatus::Complete;
    std::size_t full = 0;
    if (capacity < terminator) {
        if (capacity) {
            std::memset(out, 0, capacity);
        }
        status = sourceLength ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
        if (fullLength && sourceLength) {
            ZuConvStatus s = countConverted(from, to, in, sourceLength, &full);
            if (failedStatus(s)) {
                status = s;
            }
        }
        setOut(length, fullLength ? full : 0);
        setOut(read, 0);
        if (truncated) {
            *truncated = status == ZuConvStatus::Truncated;
        }
        return finish(status, from, to);
    }
    const std::size_t room = capacity - terminator;
    if (from.id == to.id || (from.utf16() && to.utf16())) {
        if (from.id == to.id) {
            // An incomplete character at the very end of the value is dropped, not waited for.
            const std::size_t fits = std::min(sourceLength, room);
            r = completeLength(from, in, fits);
            if (r) {
                std::memcpy(out, in, r);
            }
            w = r;
            status = fits < sourceLength ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
        } else {
            status = copyUnits(from, to, in, sourceLength, out, room, &w, &r);
        }
        full = sourceLength & (from.utf16() ? ~std::size_t{1} : ~std::size_t{0});
    } else {
        // A leading ASCII run needs no converter.
        if (!from.utf16() && asciiCodes(sourceEncoding) && asciiCodes(targetEncoding)) {
            const std::size_t limit = std::min(sourceLength, room);
            while (r + 4 <= limit) {
                std::uint32_t word;
                std::memcpy(&word, in + r, 4);
                if ((word & 0x80808080u) || !plainAscii(in[r]) || !plainAscii(in[r + 1]) || !plainAscii(in[r + 2]) ||
                    !plainAscii(in[r + 3])) {
                    break;
                }
                std::memcpy(out + r, &word, 4);
                r += 4;
            }
            while (r < limit && plainAscii(in[r])) {
                out[r] = in[r];
                ++r;
            }
            w = r;
        } else if (!from.utf16() && asciiCodes(sourceEncoding) && to.utf16()) {
            const bool be = to.kind == Kind::Be;
            const std::size_t limit = std::min(sourceLength, room / 2);
            while (r < limit && plainAscii(in[r])) {
                out[2 * r + (be ? 1 : 0)] = in[r];
                out[2 * r + (be ? 0 : 1)] = 0;
                ++r;
            }
            w = 2 * r;
        } else if (from.utf16() && asciiCodes(targetEncoding)) {
            const bool be = from.kind == Kind::Be;
            const std::size_t limit = std::min(sourceLength / 2, room);
            while (w < limit) {
                char16_t u = unitAt(in, w, be);
                if (u >= 0x80 || !plainAscii(static_cast<std::uint8_t>(u))) {
                    break;
                }
                out[w] = static_cast<std::uint8_t>(u);
                ++w;
            }
            r = 2 * w;
        }
        const std::size_t sourceEnd = from.utf16() ? sourceLength & ~std::size_t{1} : sourceLength;
        if (r < sourceEnd) {
            std::size_t w2 = 0;
            std::size_t r2 = 0;
            status = w < room ? transcode(from, to, in + r, sourceEnd - r, out + w, room - w, &w2, &r2)
                              : ZuConvStatus::Truncated;
            w += w2;
            r += r2;
        }
        full = w;
        if (status == ZuConvStatus::Truncated && fullLength) {
            std::size_t rest = 0;
            ZuConvStatus s = countConverted(from, to, in + r, sourceEnd - r, &rest);
            if (failedStatus(s)) {
                status = s;
            }
            full += rest;
        }
    }
    if (!failedStatus(status)) {
        std::memset(out + w, 0, terminator);
    }
    setOut(length, fullLength ? full : w);
    setOut(read, r);
    if (truncated) {
        *truncated = status == ZuConvStatus::Truncated;
    }
    return finish(status, from, to);
}

int BaseEncodingCarry::convert(std::int32_t sourceEncoding, const void* piece, std::size_t length, bool last,
                               std::int32_t targetEncoding, void* target, std::size_t capacity, std::size_t* written,
                               std::size_t* read, bool* truncated, ZuConverterPool& pool) {
    Side from(sourceEncoding, pool);
    const auto* in = static_cast<const std::uint8_t*>(piece);
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t w = 0;
    std::size_t r = 0;
    *truncated = false;
    *written = 0;
    *read = 0;
    if (count > 0) {
        // The kept bytes and the start of this piece make the next character.
        std::uint8_t stitch[2 * MaxBytes];
        const std::size_t taken = std::min(length, MaxBytes);
        std::memcpy(stitch, bytes, count);
        std::memcpy(stitch + count, in, taken);
        std::size_t k = firstCharLength(from, stitch, count + taken);
        if (from.failed) {
            return 1;
        }
        if (k == 0 && !last) {
            if (count + length > MaxBytes) {
                k = count + taken; // no character is that long: let the converter judge the bytes
            } else {
                std::memcpy(bytes + count, in, length);
                count += length;
                *read = length;
                return 0;
            }
        }
        if (k == 0) {
            k = count + taken;
        }
        std::size_t cw = 0;
        std::size_t cr = 0;
        bool cut = false;
        if (convertEncoding(sourceEncoding, stitch, k, targetEncoding, out, capacity, &cw, &cut, pool, false, &cr)) {
            return 1;
        }
        if (cut && cr == 0) {
            *truncated = true;
            return 0; // the target is full; the kept bytes wait for the next target
        }
        w = cw;
        r = k - count;
        count = 0;
    }
    std::size_t whole = last ? length - r : completeLength(from, in + r, length - r);
    if (from.failed) {
        return 1;
    }
    if (length - r - whole > MaxBytes) {
        whole = length - r; // not a character that lost its end: the converter judges it
    }
    std::size_t cw = 0;
    std::size_t cr = 0;
    bool cut = false;
    if (whole > 0 && convertEncoding(sourceEncoding, in + r, whole, targetEncoding, out + w, capacity - w, &cw, &cut,
                                     pool, false, &cr)) {
        return 1;
    }
    w += cw;
    if (cut) {
        r += cr;
        *truncated = true;
    } else {
        r += whole;
        std::memcpy(bytes, in + r, length - r);
        count = length - r;
        r = length;
    }
    *written = w;
    *read = r;
    return 0;
}

BaseConnectionEncoding connectionEncodingOf(ZuCharSetMode mode, std::int32_t codePage, ZuConverterPool& pool) {
    if (mode == ZuCharSetUtf16) {
        return {BaseEncodingUtf16LE, 2, 2};
    }
    if (mode == ZuCharSetUtf8) {
        return {BaseEncodingUtf8, 3, 1};
    }
    std::uint32_t maxBytes = 1;
    std::uint32_t minBytes = 1;
    pool.addCodePage(idOf(codePage), &maxBytes, &minBytes);
    return {codePage, maxBytes, isUtf16Encoding(static_cast<std::int32_t>(idOf(codePage))) ? 2u : minBytes};
}

namespace {

// Converts into a new block of the estimated size; should a one-to-many mapping defeat the
// estimate, the block grows rather than the text being cut.
int convertToNewBlock(std::int32_t sourceEncoding, const void* source, std::size_t length, std::int32_t targetEncoding,
                      std::size_t estimate, std::size_t terminator, void** out, std::size_t* outLength,
                      ZuConverterPool& pool) {
    *out = nullptr;
    for (;;) {
        auto* block = static_cast<std::uint8_t*>(zuMalloc(std::max<std::size_t>(1, estimate + terminator)));
        if (!block) {
            return 1;
        }
        std::size_t written = 0;
        bool truncated = false;
        if (convertEncoding(sourceEncoding, source, length, targetEncoding, block, estimate, &written, &truncated, pool,
                            false)) {
            zuFree(block);
            return 1;
        }
        if (!truncated) {
            std::memset(block + written, 0, terminator);
            *out = block;
            *outLength = written;
            return 0;
        }
        zuFree(block);
        estimate = 2 * estimate + 16;
    }
}

} // namespace

int wideToEncoding(const char16_t* text, std::ptrdiff_t length, std::int32_t targetEncoding, char** out,
                   std::size_t* outLength, std::uint32_t maxBytesPerChar, std::uint32_t terminatorSize,
                   ZuConverterPool& pool) {
    *out = nullptr;
    const std::size_t units =
        length == SQL_NTS ? strLenW(text) : static_cast<std::size_t>(std::max<std::ptrdiff_t>(length, 0));
    void* block = nullptr;
    std::size_t bytes = 0;
    if (convertToNewBlock(BaseEncodingUtf16LE, text ? static_cast<const void*>(text) : u"", 2 * units, targetEncoding,
                          units * maxBytesPerChar, terminatorSize, &block, &bytes, pool)) {
        return 1;
    }
    *out = static_cast<char*>(block);
    if (outLength) {
        *outLength = bytes;
    }
    return 0;
}

int encodingToWide(std::int32_t sourceEncoding, const char* text, std::ptrdiff_t length, char16_t** out,
                   std::size_t* outUnits, ZuConverterPool& pool) {
    *out = nullptr;
    std::size_t bytes = 0;
    if (length == SQL_NTS) {
        if (isUtf16Encoding(static_cast<std::int32_t>(idOf(sourceEncoding)))) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(text);
            while (text && (p[bytes] || p[bytes + 1])) {
                bytes += 2;
            }
        } else {
            bytes = text ? std::strlen(text) : 0;
        }
    } else {
        bytes = static_cast<std::size_t>(std::max<std::ptrdiff_t>(length, 0));
    }
    void* block = nullptr;
    std::size_t written = 0;
    if (convertToNewBlock(sourceEncoding, text ? text : "", bytes, BaseEncodingUtf16LE, 2 * bytes, 2, &block, &written,
                          pool)) {
        return 1;
    }
    *out = static_cast<char16_t*>(block);
    if (outUnits) {
        *outUnits = written / 2;
    }
    return 0;
}
