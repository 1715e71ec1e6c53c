// Typed reading of reply rows over the connection's input stream, into a row block.
#pragma once

#include <cstdint>

class HsqlByteArrayInputStream;
class ResultData;
class ResultMetaData;
struct HsqlNumeric;

namespace RowInputBinary {
int readData(HsqlByteArrayInputStream& in, ResultData& block, const ResultMetaData& description, std::uint32_t row);
// The presence byte: present gets 0 for a null value.
int checkNull(HsqlByteArrayInputStream& in, bool* present);
int readDate(HsqlByteArrayInputStream& in, unsigned char* slot);
int readTime(HsqlByteArrayInputStream& in, unsigned char* slot);
// A timestamp whose fraction the stream's truncation dropped keeps this bit in place of the
// fraction, so that whoever hands the value out can say so (01S07) with the row it belongs
// to; a fraction never reaches it.
constexpr std::uint32_t FractionCut = 0x80000000u;
int readTimeStamp(HsqlByteArrayInputStream& in, unsigned char* slot);
int readDecimal(HsqlByteArrayInputStream& in, HsqlNumeric* slot);
// A byte string into a slot of limit bytes; a longer one is cut (on a character boundary
// for text) with warning 01004 and the rest skipped. kept gets the bytes stored.
int readByteArray(HsqlByteArrayInputStream& in, unsigned char* slot, std::uint32_t limit, bool text,
                  std::uint32_t* kept);
int readVariableByteArray(HsqlByteArrayInputStream& in, ResultData& block, std::uint32_t row, std::uint32_t column);
// A string into a new terminated UTF-16 block (zuFree it).
int readString(HsqlByteArrayInputStream& in, char16_t** text, std::uint32_t* units);
} // namespace RowInputBinary
