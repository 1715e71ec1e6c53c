#include "zuvaluep.h"

#include "zuascii.h"

#include "zuerror.h"
#include "zutext.h"

#include <unicode/uchar.h>

ZU_IDENT("zuvaluep.cpp", "1.1", "2026-12-27");

namespace {
constexpr std::uint32_t unitValue(char16_t u) { return u; }
constexpr std::uint32_t unitValue(char u) { return static_cast<unsigned char>(u); }

void enableNesting(ZuScannerW& s) {
    s.braceNesting = 1;
    s.parenNesting = 1;
}
void enableNesting(ZuScanner& s) { s.flags |= ZuScanner::BraceNesting | ZuScanner::ParenNesting; }

ZuError* addViewParam(ZuError* record, const ZuSubStringW& view) { return record->addSubStringParam(view); }
ZuError* addViewParam(ZuError* record, const ZuSubString& view) { return record->addConvertedParam(view); }

ZuSubStringW makeView(const char16_t* text, std::uint32_t n, const ZuScannerW&) { return ZuSubStringW(text, n); }
ZuSubString makeView(const char* text, std::uint32_t n, const ZuScanner& s) {
    return ZuSubString(text, n, s.charSetMode);
}

void pointTokenAt(ZuTokenW& t, const ZuScannerW& s, std::uint32_t at, std::uint32_t n) {
    t.set(s.text + at, n);
    t.start = at;
}
void pointTokenAt(ZuToken& t, const ZuScanner& s, std::uint32_t at, std::uint32_t n) {
    t.setWithMode(s.text + at, n, s.charSetMode);
    t.start = at;
}

ZuSubStringW* newView(const ZuSubStringW& v) { return new ZuSubStringW(v.data, v.length); }
ZuSubString* newView(const ZuSubString& v) { return new ZuSubString(v.data, v.length, v.charSetMode); }

int postHy000(std::uint16_t number) {
    postMessageError(number)->setSqlState(ZuSqlStateIndex::SHY000);
    return 1;
}

bool containsAny(const char16_t* text, std::uint32_t n, char16_t a, char16_t b, char16_t c) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (text[i] == a || text[i] == b || text[i] == c) {
            return true;
        }
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------- shared body

template <class Text>
ZuValueParserCore<Text>::ZuValueParserCore(const View& text, Unit sep, const char16_t* textName,
                                           std::uint32_t duplicates)
    : scanner(text), separator(sep), name(textName), duplicatesAllowed(duplicates) {
    scanner.braceValueMode = 1;
    entries.noCase = 1;
}

template <class Text> ZuValueParserCore<Text>::~ZuValueParserCore() {
    entries.removeAll();
    delete pendingKeyword;
}

template <class Text> void ZuValueParserCore<Text>::setQuoteChars(Unit first, Unit second, Unit third) {
    scanner.quoteChars[0] = first;
    scanner.quoteChars[1] = second;
    scanner.quoteChars[2] = third;
}

template <class Text> int ZuValueParserCore<Text>::addIdentifierChars(const Unit* chars) {
    return scanner.addIdentifierChars(chars);
}

template <class Text> std::uint32_t ZuValueParserCore<Text>::unitsOf(const Unit* text) const {
    std::uint32_t n = 0;
    if (text) {
        while (text[n]) {
            ++n;
        }
    }
    return n;
}

template <class Text> typename Text::View ZuValueParserCore<Text>::viewOf(const Unit* text, std::uint32_t n) const {
    return makeView(text, n, scanner);
}

template <class Text> std::uint32_t ZuValueParserCore<Text>::find(const Unit* keyword, std::uint32_t n) const {
    if (!keyword) {
        return entries.count;
    }
    return entries.indexOf(viewOf(keyword, n));
}

template <class Text> std::uint32_t ZuValueParserCore<Text>::find(const Unit* keyword) const {
    return find(keyword, unitsOf(keyword));
}

template <class Text> std::uint32_t ZuValueParserCore<Text>::findAndMark(const Unit* keyword) {
    std::uint32_t i = find(keyword);
    if (i < entries.count) {
        markRead(i);
    }
    return i;
}

template <class Text> void ZuValueParserCore<Text>::markRead(std::uint32_t index) {
    // Entries set after the flags were sized lie beyond them: the flags grow to cover them.
    // When that cannot be had the entry simply stays listed as unread.
    if (index >= readFlags.bitCount && readFlags.grow(entries.count)) {
        return;
    }
    readFlags.set(index);
}

template <class Text> int ZuValueParserCore<Text>::hasKeyword(const Unit* keyword) const {
    return find(keyword) < entries.count ? 1 : 0;
}

template <class Text> const typename Text::View* ZuValueParserCore<Text>::keywordAt(std::uint32_t index) const {
    return index < entries.count ? entries.keyAt(index) : nullptr;
}

template <class Text> std::uint32_t ZuValueParserCore<Text>::countUnusedKeywords() const {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        n += !readFlags.test(i);
    }
    return n;
}

