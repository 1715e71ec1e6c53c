// Attribute strings of the form keyword=value, pairs joined by a separator: connection
// strings, the attributes a setup library takes and gives back, option lists and trace
// settings. ZuValueParserW reads UTF-16 text and keeps the values of PWD, PASSWORD, UID and
// LOGONID only in protected form; ZuValueParser is its 8-bit twin with plain values only.
//
// Keywords are compared ignoring case and may be several words ("Extended Properties").
// The first of DSN and DRIVER wins and the other is dropped. The parser remembers which
// entries its caller read, so that the keywords nobody asked for can be listed.
//
// What the writers produce always reads back as the values they were given: a value that
// the reader would split, trim, merge with the next pair or unbrace is written in braces,
// with every '}' inside doubled.
#pragma once

#include "zubitarr.h"
#include "zudict.h"
#include "zuerror.h"
#include "zumembuf.h"
#include "zuobject.h"
#include "zuscanne.h"
#include "zustring.h"

#include <cstdint>

enum : std::uint16_t {
    ZuMsgSyntaxError = 2704,
    ZuMsgSyntaxErrorIn = 2705,
    ZuMsgKeywordRepeated = 2706,
    ZuMsgKeywordAndSynonym = 2707,
    ZuMsgProtectedValue = 2807,
    ZuMsgPlainValue = 2808,
};

// The value of one entry of the wide parser: exactly one side is set.
class AttributeObject : public ZuObject {
public:
    AttributeObject() = default;
    ~AttributeObject() override;

    ZuStringW* plain = nullptr;
    ZuMemoryBuffer* protectedBuffer = nullptr;
};

struct ZuValueParserWideText {
    using Unit = char16_t;
    using Scanner = ZuScannerW;
    using Token = ZuTokenW;
    using View = ZuSubStringW;
    using String = ZuStringW;
    using Dictionary = ZuSeqDictionaryW;
};

struct ZuValueParserNarrowText {
    using Unit = char;
    using Scanner = ZuScanner;
    using Token = ZuToken;
    using View = ZuSubString;
    using String = ZuString;
    using Dictionary = ZuSeqDictionary;
};

// What both widths share: the scan, the entries and their read flags. Each width decides how
// a value is stored.
template <class Text> class ZuValueParserCore : public ZuObject {
public:
    using Unit = typename Text::Unit;
    using Scanner = typename Text::Scanner;
    using Token = typename Text::Token;
    using View = typename Text::View;
    using String = typename Text::String;
    using Dictionary = typename Text::Dictionary;

    enum : std::uint32_t { NoDriverYet = 1, DsnFirst = 2, DriverFirst = 3 };

    ~ZuValueParserCore() override;

    // Configure the scanner before parsing; 0 turns a quote slot off.
    void setQuoteChars(Unit first, Unit second, Unit third);
    // Added to both identifier sets; 0, or 1 after the out-of-memory handler.
    int addIdentifierChars(const Unit* chars);

    // Neither marks the entry read.
    int hasKeyword(const Unit* keyword) const;
    const View* keywordAt(std::uint32_t index) const;
    std::uint32_t entryCount() const { return entries.count; }

    std::uint32_t countUnusedKeywords() const;
    // The next entry not yet read, from where the previous call stopped; null at the end.
    const View* nextUnusedKeyword();
    // Every entry unread again and the listing from the start; 1 on out-of-memory.
    int resetUsage();
    // Removes the entry with its key, value and read flag; nothing when absent.
    void removeKeyword(const Unit* keyword);

    Scanner scanner;
    Unit separator;
    const char16_t* name; // names the text in syntax messages; may be null
    Dictionary entries;
    Token token;
    View* pendingKeyword = nullptr;
    ZuBitArray readFlags;
    // Wider than the listing could ever need to be, so that it cannot stop short of the
    // last entry of a very long text.
    std::uint32_t unreadIndex = 0;
    std::uint32_t duplicatesAllowed;
    std::uint32_t driverState = NoDriverYet;

protected:
    ZuValueParserCore(const View& text, Unit separator, const char16_t* name, std::uint32_t duplicatesAllowed);

    int parseText(const unsigned char* key);
    // Stores one pair. On success the dictionary owns the keyword; on failure the caller
    // still does. 0, or 1 after a diagnostic.
    virtual int storeValue(View* keyword, const Token& value, const unsigned char* key) = 0;

    std::uint32_t find(const Unit* keyword, std::uint32_t n) const;
    std::uint32_t find(const Unit* keyword) const;
    // The entry's index, marked read; count when absent.
    std::uint32_t findAndMark(const Unit* keyword);
    void markRead(std::uint32_t index);
    // The syntax error at the current token; always 1.
    int syntaxError();
    View viewOf(const Unit* text, std::uint32_t n) const;
    // Whether the value, written unbraced between '=' and separator, would read back as
    // something else.
    bool valueNeedsBraces(const Unit* value, std::uint32_t n, Unit separator) const;
    // Appends separator (unless first), keyword, '=' and the value, growing out once by
    // exactly what the entry takes.
    int appendEntry(String& out, const View& keyword, const Unit* value, std::uint32_t n, Unit separator,
                    bool first) const;
    // '{' first and '}' last.
    static bool isBracedValue(const Token& value);
    // Ignoring ASCII case; upper is the keyword in capitals.
    static bool keywordIs(const View& keyword, const char* upper);
    static bool isSecretKeyword(const View& keyword);
    ZuError* postSyntaxError();
    void appendKeywordAndSynonym(ZuError* record, const Unit* keyword, const Unit* synonym);
    // White space as the scanner skips it before a value and trims it after one.
    static bool isBlank(Unit unit);
    std::uint32_t charWidthAt(const Unit* text, std::uint32_t at, std::uint32_t n) const;

private:
    int parsePair(const unsigned char* key);
    bool isKeywordToken(const Token& t) const;
    // The next token into token. The separator is recognised as a character before the
    // scanner sees it, so that blank skipping never passes over a blank separator and no
    // operator or token type is ever taken for one.
    void readToken();
    // Skips the blanks the scanner would skip before a token or a value, but never the
    // separator.
    void skipBlanksToSeparator(bool beforeValue);
    std::uint32_t unitsOf(const Unit* text) const;

    bool tokenIsSeparator = false;
};

