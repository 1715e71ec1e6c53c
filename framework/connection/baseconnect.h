// What the connect entries and the server loop share: connection-string parsers that own
// their text, the 8-bit copies handed to drivers without wide hooks, and the writer of one
// keyword=value pair.
#pragma once

#include "baseconn.h"
#include "zuvaluep.h"

#include <cstdint>

// The connection key folded for one use and wiped right after it.
class BaseFoldedKey {
public:
    explicit BaseFoldedKey(const BaseConnection& connection) { connection.foldConnectionKey(bytes); }
    ~BaseFoldedKey();
    BaseFoldedKey(const BaseFoldedKey&) = delete;
    BaseFoldedKey& operator=(const BaseFoldedKey&) = delete;
    unsigned char bytes[ZuMemoryBuffer::KeyBytes];
};

// The parser's keyword views point into its text: the text lives as long as the parser.
struct BaseParserText {
    BaseParserText(const char16_t* text, std::uint32_t length);
    ZuStringWEx text;
    bool copied;
};

class BaseOwnedParserW : private BaseParserText, public ZuValueParserW {
public:
    BaseOwnedParserW(const char16_t* text, std::uint32_t length);
    ~BaseOwnedParserW() override;
    bool textCopied() const { return copied; }
};

// A connection string parsed as every connect reads one: pairs split by ';', no quote
// characters, "_.()" allowed in keywords, the secret values protected under the connection
// key. Null after posting (a syntax error, out of memory).
ZuValueParserW* baseParseConnectionString(BaseConnection& connection, const char16_t* text, std::uint32_t length);

// The 8-bit copy of a wide parser for a driver without wide hooks, in the connection's hook
// encoding; text holds what it was parsed from. Null after posting.
ZuValueParser* baseNarrowParser(BaseConnection& connection, ZuValueParserW& wide, ZuString& text);
// Empties the copy's text so that no secret stays behind in it.
void baseWipeNarrowText(ZuString& text);
// The keywords the 8-bit hooks read are read in the wide parser too.
void baseCopyReadFlagsToWide(ZuValueParser& narrow, ZuValueParserW& wide);
// Every value of the copy back into the wide parser (secret ones protected again).
int baseCopyValuesToWide(BaseConnection& connection, ZuValueParser& narrow, ZuValueParserW& wide);

// Appends keyword=value, the value in braces (with every '}' doubled) when a connection
// string reader would otherwise split, trim or unbrace it. 0, or 1 on out of memory.
int baseAppendPair(ZuStringW& out, const char16_t* keyword, const char16_t* value, std::uint32_t valueLength);
