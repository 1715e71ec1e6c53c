// Typed writing of request values over the connection's output stream.
#pragma once

#include <cstddef>
#include <cstdint>

class HsqlByteArrayOutputStream;

namespace RowOutputBinary {
// The length placeholder at the start of a frame.
int writeSize(HsqlByteArrayOutputStream& out);
void writeIntAt(HsqlByteArrayOutputStream& out, std::uint32_t value, std::uint32_t position);
// Units -3: up to the terminating NUL; a null text is written empty.
int writeString(HsqlByteArrayOutputStream& out, const char16_t* text, std::ptrdiff_t units);
int writeDate(HsqlByteArrayOutputStream& out, int year, unsigned month, unsigned day);
int writeTime(HsqlByteArrayOutputStream& out, unsigned hour, unsigned minute, unsigned second);
int writeTimestamp(HsqlByteArrayOutputStream& out, int year, unsigned month, unsigned day, unsigned hour,
                   unsigned minute, unsigned second, std::uint32_t fraction);
int writeByteArray(HsqlByteArrayOutputStream& out, const void* bytes, std::uint32_t n);
} // namespace RowOutputBinary