class ZuValueParserW : public ZuValueParserCore<ZuValueParserWideText> {
public:
    ZuValueParserW(const ZuSubStringW& text, char16_t separator, const char16_t* name, std::uint32_t duplicatesAllowed);
    ~ZuValueParserW() override;

    // The key protects the values of the secret keywords.
    int parse(const unsigned char* key);

    // The plain value, or null when absent or protected. Marks the entry read.
    ZuStringW* getValue(const ZuSubStringW& keyword);
    ZuStringW* getValue(const char16_t* keyword);
    // 0 with present 0 when absent, 0 with present 1 and a protected copy in out, 1 (2808)
    // when the keyword holds a plain value.
    int getSecretValue(const char16_t* keyword, int& present, ZuMemoryBuffer& out);
    int getValueOfEither(const char16_t* keyword, const char16_t* synonym, ZuStringW*& out);
    int getSecretValueOfEither(const char16_t* keyword, const char16_t* synonym, int& present, ZuMemoryBuffer& out);

    // Replaces the value of the keyword (or, when absent, of the synonym) in place, else
    // appends a new entry. A value holding an apostrophe, a double quote or the separator
    // is stored in apostrophes.
    int setValueN(const char16_t* keyword, std::uint32_t keywordLength, const char16_t* value,
                  std::uint32_t valueLength, const char16_t* synonym, std::uint32_t synonymLength);
    int setValue(const char16_t* keyword, const char16_t* value, const char16_t* synonym = nullptr);
    int setSecretValue(const char16_t* keyword, const ZuMemoryBuffer& value, const char16_t* synonym = nullptr);

    // 1 (2807) on a protected value.
    int buildAttributeString(ZuStringW& out, char16_t separator);
    // Protected values are unprotected with the key for the moment they are written. out
    // then holds secrets in the clear: give a ZuStringWEx. On failure out is wiped.
    int buildAttributeStringWithSecrets(ZuStringW& out, const unsigned char* key, char16_t separator);

protected:
    int storeValue(ZuSubStringW* keyword, const ZuTokenW& value, const unsigned char* key) override;

private:
    AttributeObject* objectAt(std::uint32_t index) const {
        return static_cast<AttributeObject*>(entries.valueAt(index));
    }
    int build(ZuStringW& out, const unsigned char* key, char16_t separator, bool withSecrets);
    int replaceOrAdd(const char16_t* keyword, std::uint32_t keywordLength, const char16_t* synonym,
                     std::uint32_t synonymLength, AttributeObject* object);
};

class ZuValueParser : public ZuValueParserCore<ZuValueParserNarrowText> {
public:
    ZuValueParser(const ZuSubString& text, char separator, const char16_t* name, std::uint32_t duplicatesAllowed);
    ~ZuValueParser() override;

    int parse();

    ZuString* getValue(const ZuSubString& keyword);
    ZuString* getValue(const char* keyword);
    // Both given is an error whatever the values.
    int getValueOfEither(const char* keyword, const char* synonym, ZuString*& out);

    int setValueN(const char* keyword, std::uint32_t keywordLength, const char* value, std::uint32_t valueLength,
                  const char* synonym, std::uint32_t synonymLength);
    int setValue(const char* keyword, const char* value, const char* synonym = nullptr);
    // Joined by the parser's own separator.
    int buildAttributeString(ZuString& out);

    ZuCharSetMode charSetMode;

protected:
    int storeValue(ZuSubString* keyword, const ZuToken& value, const unsigned char* key) override;

private:
    ZuString* valueAt(std::uint32_t index) const { return static_cast<ZuString*>(entries.valueAt(index)); }
};