template <class Text> const typename Text::View* ZuValueParserCore<Text>::nextUnusedKeyword() {
    for (std::uint32_t i = unreadIndex; i < entries.count; ++i) {
        if (!readFlags.test(i)) {
            unreadIndex = i + 1;
            return entries.keyAt(i);
        }
    }
    unreadIndex = entries.count;
    return nullptr;
}

template <class Text> int ZuValueParserCore<Text>::resetUsage() {
    unreadIndex = 0;
    return readFlags.resize(entries.count);
}

template <class Text> void ZuValueParserCore<Text>::removeKeyword(const Unit* keyword) {
    std::uint32_t i = find(keyword);
    if (i >= entries.count) {
        return;
    }
    entries.removeAt(i);
    // The flags follow the entries, so that the ones after it keep their own.
    readFlags.removeAt(i);
    if (unreadIndex > i) {
        --unreadIndex;
    }
}

template <class Text> bool ZuValueParserCore<Text>::keywordIs(const View& keyword, const char* upper) {
    std::uint32_t i = 0;
    for (; upper[i]; ++i) {
        if (i >= keyword.length) {
            return false;
        }
        if (zuAsciiLower(unitValue(keyword.data[i])) != zuAsciiLower(static_cast<unsigned char>(upper[i]))) {
            return false;
        }
    }
    return i == keyword.length;
}

template <class Text> bool ZuValueParserCore<Text>::isSecretKeyword(const View& keyword) {
    return keywordIs(keyword, "PWD") || keywordIs(keyword, "PASSWORD") || keywordIs(keyword, "UID") ||
           keywordIs(keyword, "LOGONID");
}

template <class Text> bool ZuValueParserCore<Text>::isBracedValue(const Token& value) {
    return value.length >= 2 && value.data[0] == Unit('{') && value.data[value.length - 1] == Unit('}');
}

template <class Text> bool ZuValueParserCore<Text>::isKeywordToken(const Token& t) const {
    return t.type == ZuTokenWord || (sizeof(Unit) == 1 && t.type == ZuTokenNumber);
}

template <class Text> void ZuValueParserCore<Text>::skipBlanksToSeparator(bool beforeValue) {
    while (scanner.position < scanner.length) {
        std::uint32_t at = scanner.position;
        Unit u = scanner.text[at];
        if (u == separator || !isBlank(u)) {
            return;
        }
        // Before a token the scanner keeps a blank that may start an identifier; before a
        // value it skips every blank.
        if (!beforeValue && !scanner.identStartChars.empty() &&
            scanner.identStartChars.contains(scanner.text + at, 1, scanner.unitMode())) {
            return;
        }
        ++scanner.position;
    }
}

template <class Text> void ZuValueParserCore<Text>::readToken() {
    skipBlanksToSeparator(false);
    std::uint32_t at = scanner.position;
    if (at < scanner.length && scanner.text[at] == separator) {
        scanner.position = at + 1;
        scanner.lastCharWidth = 1;
        pointTokenAt(token, scanner, at, 1);
        token.type = ZuTokenUnknown; // never read: tokenIsSeparator says what it is
        tokenIsSeparator = true;
        return;
    }
    tokenIsSeparator = false;
    scanner.nextToken(token);
}

template <class Text> ZuError* ZuValueParserCore<Text>::postSyntaxError() {
    if (name) {
        return postMessageError(ZuMsgSyntaxErrorIn)->addNumberParam(token.start)->addParam(name);
    }
    return postMessageError(ZuMsgSyntaxError)->addNumberParam(token.start);
}

