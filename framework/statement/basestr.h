// String arguments at the ODBC boundary.
//
// BaseInStringW / BaseInString present an application's input text as a foundation string
// that borrows the caller's memory: nothing is copied, any growth is refused (2716), and
// the caller's memory is never freed. BaseOutString is the one writer of every string and
// byte out-argument: it knows the buffer, its room in bytes, the length pointer of
// whichever width the entry has and the NULL flag, and reports truncation as 01004 while
// still returning the full length.
#pragma once

#include "zustring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

class BaseInStringW : public ZuStringW {
public:
    // A null text is empty whatever the length; SQL_NTS measures up to the first NUL. Any
    // other negative length also gives an empty view: the entries refuse such lengths
    // before they get here, and the unsigned view must never read that far.
    BaseInStringW(const char16_t* text, std::int32_t length);
    ~BaseInStringW() override;

    // Unit i of a NUL-terminated form of the text. A text the caller gave with an explicit
    // length is copied into own storage first; null when that copy cannot be had (after
    // the out-of-memory handler). An index beyond the text gives the terminator.
    char16_t* terminatedAt(std::uint32_t i);

    const char16_t* callerText;
    std::int32_t callerLength;
    std::uint32_t terminatedCopy = 0;
};

// The 8-bit twin, in the ANSI mode; lengths count bytes.
class BaseInString : public ZuString {
public:
    BaseInString(const char* text, std::int32_t length);
    ~BaseInString() override;

    char* terminatedAt(std::uint32_t i);

    const char* callerText;
    std::int32_t callerLength;
    std::uint32_t terminatedCopy = 0;
};

class BaseOutString : public ZuObject {
public:
    // Entries with SQLSMALLINT lengths. The buffer length counts bytes (callers of the wide
    // entries double a character count first).
    BaseOutString(void* buffer, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPointer,
                  ZuCharSetMode mode = ZuCharSetAnsi);
    // Entries with SQLINTEGER lengths. A flag pointer equal to the length pointer is the
    // same variable, so it is not used as a flag: a NULL then leaves SQL_NULL_DATA there.
    BaseOutString(void* buffer, SQLINTEGER bufferLength, SQLINTEGER* lengthPointer, SQLINTEGER* flagPointer,
                  ZuCharSetMode mode = ZuCharSetAnsi);

    // SQL_NULL_DATA through the length pointer, 1 into the NULL flag and the first
    // max(width, 1) bytes of the buffer zeroed (within its room). Without a length pointer
    // nothing is written: 22002 and 1.
    int setNull(int width);
    // n UTF-16 units and a UTF-16 NUL; the length pointer receives n. A cut ends on a
    // whole unit and never between the two units of a surrogate pair.
    void setWide(const char16_t* text, std::uint32_t n);
    void setWideNts(const char16_t* text);
    // n bytes and, when terminate is set, width zero bytes after them; the length pointer
    // receives n. Data with a two-byte terminator is UTF-16 and is cut like setWide cuts.
    void setData(const void* bytes, std::size_t n, bool terminate, int width);
    // A NUL-terminated UTF-16 text, its length in bytes, with a two-byte terminator.
    void setDataNts(const char16_t* text);
    // setData with the two bytes of every UTF-16 unit exchanged when swap is set (an odd
    // final byte is copied as it is); swapped data is always cut on whole units.
    void setDataSwapped(const void* bytes, std::size_t n, bool terminate, int width, bool swap);
    // A length alone (SQL_NO_TOTAL among others), sign-extended to the pointer's width.
    void setLength(SQLLEN n);
    // width zero bytes after the first `bytes` bytes of the buffer, moved back so that they
    // fit; a UTF-16 terminator stays on a unit boundary.
    void terminate(SQLLEN bytes, int width);

    // Element i of an array of returned lengths; -1 without a length pointer.
    SQLLEN lengthAt(std::uint32_t i) const;
    // 1 when the length pointer holds 0; 0 when it holds anything else or there is none.
    int isLengthZero() const;
    bool hasLengthPointer() const { return longLength || shortLength || wideLength; }

    void* buffer;
    std::int32_t bufferLength;
    SQLSMALLINT* shortLength = nullptr;
    SQLINTEGER* longLength = nullptr;
    // Filled directly by the users that return SQLLEN lengths.
    SQLLEN* wideLength = nullptr;
    SQLINTEGER* nullFlag = nullptr;
    SQLINTEGER* secondNullFlag = nullptr;
    ZuCharSetMode charSetMode;

private:
    void setNullFlag(SQLINTEGER value);
    void copyData(const unsigned char* source, std::size_t n, bool terminate, int width, bool wide, bool swap);
};
