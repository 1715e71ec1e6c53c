#include "rowoutputbinary.h"

#include "hsqlbytearrayoutputstream.h"
#include "zuerror.h"
#include "zuobject.h"
#include "zusqlstate.h"

ZU_IDENT("rowoutputbinary.cpp", "1.1", "2027-01-04");

namespace RowOutputBinary {

int writeSize(HsqlByteArrayOutputStream& out) { return out.writeInt(0); }

void writeIntAt(HsqlByteArrayOutputStream& out, std::uint32_t value, std::uint32_t position) {
    out.patchInt(position, value);
}

int writeString(HsqlByteArrayOutputStream& out, const char16_t* text, std::ptrdiff_t units) {
    std::uint32_t at = out.count;
    if (out.writeInt(0) || (text && out.writeUtf8(text, units))) {
        return 1;
    }
    writeIntAt(out, out.count - at - 4, at);
    return 0;
}

int writeDate(HsqlByteArrayOutputStream& out, int year, unsigned month, unsigned day) {
    unsigned char b[4] = {static_cast<unsigned char>(year / 100), static_cast<unsigned char>(year % 100),
                          static_cast<unsigned char>(month), static_cast<unsigned char>(day)};
    return out.write(b, 0, 4);
}

int writeTime(HsqlByteArrayOutputStream& out, unsigned hour, unsigned minute, unsigned second) {
    unsigned char b[3] = {static_cast<unsigned char>(hour), static_cast<unsigned char>(minute),
                          static_cast<unsigned char>(second)};
    return out.write(b, 0, 3);
}

int writeTimestamp(HsqlByteArrayOutputStream& out, int year, unsigned month, unsigned day, unsigned hour,
                   unsigned minute, unsigned second, std::uint32_t fraction) {
    unsigned char b[7] = {static_cast<unsigned char>(year / 100), static_cast<unsigned char>(year % 100),
                          static_cast<unsigned char>(month),      static_cast<unsigned char>(day),
                          static_cast<unsigned char>(hour),       static_cast<unsigned char>(minute),
                          static_cast<unsigned char>(second)};
    if (out.write(b, 0, 7)) {
        return 1;
    }
    if (out.truncateFractions && fraction) {
        // The engine stores what is sent: the application learns that its fraction was dropped.
        postMessageWarning(zuSqlStateTextMessage(ZuSqlStateIndex::S01S07))->setSqlState(ZuSqlStateIndex::S01S07);
        fraction = 0;
    }
    return out.writeInt(fraction);
}

int writeByteArray(HsqlByteArrayOutputStream& out, const void* bytes, std::uint32_t n) {
    if (out.writeInt(n)) {
        return 1;
    }
    return n ? out.write(bytes, 0, n) : 0;
}

} // namespace RowOutputBinary