template <class Text> int ZuValueParserCore<Text>::syntaxError() {
    postSyntaxError();
    return 1;
}

template <class Text>
void ZuValueParserCore<Text>::appendKeywordAndSynonym(ZuError* record, const Unit* keyword, const Unit* synonym) {
    char16_t text[ZuMessageBufferUnits];
    loadMessageText(text, ZuMsgKeywordAndSynonym);
    record->appendText(text);
    addViewParam(record, viewOf(keyword, unitsOf(keyword)));
    addViewParam(record, viewOf(synonym, unitsOf(synonym)));
}

template <class Text> int ZuValueParserCore<Text>::parseText(const unsigned char* key) {
    driverState = NoDriverYet;
    if (scanner.braceValueMode != 1) {
        enableNesting(scanner);
    }
    readToken();
    while (token.type != ZuTokenEnd) {
        if (!tokenIsSeparator) {
            if (parsePair(key)) {
                return 1;
            }
            if (!tokenIsSeparator) {
                break;
            }
        }
        readToken();
    }
    if (token.type != ZuTokenEnd) {
        return syntaxError();
    }
    return resetUsage();
}

template <class Text> int ZuValueParserCore<Text>::parsePair(const unsigned char* key) {
    if (!isKeywordToken(token)) {
        return syntaxError();
    }
    std::uint32_t begin = token.start;
    std::uint32_t end = token.start + token.length;
    readToken();
    while (isKeywordToken(token)) {
        end = token.start + token.length;
        readToken();
    }
    View keyword = viewOf(scanner.text + begin, end - begin);
    bool present = entries.contains(keyword) != 0;
    bool isDriver = keywordIs(keyword, "DRIVER");
    bool isDsn = keywordIs(keyword, "DSN");
    if (present && !duplicatesAllowed && !isDriver) {
        ZuError* record = postSyntaxError();
        char16_t text[ZuMessageBufferUnits];
        loadMessageText(text, ZuMsgKeywordRepeated);
        addViewParam(record->appendText(text), token);
        return 1;
    }
    bool equals = token.type == '=' || (token.type >> 8) == '=';
    // A lone ODBC, as applications put it in front of their strings, says nothing.
    if (!equals && keywordIs(keyword, "ODBC")) {
        return 0;
    }
    if (!equals) {
        return syntaxError();
    }
    if (token.type != '=') {
        // "==" or "=*": the value starts right after the first '='.
        scanner.position = token.start + 1;
    }
    // A separator right after '=' (and blanks) ends an empty value. scanUntil would take a
    // blank separator for white space and skip it, reading the next pair as this value.
    skipBlanksToSeparator(true);
    if (scanner.position < scanner.length && scanner.text[scanner.position] == separator) {
        pointTokenAt(token, scanner, scanner.position, 0);
        token.type = ZuTokenNone;
    } else {
        scanner.scanUntil(token, separator);
    }
    if (token.type == ZuTokenUnterminated) {
        // A value whose brace or quote is never closed would swallow every pair after it.
        return syntaxError();
    }
    if (driverState == NoDriverYet) {
        if (isDsn) {
            driverState = DsnFirst;
        } else if (isDriver) {
            driverState = DriverFirst;
        }
    }
    bool dropped = present || (driverState == DriverFirst && isDsn) || (driverState == DsnFirst && isDriver);
    if (!dropped) {
        pendingKeyword = newView(keyword);
        if (!pendingKeyword) {
            return 1;
        }
        if (storeValue(pendingKeyword, token, key)) {
            delete pendingKeyword;
            pendingKeyword = nullptr;
            return 1;
        }
        pendingKeyword = nullptr;
    }
    readToken();
    return 0;
}

template <class Text> bool ZuValueParserCore<Text>::isBlank(Unit unit) {
    std::uint32_t c = unitValue(unit);
    if ((c >= 9 && c <= 13) || c == 32) {
        return true;
    }
    if constexpr (sizeof(Unit) == 2) {
        // The wide scanner's white space: ICU's, which also counts 0x1C to 0x1F.
        return (c >= 0x1C && c <= 0x1F) || (c >= 128 && u_isWhitespace(static_cast<UChar32>(c)));
    }
    return false;
}

