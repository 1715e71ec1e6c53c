// Connection options: every setting of the framework and of the drivers is an option with a
// long keyword, an optional short keyword and a default, looked up in this order:
//   the connection string (source 0), the data source's section of ODBC.INI (1; skipped when
//   the connection string names a DRIVER), the driver's section of ODBCINST.INI (2), the
//   driver's default attribute string (5, the getDriverOptionDefault hooks), the caller's
//   default (3); nowhere gives source 4 and no value.
// Drivers read their own options with getConnectOption from their readDriverOptions hook.
#pragma once

#include <cstdint>

class BaseConnection;
class ZuMemoryBuffer;
class ZuValueParserW;

enum : std::uint16_t {
    BaseOptionFromString = 0,
    BaseOptionFromDataSource = 1,
    BaseOptionFromDriverSection = 2,
    BaseOptionFromDefault = 3,
    BaseOptionNowhere = 4,
    BaseOptionFromDriverDefaults = 5,
};

// Messages of the option reader; all under HY000.
namespace BaseOptionMessage {
constexpr std::uint16_t KeywordNotAllowed = 6015;
constexpr std::uint16_t EncryptionNotSupported = 6121;
constexpr std::uint16_t CryptoProtocolList = 6122;
constexpr std::uint16_t PoolSizes = 6180;
constexpr std::uint16_t BulkLoadOptions = 6184;
constexpr std::uint16_t FieldDelimiter = 6185;
constexpr std::uint16_t RecordDelimiter = 6186;
constexpr std::uint16_t ProxyMode = 6193;
constexpr std::uint16_t ProxyHost = 6194;
constexpr std::uint16_t ProxyPort = 6195;
constexpr std::uint16_t CipherList = 7569;
} // namespace BaseOptionMessage

// The longest driver-section name kept from a DRIVER value.
constexpr std::uint32_t BaseDriverSectionUnits = 305;

// One option's value: a new terminated UTF-16 copy (zuFree it) in value, or null with 0 when
// there is none and no default. With decode, a stored-password value is decoded. 0, or 1 after
// posting (out of memory, both keywords with different values, a failed decode).
int getConnectOption(BaseConnection& connection, ZuValueParserW* parser, const char16_t* shortKeyword,
                     const char16_t* longKeyword, const char16_t* defaultValue, char16_t** value, std::uint16_t* source,
                     bool decode);

// The user id or password into store, protected with the connection key. The parser keeps
// these values protected, so they are never plain here; a profile value is decoded first.
// The source stays 4 for the connection string. 0, or 1 after posting.
int lookupCredential(BaseConnection& connection, ZuValueParserW* parser, const char16_t* shortKeyword,
                     const char16_t* longKeyword, const char16_t* defaultValue, ZuMemoryBuffer& store,
                     std::uint16_t* source);

// Decodes a stored-password value (a 0xFF unit or "@01#$", then the hexadecimal bytes of its
// scrambled UTF-16 text) in place; length (may be null) gets the decoded length. A text
// without either prefix is left alone with 0. 1 after posting 2708 on a bad digit.
int decodeStoredPassword(char16_t* text, std::uint32_t* length);

// Reads every framework option into the connection. length may be
// ZuMemoryBuffer::NullTerminated. 0, or 1 after posting; the caller's connect then fails.
int readConnectOptions(BaseConnection& connection, const char16_t* text, std::int32_t length, ZuValueParserW* parser,
                       bool readCredentials);

// A comma-separated list of names, optionally in parentheses, into one flag per name; returns
// whether a '(' opened it. Without text the flags are the defaults (or all 0 without them).
// An unknown word is reported through badStart/badEnd (both null when every word matched).
int parseKeywordList(std::uint8_t* flags, const char* text, const char* const* names, std::uint32_t count,
                     const std::uint8_t* defaults, const char** badStart, const char** badEnd);

// "0" followed by ", n" for every bit n from 1 to 7 of the mask; out has room for 32 bytes.
const char* listSupportedValues(std::uint16_t mask, char* out);

// One character below 128, or \f \n \r \t \v; 0 for anything else.
char parseDelimiterChar(const char16_t* text);
