// Text values between encodings: the application's, the connection's and the one each value
// carries. Conversions cut only on character boundaries (never inside a surrogate pair, a
// UTF-8 sequence or a double-byte character), report exactly how much of the source went
// into the target so that a value can be handed out piece by piece, and turn a character
// that the target cannot represent into warning 2736 (01000).
//
// Encodings are IANA numbers; a negative number names an encoding (its absolute value) that
// is not a superset of ASCII, and two encodings are the same when their absolute values are.
// UTF-16LE and UTF-16BE are handled here directly; 1015 goes through its converter.
//
// The value conversions allocate nothing: converters come from the caller's pool and every
// scratch area is on the stack. Truncation is reported, never posted: the caller decides
// between a warning and an error. Failures post the converter's error and return 1.
#pragma once

#include "basevalue.h"
#include "zucharcv.h"
#include "zustring.h"

#include <cstddef>
#include <cstdint>

enum : std::uint16_t { BaseMsgCharSubstituted = ZuMsgConvSubstituted };

// Converts as much as fits; writes no terminator. With blanks, text cut off is not
// truncation when all that was cut off is blanks of the source encoding. read, when
// given, is the number of source bytes whose characters are in the target.
int convertEncoding(std::int32_t sourceEncoding, const void* source, std::size_t sourceLength,
                    std::int32_t targetEncoding, void* target, std::size_t capacity, std::size_t* written,
                    bool* truncated, ZuConverterPool& pool, bool blanks, std::size_t* read = nullptr);

// Converts into a buffer that also takes a terminator (2 bytes for UTF-16, else the target's
// minimum character size), written after the last whole character. length is the length
// written, or with fullLength the length of the whole converted text even when it was cut.
// read, when given, is where the next piece of the same value starts in the source.
int convertEncodingResumable(std::int32_t sourceEncoding, const void* source, std::size_t sourceLength,
                             std::int32_t targetEncoding, void* target, std::size_t capacity, bool fullLength,
                             std::size_t* length, bool* truncated, ZuConverterPool& pool, std::size_t* read = nullptr);

// 2 when the big-endian unit at units is a high surrogate, else 1.
int utf16beCharUnits(const void* units);

// The longest prefix of text that ends on a whole character of the encoding. An encoding
// whose characters cannot be told apart without a converter is walked with one from pool;
// when none can be had the text is kept whole.
std::size_t completeTextLength(std::int32_t encoding, const void* text, std::size_t length, ZuConverterPool& pool);

// A value whose source arrives in pieces (a long column read from a stream, say): the
// incomplete character at the end of one piece is kept here and completed by the next.
// Stateful encodings (ISO-2022 and the shifted EBCDIC forms) are not carried across pieces.
class BaseEncodingCarry {
public:
    static constexpr std::size_t MaxBytes = 8;
    void reset() { count = 0; }
    std::size_t pending() const { return count; }

    // Converts one source piece into target, no terminator. read is the number of the
    // piece's bytes dealt with: converted, or kept for the next piece. When read is less
    // than the piece's length the target is full (truncated set) and the caller comes back
    // with the rest of the piece and a new target. last says no piece follows: a character
    // still incomplete then is converted as it is (its converter substitutes it).
    int convert(std::int32_t sourceEncoding, const void* piece, std::size_t length, bool last,
                std::int32_t targetEncoding, void* target, std::size_t capacity, std::size_t* written,
                std::size_t* read, bool* truncated, ZuConverterPool& pool);

private:
    unsigned char bytes[MaxBytes] = {};
    std::size_t count = 0;
};

// The encoding a connection speaks to its data source, by its character mode: UTF-16LE in
// mode 2, UTF-8 in mode 3, else its code page with that code page's sizes.
struct BaseConnectionEncoding {
    std::int32_t encoding;
    std::uint32_t maxBytesPerChar;
    std::uint32_t terminatorSize;
};
BaseConnectionEncoding connectionEncodingOf(ZuCharSetMode mode, std::int32_t codePage, ZuConverterPool& pool);

// Connection-level strings. Each allocates a new terminated buffer (zuMalloc) that the
// caller frees; on failure the buffer is null and 1 is returned after posting.
// length is in units, or SQL_NTS; out length is in bytes without the terminator.
int wideToEncoding(const char16_t* text, std::ptrdiff_t length, std::int32_t targetEncoding, char** out,
                   std::size_t* outLength, std::uint32_t maxBytesPerChar, std::uint32_t terminatorSize,
                   ZuConverterPool& pool);
// length is in bytes, or SQL_NTS (for a UTF-16 source, up to a zero unit); out length is
// in UTF-16 units without the terminating zero unit.
int encodingToWide(std::int32_t sourceEncoding, const char* text, std::ptrdiff_t length, char16_t** out,
                   std::size_t* outUnits, ZuConverterPool& pool);