template <class Text>
std::uint32_t ZuValueParserCore<Text>::charWidthAt(const Unit* text, std::uint32_t at, std::uint32_t n) const {
    // Stepped exactly as the scanner steps, so that what the writer counts as one character
    // is what the reader takes as one, broken characters included.
    if constexpr (sizeof(Unit) == 1) {
        return zuScanCharWidth(text, at, n, scanner.charSetMode);
    } else {
        return zuScanCharWidth(text, at, n);
    }
}

template <class Text>
bool ZuValueParserCore<Text>::valueNeedsBraces(const Unit* value, std::uint32_t n, Unit sep) const {
    if (n == 0) {
        return false;
    }
    // A leading '{' would be unbraced on reading and blanks at either end trimmed; a leading
    // '=' reads back here but not in every other reader of these strings.
    if (value[0] == Unit('{') || value[0] == Unit('=') || isBlank(value[0]) || isBlank(value[n - 1])) {
        return true;
    }
    for (std::uint32_t i = 0; i < n; i += charWidthAt(value, i, n)) {
        Unit c = value[i];
        // A quote would run on past the separator to the next quote of its kind; braces
        // and separators speak for themselves.
        if (c == sep || c == Unit(';') || c == Unit('{') || c == Unit('}') || c == Unit('\'') || c == Unit('"') ||
            c == Unit('`')) {
            return true;
        }
        for (Unit q : scanner.quoteChars) {
            if (q && c == q) {
                return true;
            }
        }
    }
    return false;
}

template <class Text>
int ZuValueParserCore<Text>::appendEntry(String& out, const View& keyword, const Unit* value, std::uint32_t n, Unit sep,
                                         bool first) const {
    if (!value) {
        n = 0;
    }
    bool braces = valueNeedsBraces(value, n, sep);
    bool doubling = braces && scanner.braceValueMode == 1;
    std::uint64_t closers = 0;
    if (doubling) {
        for (std::uint32_t i = 0; i < n; i += charWidthAt(value, i, n)) {
            closers += value[i] == Unit('}');
        }
    }
    std::uint64_t need = std::uint64_t(first ? 0 : 1) + keyword.length + 1 + n + (braces ? 2 : 0) + closers;
    std::uint64_t total = std::uint64_t(out.length) + need + 1;
    if (total > 0xFFFFFFFFu) {
        allocationFailed();
        return 1;
    }
    if ((!out.data || out.capacity < total) && out.reserve(static_cast<std::uint32_t>(total))) {
        return 1;
    }
    Unit* d = out.buffer() + out.length;
    if (!first) {
        *d++ = sep;
    }
    copyBytes(d, keyword.data, std::size_t(keyword.length) * sizeof(Unit));
    d += keyword.length;
    *d++ = Unit('=');
    if (braces) {
        *d++ = Unit('{');
    }
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t w = charWidthAt(value, i, n);
        bool closer = doubling && w == 1 && value[i] == Unit('}');
        for (std::uint32_t k = 0; k < w; ++k) {
            *d++ = value[i + k];
        }
        if (closer) {
            *d++ = Unit('}');
        }
        i += w;
    }
    if (braces) {
        *d++ = Unit('}');
    }
    out.length = static_cast<std::uint32_t>(d - out.data);
    *d = 0;
    return 0;
}

template class ZuValueParserCore<ZuValueParserWideText>;
template class ZuValueParserCore<ZuValueParserNarrowText>;

// ---------------------------------------------------------------- attribute values

AttributeObject::~AttributeObject() {
    delete plain;
    if (protectedBuffer) {
        protectedBuffer->clear();
        delete protectedBuffer;
    }
}

// ---------------------------------------------------------------- UTF-16 parser

ZuValueParserW::ZuValueParserW(const ZuSubStringW& text, char16_t sep, const char16_t* textName,
                               std::uint32_t duplicates)
    : ZuValueParserCore(text, sep, textName, duplicates) {}

ZuValueParserW::~ZuValueParserW() = default;

int ZuValueParserW::parse(const unsigned char* key) { return parseText(key); }

