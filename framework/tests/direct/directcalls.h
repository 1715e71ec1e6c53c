// The ODBC entries of the test driver, called through dlsym of a library the test loads
// into `library` (directfixture.h loads it for a suite), and the diagnostics a direct test
// reads back.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <string>

// Shared by every translation unit that includes this header, as inline makes it one variable. It
// has to be set before the first call below, because entry hands it to dlsym as it stands.
inline void* library = nullptr;

// Looks the symbol up anew on each call and keeps nothing, so a library loaded again under another
// handle is picked up. A missing symbol is reported with EXPECT, since ASSERT cannot stand in a
// function that returns a value.
template <typename F> F entry(const char* name) {
    auto* f = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Gives a function pointer, so the arguments follow in a second pair of parentheses:
// ODBC(SQLFetch, SQLHSTMT)(s). The name is only stringized, which keeps a macro of that name from
// being expanded first. The parameter types must match the ODBC prototype, as the cast in entry
// lets the compiler check nothing.
#define ODBC(name, ...) entry<SQLRETURN (*)(__VA_ARGS__)>(#name)

inline std::u16string u16(const char* text) {
    std::u16string out;
    for (; *text; ++text) {
        // Without the unsigned step a byte above 127 would be sign-extended where char is signed:
        // 0xE9 would become 0xFFE9 and not 0x00E9.
        out.push_back(char16_t(static_cast<unsigned char>(*text)));
    }
    return out;
}

inline SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) {
    return ODBC(SQLAllocHandle, SQLSMALLINT, SQLHANDLE, SQLHANDLE*)(type, in, out);
}
inline SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return ODBC(SQLFreeHandle, SQLSMALLINT, SQLHANDLE)(type, handle);
}
// The scripted driver answers any text; "X" stands where the text does not matter.
inline SQLRETURN execDirect(SQLHSTMT s, const char* text = "X") {
    // A named local gives the entry the writable, NUL-terminated buffer it asks for, alive until
    // the call returns; SQL_NTS relies on that NUL.
    std::u16string t = u16(text);
    return ODBC(SQLExecDirectW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, reinterpret_cast<SQLWCHAR*>(t.data()), SQL_NTS);
}
inline SQLRETURN prepare(SQLHSTMT s, const char* text = "X") {
    std::u16string t = u16(text);
    return ODBC(SQLPrepareW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, reinterpret_cast<SQLWCHAR*>(t.data()), SQL_NTS);
}
// For texts that the byte-wise u16 cannot build. The copy is there because the entry takes a
// pointer to non-const.
inline SQLRETURN prepare(SQLHSTMT s, const std::u16string& text) {
    std::u16string t = text;
    return ODBC(SQLPrepareW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, reinterpret_cast<SQLWCHAR*>(t.data()), SQL_NTS);
}
inline SQLRETURN execute(SQLHSTMT s) { return ODBC(SQLExecute, SQLHSTMT)(s); }
inline SQLRETURN fetch(SQLHSTMT s) { return ODBC(SQLFetch, SQLHSTMT)(s); }
inline SQLRETURN closeCursor(SQLHSTMT s) { return ODBC(SQLCloseCursor, SQLHSTMT)(s); }
inline SQLRETURN freeStmt(SQLHSTMT s, SQLUSMALLINT option) {
    return ODBC(SQLFreeStmt, SQLHSTMT, SQLUSMALLINT)(s, option);
}
// The length goes as 0, so this suits attributes whose value is an integer or a plain pointer, not
// a character string.
inline SQLRETURN setStmtAttr(SQLHSTMT s, SQLINTEGER attribute, SQLPOINTER value) {
    return ODBC(SQLSetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)(s, attribute, value, 0);
}
inline SQLRETURN getStmtAttr(SQLHSTMT s, SQLINTEGER attribute, SQLPOINTER value) {
    return ODBC(SQLGetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)(s, attribute, value, 0,
                                                                                            nullptr);
}
inline SQLRETURN bindCol(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN length,
                         SQLLEN* indicator) {
    return ODBC(SQLBindCol, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)(s, column, cType, value,
                                                                                              length, indicator);
}
inline SQLRETURN numResultCols(SQLHSTMT s, SQLSMALLINT* n) {
    return ODBC(SQLNumResultCols, SQLHSTMT, SQLSMALLINT*)(s, n);
}
inline SQLRETURN rowCount(SQLHSTMT s, SQLLEN* count) { return ODBC(SQLRowCount, SQLHSTMT, SQLLEN*)(s, count); }
inline SQLRETURN moreResults(SQLHSTMT s) { return ODBC(SQLMoreResults, SQLHSTMT)(s); }
inline SQLRETURN paramData(SQLHSTMT s, SQLPOINTER* value) {
    return ODBC(SQLParamData, SQLHSTMT, SQLPOINTER*)(s, value);
}
inline SQLRETURN putData(SQLHSTMT s, const void* data, SQLLEN length) {
    return ODBC(SQLPutData, SQLHSTMT, SQLPOINTER, SQLLEN)(s, const_cast<void*>(data), length);
}
inline SQLRETURN bindParameter(SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                               SQLULEN size, SQLSMALLINT digits, SQLPOINTER value, SQLLEN length, SQLLEN* indicator) {
    return ODBC(SQLBindParameter, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                SQLPOINTER, SQLLEN, SQLLEN*)(s, n, io, cType, sqlType, size, digits, value, length, indicator);
}

// The SQLSTATE of a record, and whether it is a warning by its class.
inline std::string stateOf(SQLHANDLE handle, SQLSMALLINT record = 1) {
    SQLWCHAR state[6] = {};
    // This overload asks for a statement's record; a handle of another type needs the one below,
    // which takes the type first. Native code and message are not requested.
    SQLRETURN rc =
        ODBC(SQLGetDiagRecW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
             SQLSMALLINT*)(SQL_HANDLE_STMT, handle, record, state, nullptr, nullptr, 0, nullptr);
    std::string out;
    // A failed call, such as one for a record that does not exist, skips the loop and gives an
    // empty string.
    for (int i = 0; SQL_SUCCEEDED(rc) && i < 5; ++i) {
        out.push_back(char(state[i]));
    }
    return out;
}
// The SQLSTATE of the first record of any handle; empty unless the record is read with
// SQL_SUCCESS.
inline std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLRETURN rc = ODBC(SQLGetDiagRecW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                        SQLSMALLINT, SQLSMALLINT*)(type, handle, 1, state, nullptr, nullptr, 0, nullptr);
    std::string out;
    for (int i = 0; rc == SQL_SUCCESS && i < 5; ++i) {
        out.push_back(char(state[i]));
    }
    return out;
}
inline std::string messageOf(SQLHANDLE handle, SQLSMALLINT record = 1) {
    SQLWCHAR text[512] = {};
    SQLWCHAR state[6] = {};
    // Stays 0 when the call finds no record, which makes the result empty.
    SQLSMALLINT length = 0;
    ODBC(SQLGetDiagRecW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
         SQLSMALLINT*)
    (SQL_HANDLE_STMT, handle, record, state, nullptr, text, 512, &length);
    std::string out;
    // ODBC reports the full length even when the text was cut: for 600 characters the loop ends at
    // the NUL in text[511], not at 600.
    for (int i = 0; i < length && text[i]; ++i) {
        out.push_back(char(text[i]));
    }
    return out;
}