int ZuValueParserW::storeValue(ZuSubStringW* keyword, const ZuTokenW& value, const unsigned char* key) {
    bool braced = isBracedValue(value);
    bool unbrace = braced && scanner.braceValueMode == 1;
    const char16_t* text = value.data;
    std::uint32_t n = value.length;
    if (braced && !unbrace) {
        ++text;
        n -= 2;
    }
    auto* object = new AttributeObject;
    if (!object) {
        return 1;
    }
    if (isSecretKeyword(*keyword)) {
        if (!key) {
            // Without a key the secret could only be kept in the clear.
            delete object;
            return postHy000(ZuMsgProtectedValue);
        }
        ZuStringWEx unbraced;
        if (unbrace) {
            if (value.unquoteTo(unbraced, u'}')) {
                delete object;
                return 1;
            }
            text = unbraced.data;
            n = unbraced.length;
        }
        auto* buffer = new ZuMemoryBuffer;
        if (!buffer || buffer->setProtected(text, static_cast<std::int32_t>(n), key)) {
            delete buffer;
            delete object;
            return 1;
        }
        object->protectedBuffer = buffer;
    } else {
        auto* plain = new ZuStringW;
        if (!plain) {
            delete object;
            return 1;
        }
        object->plain = plain;
        int rc;
        if (unbrace) {
            rc = value.unquoteTo(*plain, u'}');
            if (rc == 0) {
                plain->buffer()[plain->length] = 0;
            }
        } else {
            rc = plain->assign(text, n);
        }
        if (rc) {
            delete object;
            return 1;
        }
    }
    if (entries.add(keyword, object)) {
        delete object;
        return 1;
    }
    return 0;
}

ZuStringW* ZuValueParserW::getValue(const ZuSubStringW& keyword) {
    std::uint32_t i = entries.indexOf(keyword);
    if (i >= entries.count) {
        return nullptr;
    }
    markRead(i);
    return objectAt(i)->plain;
}

ZuStringW* ZuValueParserW::getValue(const char16_t* keyword) {
    std::uint32_t i = findAndMark(keyword);
    return i < entries.count ? objectAt(i)->plain : nullptr;
}

int ZuValueParserW::getSecretValue(const char16_t* keyword, int& present, ZuMemoryBuffer& out) {
    std::uint32_t i = findAndMark(keyword);
    present = i < entries.count;
    if (!present) {
        return 0;
    }
    AttributeObject* object = objectAt(i);
    if (!object->protectedBuffer) {
        return postHy000(ZuMsgPlainValue);
    }
    return out.copyProtected(*object->protectedBuffer);
}

int ZuValueParserW::getValueOfEither(const char16_t* keyword, const char16_t* synonym, ZuStringW*& out) {
    std::uint32_t k = findAndMark(keyword);
    std::uint32_t s = findAndMark(synonym);
    ZuStringW* kv = k < entries.count ? objectAt(k)->plain : nullptr;
    ZuStringW* sv = s < entries.count ? objectAt(s)->plain : nullptr;
    if (kv && sv) {
        ZuError* record = postSyntaxError();
        appendKeywordAndSynonym(record, keyword, synonym);
        if (compareStrNW(kv->data, kv->length, sv->data, sv->length) != 0) {
            out = nullptr;
            return 1;
        }
        record->demoteToWarning();
    }
    out = kv ? kv : sv;
    return 0;
}

int ZuValueParserW::getSecretValueOfEither(const char16_t* keyword, const char16_t* synonym, int& present,
                                           ZuMemoryBuffer& out) {
    std::uint32_t k = find(keyword);
    std::uint32_t s = find(synonym);
    if (k < entries.count && s < entries.count) {
        markRead(k);
        markRead(s);
        present = 0;
        appendKeywordAndSynonym(postSyntaxError(), keyword, synonym);
        return 1;
    }
    return getSecretValue(k < entries.count ? keyword : synonym, present, out);
}

int ZuValueParserW::replaceOrAdd(const char16_t* keyword, std::uint32_t keywordLength, const char16_t* synonym,
                                 std::uint32_t synonymLength, AttributeObject* object) {
    std::uint32_t i = find(keyword, keywordLength);
    if (i >= entries.count && synonym) {
        i = find(synonym, synonymLength);
    }
    if (i < entries.count) {
        ZuObject* old = entries.valueAt(i);
        entries.association(i)->setValue(object);
        delete old;
        return 0;
    }
    auto* key = new ZuStringW;
    if (!key || key->assign(keyword, keywordLength) || entries.add(key, object)) {
        delete key;
        delete object;
        return 1;
    }
    return 0;
}

int ZuValueParserW::setValueN(const char16_t* keyword, std::uint32_t keywordLength, const char16_t* value,
                              std::uint32_t valueLength, const char16_t* synonym, std::uint32_t synonymLength) {
    if (!value) {
        valueLength = 0;
    }
    auto* object = new AttributeObject;
    if (!object) {
        return 1;
    }
    object->plain = new ZuStringW;
    if (!object->plain || object->plain->assign(value ? value : u"", valueLength)) {
        delete object;
        return 1;
    }
    if (containsAny(value, valueLength, u'\'', u'"', separator) && object->plain->quote(u'\'')) {
        delete object;
        return 1;
    }
    return replaceOrAdd(keyword, keywordLength, synonym, synonymLength, object);
}

int ZuValueParserW::setValue(const char16_t* keyword, const char16_t* value, const char16_t* synonym) {
    return setValueN(keyword, static_cast<std::uint32_t>(keyword ? strLenW(keyword) : 0), value,
                     static_cast<std::uint32_t>(value ? strLenW(value) : 0), synonym,
                     static_cast<std::uint32_t>(synonym ? strLenW(synonym) : 0));
}

int ZuValueParserW::setSecretValue(const char16_t* keyword, const ZuMemoryBuffer& value, const char16_t* synonym) {
    auto* object = new AttributeObject;
    if (!object) {
        return 1;
    }
    object->protectedBuffer = new ZuMemoryBuffer;
    if (!object->protectedBuffer || object->protectedBuffer->copyProtected(value)) {
        delete object;
        return 1;
    }
    return replaceOrAdd(keyword, static_cast<std::uint32_t>(keyword ? strLenW(keyword) : 0), synonym,
                        static_cast<std::uint32_t>(synonym ? strLenW(synonym) : 0), object);
}

int ZuValueParserW::build(ZuStringW& out, const unsigned char* key, char16_t sep, bool withSecrets) {
    out.length = 0;
    int rc = 0;
    for (std::uint32_t i = 0; rc == 0 && i < entries.count; ++i) {
        AttributeObject* object = objectAt(i);
        const ZuSubStringW& keyword = *entries.keyAt(i);
        if (object->plain) {
            rc = appendEntry(out, keyword, object->plain->data, object->plain->length, sep, i == 0);
        } else if (!withSecrets || !key) {
            rc = postHy000(ZuMsgProtectedValue);
        } else {
            ZuMemoryBuffer plainCopy; // wipes the clear text when it goes
            if (plainCopy.unprotectFrom(*object->protectedBuffer, key)) {
                rc = postHy000(ZuMsgProtectedValue);
            } else {
                rc = appendEntry(out, keyword, plainCopy.data, plainCopy.length, sep, i == 0);
            }
        }
    }
    if (rc == 0 && !out.data) {
        rc = out.assign(u"", 0);
    }
    if (rc) {
        if (withSecrets && out.data) {
            // What was written may hold secrets in the clear.
            zeroBytes(out.buffer(), std::size_t(out.capacity) * sizeof(char16_t));
        }
        out.length = 0;
        return 1;
    }
    return 0;
}

int ZuValueParserW::buildAttributeString(ZuStringW& out, char16_t sep) { return build(out, nullptr, sep, false); }

int ZuValueParserW::buildAttributeStringWithSecrets(ZuStringW& out, const unsigned char* key, char16_t sep) {
    return build(out, key, sep, true);
}

// ---------------------------------------------------------------- 8-bit parser

ZuValueParser::ZuValueParser(const ZuSubString& text, char sep, const char16_t* textName, std::uint32_t duplicates)
    : ZuValueParserCore(text, sep, textName, duplicates), charSetMode(text.charSetMode) {}

ZuValueParser::~ZuValueParser() = default;

int ZuValueParser::parse() { return parseText(nullptr); }

int ZuValueParser::storeValue(ZuSubString* keyword, const ZuToken& value, const unsigned char*) {
    auto* text = new ZuString(charSetMode);
    if (!text) {
        return 1;
    }
    int rc;
    if (isBracedValue(value) && scanner.braceValueMode == 1) {
        rc = value.unquoteTo(*text, '}');
        if (rc == 0) {
            text->buffer()[text->length] = 0;
            text->assignedLength = text->length;
            text->charSetMode = charSetMode;
        }
    } else {
        // Without the brace mode a braced value keeps its braces.
        rc = text->assignWithMode(value.data, value.length, charSetMode);
    }
    if (rc || entries.add(keyword, text)) {
        delete text;
        return 1;
    }
    return 0;
}

ZuString* ZuValueParser::getValue(const ZuSubString& keyword) {
    std::uint32_t i = entries.indexOf(keyword);
    if (i >= entries.count) {
        return nullptr;
    }
    markRead(i);
    return valueAt(i);
}

ZuString* ZuValueParser::getValue(const char* keyword) {
    std::uint32_t i = findAndMark(keyword);
    return i < entries.count ? valueAt(i) : nullptr;
}

int ZuValueParser::getValueOfEither(const char* keyword, const char* synonym, ZuString*& out) {
    std::uint32_t k = findAndMark(keyword);
    std::uint32_t s = findAndMark(synonym);
    ZuString* kv = k < entries.count ? valueAt(k) : nullptr;
    ZuString* sv = s < entries.count ? valueAt(s) : nullptr;
    if (kv && sv) {
        appendKeywordAndSynonym(postSyntaxError(), keyword, synonym);
        out = nullptr;
        return 1;
    }
    out = kv ? kv : sv;
    return 0;
}

int ZuValueParser::setValueN(const char* keyword, std::uint32_t keywordLength, const char* value,
                             std::uint32_t valueLength, const char* synonym, std::uint32_t synonymLength) {
    if (!value) {
        valueLength = 0;
    }
    bool quoted = false;
    std::uint32_t apostrophes = 0;
    for (std::uint32_t i = 0; i < valueLength; i += charWidthAt(value, i, valueLength)) {
        quoted = quoted || value[i] == '\'' || value[i] == '"' || value[i] == separator;
        apostrophes += value[i] == '\'';
    }
    auto* text = new ZuString(charSetMode);
    if (!text) {
        return 1;
    }
    if (!quoted) {
        if (text->assignWithMode(value ? value : "", valueLength, charSetMode)) {
            delete text;
            return 1;
        }
    } else {
        if (text->allocate(valueLength + apostrophes + 2, charSetMode)) {
            delete text;
            return 1;
        }
        char* d = text->buffer();
        *d++ = '\'';
        for (std::uint32_t i = 0; i < valueLength;) {
            std::uint32_t w = charWidthAt(value, i, valueLength);
            bool apostrophe = w == 1 && value[i] == '\'';
            for (std::uint32_t k = 0; k < w; ++k) {
                *d++ = value[i + k];
            }
            if (apostrophe) {
                *d++ = '\'';
            }
            i += w;
        }
        *d++ = '\'';
        *d = 0;
        text->length = text->assignedLength = static_cast<std::uint32_t>(d - text->data);
    }
    std::uint32_t i = find(keyword, keywordLength);
    if (i >= entries.count && synonym) {
        i = find(synonym, synonymLength);
    }
    if (i < entries.count) {
        ZuObject* old = entries.valueAt(i);
        entries.association(i)->setValue(text);
        delete old;
        return 0;
    }
    auto* key = new ZuString(charSetMode);
    if (!key || key->assignWithMode(keyword, keywordLength, charSetMode) || entries.add(key, text)) {
        delete key;
        delete text;
        return 1;
    }
    return 0;
}

int ZuValueParser::setValue(const char* keyword, const char* value, const char* synonym) {
    return setValueN(keyword, static_cast<std::uint32_t>(keyword ? strLen(keyword) : 0), value,
                     static_cast<std::uint32_t>(value ? strLen(value) : 0), synonym,
                     static_cast<std::uint32_t>(synonym ? strLen(synonym) : 0));
}

int ZuValueParser::buildAttributeString(ZuString& out) {
    out.length = 0;
    out.charSetMode = charSetMode;
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        ZuString* value = valueAt(i);
        if (appendEntry(out, *entries.keyAt(i), value->data, value->length, separator, i == 0)) {
            out.length = out.assignedLength = 0;
            return 1;
        }
    }
    if (!out.data && out.assignWithMode("", 0, charSetMode)) {
        return 1;
    }
    out.assignedLength = out.length;
    return 0;
}
