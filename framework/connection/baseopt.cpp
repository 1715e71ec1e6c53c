#include "baseopt.h"

#include "baseconn.h"
#include "baseenv.h"
#include "zucharcv.h"
#include "zulock.h"
#include "zumembuf.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zutext.h"
#include "zutrace.h"
#include "zuvaluep.h"

#include <cstring>
#include <ctime>
#include <strings.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr char16_t StoredPasswordPrefix[] = u"@01#$";
constexpr std::uint32_t StoredPasswordPrefixUnits = 5;
constexpr int ProfileFirstUnits = 2048;
constexpr int ProfileSecondUnits = 32768;

// A secret's key lives only for the call that needs it.
class ConnectionKey {
public:
    explicit ConnectionKey(const BaseConnection& connection) { connection.foldConnectionKey(bytes); }
    ~ConnectionKey() { explicit_bzero(bytes, sizeof bytes); }
    ConnectionKey(const ConnectionKey&) = delete;
    ConnectionKey& operator=(const ConnectionKey&) = delete;
    unsigned char bytes[ZuMemoryBuffer::KeyBytes];
};

void wipeFree(char16_t* text, std::size_t units) {
    if (text) {
        explicit_bzero(text, units * sizeof(char16_t));
        zuFree(text);
    }
}

void wipeFreeW(char16_t* text) {
    if (text) {
        wipeFree(text, strLenW(text) + 1);
    }
}

char16_t* copyUnits(const char16_t* text, std::size_t n) {
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        recordOutOfMemory();
        return nullptr;
    }
    if (n) {
        std::memcpy(copy, text, n * sizeof(char16_t));
    }
    copy[n] = 0;
    return copy;
}

bool hasStoredPasswordPrefix(const char16_t* text) {
    if (!text) {
        return false;
    }
    if (text[0] == 0xFF) {
        return true;
    }
    for (std::uint32_t i = 0; i < StoredPasswordPrefixUnits; ++i) {
        if (text[i] != StoredPasswordPrefix[i]) {
            return false;
        }
    }
    return true;
}

// A profile value into a new block; a value that fills the first buffer is read again into
// the large one. Null with 0 for an empty or absent value.
int readProfileValue(const char16_t* section, const char16_t* key, const char16_t* profile, int firstUnits,
                     char16_t** out) {
    *out = nullptr;
    if (!section || !section[0]) {
        return 0;
    }
    auto* buffer = static_cast<char16_t*>(zuMalloc(std::size_t(firstUnits) * sizeof(char16_t)));
    if (!buffer) {
        recordOutOfMemory();
        return 1;
    }
    int size = firstUnits;
    int n = getProfileStringW(section, key, u"", buffer, size, profile);
    if (n >= firstUnits - 1 && firstUnits < ProfileSecondUnits) {
        wipeFree(buffer, std::size_t(size));
        size = ProfileSecondUnits;
        buffer = static_cast<char16_t*>(zuMalloc(std::size_t(size) * sizeof(char16_t)));
        if (!buffer) {
            recordOutOfMemory();
            return 1;
        }
        n = getProfileStringW(section, key, u"", buffer, size, profile);
    }
    if (n <= 0 || !buffer[0]) {
        wipeFree(buffer, std::size_t(size));
        return 0;
    }
    *out = copyUnits(buffer, std::size_t(n));
    wipeFree(buffer, std::size_t(size));
    return *out ? 0 : 1;
}

// The section of ODBC.INI that belongs to the connection's data source.
const char16_t* dataSourceSection(const BaseConnection& connection, ZuStringW& terminated) {
    if (!connection.dataSourceName.length) {
        return u"Default";
    }
    if (terminated.assign(connection.dataSourceName.data, connection.dataSourceName.length)) {
        return nullptr;
    }
    return terminated.data;
}

// The DRIVER value of the connection string without its braces, at most the section length.
int driverValueOf(ZuValueParserW& parser, char16_t** out) {
    *out = nullptr;
    if (!parser.hasKeyword(u"DRIVER")) {
        return 0;
    }
    ZuStringW* value = parser.getValue(u"DRIVER");
    if (!value) {
        return 0;
    }
    const char16_t* text = value->data;
    std::uint32_t n = value->length;
    if (n >= 2 && text[0] == u'{' && text[n - 1] == u'}') {
        ++text;
        n -= 2;
    }
    if (n > BaseDriverSectionUnits) {
        n = BaseDriverSectionUnits;
    }
    *out = copyUnits(text, n);
    return *out ? 0 : 1;
}

void replaceDriverSection(BaseConnection& connection, char16_t* name) {
    zuFree(connection.driverSection);
    connection.driverSection = name;
}

// The driver section for the profile step: the DRIVER of the string, else the data source's
// Driver key, read once and kept (the installer has no list of data sources to ask).
int driverSectionOf(BaseConnection& connection, ZuValueParserW* parser, bool* named) {
    *named = false;
    if (parser) {
        char16_t* fromString = nullptr;
        if (driverValueOf(*parser, &fromString)) {
            return 1;
        }
        if (fromString) {
            *named = true;
            if (connection.driverSection && equalStrW(connection.driverSection, fromString)) {
                zuFree(fromString);
            } else {
                replaceDriverSection(connection, fromString);
            }
            return 0;
        }
    }
    if (connection.driverSection) {
        return 0;
    }
    ZuStringW terminated;
    const char16_t* section = dataSourceSection(connection, terminated);
    if (!section) {
        return 1;
    }
    char16_t* driver = nullptr;
    if (readProfileValue(section, u"Driver", u"ODBC.INI", 260, &driver)) {
        return 1;
    }
    if (driver) {
        replaceDriverSection(connection, driver);
    }
    return 0;
}

// A value in matching quotes at both ends loses them; doubled quotes become one.
int takeStringValue(const ZuStringW& found, char16_t** out) {
    ZuStringW copy;
    if (copy.assign(found.data, found.length)) {
        return 1;
    }
    if (copy.length >= 2 && (copy.data[0] == u'\'' || copy.data[0] == u'"') &&
        copy.data[copy.length - 1] == copy.data[0] && copy.unquote()) {
        return 1;
    }
    *out = copyUnits(copy.data, copy.length);
    explicit_bzero(copy.buffer(), copy.length * sizeof(char16_t));
    return *out ? 0 : 1;
}

int lookUpDriverDefaults(BaseConnection& connection, const char16_t* shortKeyword, const char16_t* longKeyword,
                         char16_t** out) {
    *out = nullptr;
    if (connection.flagsD & BaseConnection::WideHooks) {
        ZuValueParserW* defaults = nullptr;
        // Calls out to the driver under the handle lock.
        if (connection.getDriverOptionDefaultW(&defaults)) {
            return 1;
        }
        if (!defaults) {
            return 0;
        }
        ZuStringW* value = nullptr;
        if (shortKeyword) {
            if (defaults->getValueOfEither(longKeyword, shortKeyword, value)) {
                return 1;
            }
        } else {
            value = defaults->getValue(longKeyword);
        }
        if (value) {
            *out = copyUnits(value->data, value->length);
            return *out ? 0 : 1;
        }
        return 0;
    }
    ZuValueParser* defaults = nullptr;
    // Calls out to the driver under the handle lock.
    if (connection.getDriverOptionDefault(&defaults)) {
        return 1;
    }
    if (!defaults) {
        return 0;
    }
    // Keywords are ASCII: their 8-bit form is the same in every encoding.
    char* longNarrow = copyStringW(longKeyword);
    char* shortNarrow = shortKeyword ? copyStringW(shortKeyword) : nullptr;
    if (!longNarrow || (shortKeyword && !shortNarrow)) {
        zuFree(longNarrow);
        zuFree(shortNarrow);
        return 1;
    }
    ZuString* value = nullptr;
    int rc = 0;
    if (shortNarrow) {
        rc = defaults->getValueOfEither(longNarrow, shortNarrow, value);
    } else {
        value = defaults->getValue(longNarrow);
    }
    zuFree(longNarrow);
    zuFree(shortNarrow);
    if (rc) {
        return 1;
    }
    if (value) {
        ZuStringW wide;
        if (wide.assignFromNarrow(value->data, value->length, defaults->charSetMode)) {
            return 1;
        }
        *out = copyUnits(wide.data, wide.length);
        return *out ? 0 : 1;
    }
    return 0;
}

} // namespace

int decodeStoredPassword(char16_t* text, std::uint32_t* length) {
    if (!hasStoredPasswordPrefix(text)) {
        if (length) {
            *length = text ? static_cast<std::uint32_t>(strLenW(text)) : 0;
        }
        return 0;
    }
    std::uint32_t skip = text[0] == 0xFF ? 1 : StoredPasswordPrefixUnits;
    const char16_t* digits = text + skip;
    std::size_t n = strLenW(digits);
    std::size_t bytes = (n + 1) / 2;
    auto* decoded = static_cast<unsigned char*>(zuMalloc(bytes + 2));
    if (!decoded) {
        recordOutOfMemory();
        return 1;
    }
    if (unhexifyW(decoded, digits, n)) {
        explicit_bzero(decoded, bytes + 2);
        zuFree(decoded);
        return 1;
    }
    std::size_t units = n / 4;
    std::memcpy(text, decoded, units * sizeof(char16_t));
    text[units] = 0;
    explicit_bzero(decoded, bytes + 2);
    zuFree(decoded);
    unscrambleW(text, units, 3, nullptr);
    if (length) {
        *length = static_cast<std::uint32_t>(units);
    }
    return 0;
}

int getConnectOption(BaseConnection& connection, ZuValueParserW* parser, const char16_t* shortKeyword,
                     const char16_t* longKeyword, const char16_t* defaultValue, char16_t** value, std::uint16_t* source,
                     bool decode) {
    *value = nullptr;
    std::uint16_t ignored = 0;
    std::uint16_t& from = source ? *source : ignored;
    from = BaseOptionNowhere;
    bool driverNamed = false;
    if (driverSectionOf(connection, parser, &driverNamed)) {
        return 1;
    }
    if (parser) {
        ZuStringW* found = nullptr;
        if (shortKeyword) {
            if (parser->getValueOfEither(longKeyword, shortKeyword, found)) {
                return 1;
            }
        } else {
            found = parser->getValue(longKeyword);
        }
        if (found) {
            char16_t* text = nullptr;
            if (takeStringValue(*found, &text)) {
                return 1;
            }
            if (decode && decodeStoredPassword(text, nullptr)) {
                wipeFreeW(text);
                return 1;
            }
            *value = text;
            from = BaseOptionFromString;
            return 0;
        }
    }
    char16_t* text = nullptr;
    if (!driverNamed) {
        ZuStringW terminated;
        const char16_t* section = dataSourceSection(connection, terminated);
        if (!section || readProfileValue(section, longKeyword, u"ODBC.INI", ProfileFirstUnits, &text)) {
            return 1;
        }
        if (text) {
            if (decode && decodeStoredPassword(text, nullptr)) {
                wipeFreeW(text);
                return 1;
            }
            *value = text;
            from = BaseOptionFromDataSource;
            return 0;
        }
    }
    if (connection.driverSection) {
        if (readProfileValue(connection.driverSection, longKeyword, u"ODBCINST.INI", ProfileFirstUnits, &text)) {
            return 1;
        }
        if (text) {
            if (decode && decodeStoredPassword(text, nullptr)) {
                wipeFreeW(text);
                return 1;
            }
            *value = text;
            from = BaseOptionFromDriverSection;
            return 0;
        }
    }
    if (lookUpDriverDefaults(connection, shortKeyword, longKeyword, &text)) {
        return 1;
    }
    if (text) {
        *value = text;
        from = BaseOptionFromDriverDefaults;
        return 0;
    }
    if (!defaultValue) {
        return 0;
    }
    *value = copyUnits(defaultValue, strLenW(defaultValue));
    if (!*value) {
        return 1;
    }
    from = BaseOptionFromDefault;
    return 0;
}

int lookupCredential(BaseConnection& connection, ZuValueParserW* parser, const char16_t* shortKeyword,
                     const char16_t* longKeyword, const char16_t* defaultValue, ZuMemoryBuffer& store,
                     std::uint16_t* source) {
    std::uint16_t ignored = 0;
    std::uint16_t& from = source ? *source : ignored;
    from = BaseOptionNowhere;
    bool driverNamed = false;
    if (parser) {
        driverNamed = parser->hasKeyword(u"DRIVER") != 0;
        int present = 0;
        int rc = shortKeyword ? parser->getSecretValueOfEither(longKeyword, shortKeyword, present, store)
                              : parser->getSecretValue(longKeyword, present, store);
        if (rc) {
            return 1;
        }
        if (present) {
            return 0;
        }
    }
    char16_t* text = nullptr;
    std::size_t units = 0;
    if (!driverNamed) {
        ZuStringW terminated;
        const char16_t* section = dataSourceSection(connection, terminated);
        if (!section || readProfileValue(section, longKeyword, u"ODBC.INI", ProfileFirstUnits, &text)) {
            return 1;
        }
        if (text) {
            units = strLenW(text) + 1;
            if (decodeStoredPassword(text, nullptr)) {
                wipeFree(text, units);
                return 1;
            }
            from = BaseOptionFromDataSource;
        }
    }
    if (!text && defaultValue) {
        text = copyUnits(defaultValue, strLenW(defaultValue));
        if (!text) {
            return 1;
        }
        units = strLenW(text) + 1;
        from = BaseOptionFromDefault;
    }
    if (!text) {
        store.clear();
        return 0;
    }
    ConnectionKey key(connection);
    int rc = store.setProtected(text, ZuMemoryBuffer::NullTerminated, key.bytes);
    wipeFree(text, units);
    return rc;
}

int parseKeywordList(std::uint8_t* flags, const char* text, const char* const* names, std::uint32_t count,
                     const std::uint8_t* defaults, const char** badStart, const char** badEnd) {
    if (badStart) {
        *badStart = nullptr;
    }
    if (badEnd) {
        *badEnd = nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        flags[i] = !text && defaults ? defaults[i] : 0;
    }
    if (!text) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    int paren = 0;
    if (*p == '(') {
        paren = 1;
        ++p;
    }
    for (;;) {
        const char* start = p;
        while (*p && *p != ',' && *p != ')') {
            ++p;
        }
        const char* end = p;
        while (start < end && (*start == ' ' || *start == '\t')) {
            ++start;
        }
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) {
            --end;
        }
        if (start == end) {
            break;
        }
        std::size_t n = std::size_t(end - start);
        bool matched = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (std::strlen(names[i]) == n && std::memcmp(names[i], start, n) == 0) {
                flags[i] = 1;
                matched = true;
            }
        }
        if (!matched) {
            if (badStart) {
                *badStart = start;
            }
            if (badEnd) {
                *badEnd = end;
            }
            break;
        }
        if (*p != ',') {
            break;
        }
        ++p;
    }
    return paren;
}

const char* listSupportedValues(std::uint16_t mask, char* out) {
    std::size_t n = 0;
    out[n++] = '0';
    for (int bit = 1; bit <= 7; ++bit) {
        if (mask & (1u << bit)) {
            out[n++] = ',';
            out[n++] = ' ';
            out[n++] = char('0' + bit);
        }
    }
    out[n] = 0;
    return out;
}

char parseDelimiterChar(const char16_t* text) {
    if (!text || !text[0]) {
        return 0;
    }
    if (!text[1]) {
        return text[0] < 128 ? char(text[0]) : 0;
    }
    if (text[0] == u'\\' && !text[2]) {
        switch (text[1]) {
        case u'f':
            return 12;
        case u'n':
            return 10;
        case u'r':
            return 13;
        case u't':
            return 9;
        case u'v':
            return 11;
        default:
            break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the option reader

namespace {

enum class OptionKind : std::uint8_t {
    Ignored, // read and dropped
    Credential, // into a protected store
    FirstNotZero, // 1 unless the first unit is '0'
    FirstIsOne, // 1 when the first unit is '1'
    ExactlyOne, // 1 when the whole text is "1"
    Unsigned, // 32-bit number
    Signed, // signed 32-bit number
    Short, // 16-bit number
    Text, // the text, handed to the row's store
};

enum : std::uint32_t {
    // A number that does not parse takes the row's fallback, without a diagnostic.
    FallbackOnBadNumber = 1u << 0,
    // No value at all takes the row's fallback.
    FallbackWhenMissing = 1u << 1,
    // Stored-password values are decoded.
    Decode = 1u << 2,
    // Taken from the default or from nowhere, the value of the general section wins.
    GeneralSectionFallback = 1u << 3,
    // The clamp leaves 0 alone.
    ClampKeepsZero = 1u << 4,
    // The row is read only when the reader asks for it.
    Conditional = 1u << 5,
    // One leading blank of the value is dropped.
    DropLeadingBlank = 1u << 6,
};

struct ReaderState;

// What one row found: the text (null when there is none), where it came from, and the
// number read from it when the row's kind is a number or a test.
struct OptionValue {
    const char16_t* text = nullptr;
    std::uint16_t source = BaseOptionNowhere;
    std::int64_t number = 0;
    bool present() const { return text != nullptr; }
};

struct OptionRow {
    const char16_t* longKeyword;
    const char16_t* shortKeyword;
    const char16_t* defaultValue;
    OptionKind kind;
    std::uint32_t flags;
    std::int64_t fallback;
    // Clamp: a value below low becomes low, one above high becomes high (0 and 0: none).
    std::int64_t low;
    std::int64_t high;
    // Whether the row is read now (Conditional rows only).
    bool (*applies)(const BaseConnection&, const ReaderState&);
    // Applies the value; 0, or 1 after posting.
    int (*store)(BaseConnection&, ReaderState&, const OptionValue&);
    // The message the row's store may post; 0 for none.
    std::uint16_t message;
};

struct ReaderState {
    ZuValueParserW* parser;
    bool readCredentials;
    const char16_t* text;
    std::size_t length;
    bool translationLibraryNamed = false;
    std::uint32_t proxyMode = 0;
    std::int32_t maxPoolSize = 0;
    std::int32_t minPoolSize = 0;
    // The packet-log settings gathered for the tracer.
    std::uint32_t logMemBuffSize = 0;
    std::uint32_t logMaxFileSize = 0;
    std::uint32_t logMaxNumFiles = 0;
    std::uint32_t logFlush = 0;
};

std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

void setFlag(std::uint32_t& word, std::uint32_t bit, bool on) {
    if (on) {
        word |= bit;
    } else {
        word &= ~bit;
    }
}

// Options whose value goes into one field as it stands, or turns one flag bit on or off.
template <auto Field> int storeNumber(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.*Field = static_cast<std::remove_reference_t<decltype(c.*Field)>>(v.number);
    return 0;
}

template <auto Word, std::uint32_t Bit> int storeBit(BaseConnection& c, ReaderState&, const OptionValue& v) {
    setFlag(c.*Word, Bit, v.number != 0);
    return 0;
}

// 8-bit text in the connection's encoding, a new block (zuFree it); null after posting.
char* narrowCopy(BaseConnection& connection, const char16_t* text) {
    ZuStringWEx copy;
    if (copy.assign(text)) {
        return nullptr;
    }
    const char* narrow =
        copy.toNarrow(connection.encodingMode == BaseConnection::HookTextAnsi ? ZuCharSetAnsi : ZuCharSetUtf8);
    if (!narrow) {
        return nullptr;
    }
    std::size_t n = std::strlen(narrow);
    auto* block = static_cast<char*>(zuMalloc(n + 1));
    if (!block) {
        recordOutOfMemory();
        return nullptr;
    }
    std::memcpy(block, narrow, n + 1);
    return block;
}

int replaceNarrow(BaseConnection& connection, char*& field, const char16_t* text) {
    zuFree(field);
    field = nullptr;
    if (!text) {
        return 0;
    }
    field = narrowCopy(connection, text);
    return field ? 0 : 1;
}

int protectInto(BaseConnection& connection, ZuMemoryBuffer& store, const char16_t* text) {
    store.clear();
    if (!text) {
        return 0;
    }
    ConnectionKey key(connection);
    return store.setProtected(text, ZuMemoryBuffer::NullTerminated, key.bytes);
}

ZuError* postOptionError(std::uint16_t message) { return postErrorMessage(ZuSqlStateIndex::SHY000, message); }

// ---- stores

int storeNothing(BaseConnection&, ReaderState&, const OptionValue&) { return 0; }

// Extended options only come from a profile: the connection string may not carry them.
int storeExtendedOptions(BaseConnection&, ReaderState&, const OptionValue& v) {
    if (v.source == BaseOptionFromString) {
        postOptionError(BaseOptionMessage::KeywordNotAllowed)->addParam(u"XO");
        return 1;
    }
    return 0;
}

int storeWorkarounds(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.workarounds = u32(v.number);
    if (c.workarounds & (1u << 24)) {
        c.ansiApplication = 1;
    }
    return 0;
}

int storeLongDataBuffer(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.defaultLongDataBufferLength = u32(v.number) * 1024u;
    return 0;
}

int storeEnlistRetry(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.enlistRetryTimeout = u32(v.number) * 1000u;
    return 0;
}

int storeMaxRowset(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.maxRowsetSize = v.number ? u32(v.number) : 10000u;
    return 0;
}

// The process's open-file limit goes up to the count asked for, never down and never past
// the hard limit.
int storeFileHandles(BaseConnection&, ReaderState&, const OptionValue& v) {
    if (!v.number) {
        return 0;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(v.number)) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || rlim_t(v.number) < limit.rlim_max ? rlim_t(v.number) : limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
    return 0;
}

// The library is loaded by the connect that follows; the reader keeps its name.
int storeTranslationLibrary(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    zuFree(c.translationLibrary);
    c.translationLibrary = nullptr;
    state.translationLibraryNamed = v.present() && v.text[0];
    if (state.translationLibraryNamed) {
        c.translationLibrary = copyUnits(v.text, strLenW(v.text));
        return c.translationLibrary ? 0 : 1;
    }
    return 0;
}

bool translationLibraryNamed(const BaseConnection&, const ReaderState& state) { return state.translationLibraryNamed; }

// An application that says it uses no threads gets no locks from here on: the lock of the
// threading model is disabled for good, once the call that reads the option has left by it.
void applySingleThreadRule(BaseConnection& c) {
    if (c.flagsA & BaseConnection::ApplicationUsingThreads) {
        return;
    }
    setSingleThreaded();
    c.disableModelLock();
}

int storeThreadCapability(BaseConnection& c, ReaderState&, const OptionValue& v) {
    if (v.present()) {
        static const struct {
            const char16_t* name;
            BaseConnectionThreadingModel model;
        } models[] = {{u"THREADSAFE", BaseConnectionThreadingModel::NoLock},
                      {u"THREADPERCONNECTION", BaseConnectionThreadingModel::PerHandle},
                      {u"THREADPERDRIVER", BaseConnectionThreadingModel::PerDriver}};
        for (const auto& m : models) {
            if (equalNoCaseW(v.text, m.name)) {
                c.threadingModel = m.model;
            }
        }
    }
    applySingleThreadRule(c);
    return 0;
}

int storeCodePageErrors(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.reportCodePageConversionErrors = u32(v.number);
    if (v.number) {
        c.converterPool.closeAll();
        c.converterPool.substitutionMode = std::int32_t(v.number);
    }
    return 0;
}

int storeProxyMode(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    if (v.number > 1) {
        postOptionError(BaseOptionMessage::ProxyMode)->addParam(u"0,1");
        return 1;
    }
    c.proxyMode = state.proxyMode = u32(v.number);
    return 0;
}

int storeProxyHost(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    if (state.proxyMode == 1 && (!v.present() || !v.text[0])) {
        postOptionError(BaseOptionMessage::ProxyHost);
        return 1;
    }
    return replaceNarrow(c, c.proxyHost, v.text);
}

int storeProxyPort(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    if (state.proxyMode == 1 && !v.present()) {
        postOptionError(BaseOptionMessage::ProxyPort);
        return 1;
    }
    c.proxyPort = u32(v.number);
    return 0;
}

int storeProxyUser(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return replaceNarrow(c, c.proxyUser, v.text);
}

int storeProxyPassword(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return protectInto(c, c.proxyPassword, v.text);
}

int storeEncryptionMethod(BaseConnection& c, ReaderState&, const OptionValue& v) {
    if (v.number && (v.number > 15 || !(c.supportedEncryptionMethods & (1u << v.number)))) {
        char list[32];
        postOptionError(BaseOptionMessage::EncryptionNotSupported)
            ->addParamA(listSupportedValues(c.supportedEncryptionMethods, list));
        return 1;
    }
    c.encryptionMethod = u32(v.number);
    return 0;
}

int storeOpenSslMode(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.opensslMode = v.number ? u32(v.number) : 128u;
    return 0;
}

bool protocolMethod(const BaseConnection& c, const ReaderState&) {
    return c.encryptionMethod == 1 || c.encryptionMethod == 6 || c.encryptionMethod == 7;
}

constexpr const char* ProtocolNames[] = {"SSLV2", "SSLV3", "TLSV1", "TLSV1.1", "TLSV1.2"};
constexpr std::uint8_t ProtocolDefaults[] = {0, 1, 1, 1, 1};
constexpr std::uint32_t ProtocolDisableBits[] = {0x01000000u, 0x02000000u, 0x04000000u, 0x10000000u, 0x08000000u};
constexpr std::uint32_t ProtocolCount = 5;

void postProtocolError(const char16_t* word, std::uint32_t n) {
    char valid[64] = {};
    for (std::uint32_t i = 0; i < ProtocolCount; ++i) {
        if (ProtocolDefaults[i]) {
            if (valid[0]) {
                std::strcat(valid, ", ");
            }
            std::strcat(valid, ProtocolNames[i]);
        }
    }
    postOptionError(BaseOptionMessage::CryptoProtocolList)->addParamN(word, n)->addParamA(valid);
}

int storeCryptoProtocols(BaseConnection& c, ReaderState&, const OptionValue& v) {
    std::uint8_t flags[ProtocolCount] = {};
    if (v.present()) {
        // Protocol names are ASCII; anything else cannot name one.
        std::size_t n = strLenW(v.text);
        bool ascii = n != 0;
        for (std::size_t i = 0; i < n; ++i) {
            ascii = ascii && v.text[i] < 128;
        }
        if (!ascii) {
            postProtocolError(v.text, std::uint32_t(n));
            return 1;
        }
        char* upper = copyStringW(v.text);
        if (!upper) {
            return 1;
        }
        for (char* p = upper; *p; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                *p = char(*p - 'a' + 'A');
            }
        }
        const char* badStart = nullptr;
        const char* badEnd = nullptr;
        parseKeywordList(flags, upper, ProtocolNames, ProtocolCount, ProtocolDefaults, &badStart, &badEnd);
        if (badStart) {
            char16_t* word = copyString(upper);
            zuFree(upper);
            if (!word) {
                return 1;
            }
            postProtocolError(word + (badStart - upper), std::uint32_t(badEnd - badStart));
            zuFree(word);
            return 1;
        }
        zuFree(upper);
    } else {
        parseKeywordList(flags, nullptr, ProtocolNames, ProtocolCount, ProtocolDefaults, nullptr, nullptr);
    }
    for (std::uint32_t i = 0; i < ProtocolCount; ++i) {
        if (!flags[i]) {
            c.opensslOptions |= ProtocolDisableBits[i];
        }
    }
    return 0;
}

int storeCipherList(BaseConnection& c, ReaderState&, const OptionValue& v) {
    if (!c.encryptionMethod || !v.present() || !v.text[0]) {
        return 0;
    }
    zuFree(c.cipherList);
    c.cipherList = narrowCopy(c, v.text);
    if (!c.cipherList) {
        postOptionError(BaseOptionMessage::CipherList);
        return 1;
    }
    return 0;
}

// After the TLS rows: the connection's code page, its converters and the code-page keyword
// pairs of the connection string.
int applyCodePage(BaseConnection& c, ReaderState& state) {
    ZuStringW terminated;
    char16_t* dataSource = nullptr;
    if (c.dataSourceName.length) {
        dataSource = copyUnits(c.dataSourceName.data, c.dataSourceName.length);
        if (!dataSource) {
            return 1;
        }
    }
    // The resolution answers no code page, not an error, when one of its copies fails.
    const bool pendingBefore = outOfMemoryPending();
    std::uint32_t page = resolveAppCodePage(state.text, state.length, &dataSource);
    zuFree(dataSource);
    if (!pendingBefore && outOfMemoryPending()) {
        return 1;
    }
    if (page != zucp::NoCodePage) {
        c.codePage = page;
    }
    c.converterPool.addCodePage(c.codePage, &c.maxBytesPerChar, &c.minBytesPerChar);
    if (!c.charConverter) {
        c.charConverter = new ZuCharConverter;
        if (!c.charConverter) {
            recordOutOfMemory();
            return 1;
        }
        if (c.charConverter->open(4)) {
            delete c.charConverter;
            c.charConverter = nullptr;
            return 1;
        }
    }
    if (state.parser) {
        ZuStringW* ignored = nullptr;
        if (state.parser->getValueOfEither(u"APPCODEPAGE", u"ACP", ignored) ||
            state.parser->getValueOfEither(u"IANAAPPCODEPAGE", u"IACP", ignored)) {
            return 1;
        }
    }
    return 0;
}

int storeTlsTunnel(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    if (v.present()) {
        c.tlsTunnel = v.text[0] == u'1';
    }
    return applyCodePage(c, state);
}

int storeTrustStore(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return replaceNarrow(c, c.trustStore, v.text);
}

int storeTrustStorePassword(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return protectInto(c, c.trustStorePassword, v.text);
}

int storeKeyStore(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return replaceNarrow(c, c.keyStore, v.text);
}

int storeKeyStorePassword(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return protectInto(c, c.keyStorePassword, v.text);
}

int storeKeyPassword(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return protectInto(c, c.keyPassword, v.text);
}

int storeHostNameInCertificate(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return replaceNarrow(c, c.hostNameInCertificate, v.text);
}

// The TLS libraries named here are loaded into the process. A path may come only from the
// driver's own section, which the administrator writes; the connection string and the data
// source (both within reach of the application) name a library by its bare name, which the
// system's library path resolves.
int checkLibraryName(const OptionValue& v, const char16_t* keyword) {
    if (!v.text || (v.source != BaseOptionFromString && v.source != BaseOptionFromDataSource)) {
        return 0;
    }
    for (const char16_t* p = v.text; *p; ++p) {
        if (*p == u'/') {
            postOptionError(BaseOptionMessage::KeywordNotAllowed)->addParam(keyword);
            return 1;
        }
    }
    return 0;
}

int storeSslLibrary(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return checkLibraryName(v, u"SSLLibName") || replaceNarrow(c, c.sslLibraryName, v.text);
}

int storeCryptoLibrary(BaseConnection& c, ReaderState&, const OptionValue& v) {
    return checkLibraryName(v, u"CryptoLibName") || replaceNarrow(c, c.cryptoLibraryName, v.text);
}

int storeFieldDelimiter(BaseConnection& c, ReaderState&, const OptionValue& v) {
    char delimiter = v.present() && !v.text[0] ? ',' : parseDelimiterChar(v.text);
    if (!delimiter) {
        postOptionError(BaseOptionMessage::FieldDelimiter)->addParam(v.text ? v.text : u"");
        return 1;
    }
    c.bulkFieldDelimiter = std::uint8_t(delimiter);
    return 0;
}

int storeRecordDelimiter(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.bulkRecordDelimiter = 0;
    if (!v.present()) {
        return 0;
    }
    char delimiter = parseDelimiterChar(v.text);
    if (!delimiter) {
        postOptionError(BaseOptionMessage::RecordDelimiter)->addParam(v.text);
        return 1;
    }
    c.bulkRecordDelimiter = std::uint8_t(delimiter);
    return 0;
}

int storeColumnSizeAsCharacter(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.columnSizeAsCharacter[0] = c.columnSizeAsCharacter[1] = std::uint8_t(v.number);
    return 0;
}

bool packetLoggingOn(const BaseConnection& c, const ReaderState&) { return c.packetLoggingOn != 0; }

int storePacketLogMode(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.packetLoggingMode = u32(v.number);
    delete c.packetLog;
    char options[48];
    std::snprintf(options, sizeof options, "ODBCTraceMode=%u", c.packetLoggingMode);
    c.packetLog = createTracing(options);
    if (!c.packetLog) {
        // A tracer that cannot be had leaves packet logging off, without a diagnostic.
        discardCurrentError();
        c.packetLoggingOn = 0;
    }
    return 0;
}

bool tracerMade(const BaseConnection& c, const ReaderState&) { return c.packetLoggingOn && c.packetLog; }

int storeLogMemBuffSize(BaseConnection&, ReaderState& state, const OptionValue& v) {
    state.logMemBuffSize = u32(v.number);
    return 0;
}

int storeLogMaxFileSize(BaseConnection&, ReaderState& state, const OptionValue& v) {
    state.logMaxFileSize = u32(v.number);
    return 0;
}

int storeLogMaxNumFiles(BaseConnection&, ReaderState& state, const OptionValue& v) {
    state.logMaxNumFiles = u32(v.number);
    return 0;
}

int storeLogFlush(BaseConnection&, ReaderState& state, const OptionValue& v) {
    state.logFlush = u32(v.number);
    return 0;
}

// Every secret the connection holds is registered before anything can be logged, so the
// packet log shows none of them: the login, the proxy and the key and trust stores.
int registerSecrets(BaseConnection& c, ZuTracing& tracer) {
    ConnectionKey key(c);
    ZuMemoryBuffer* handleSecret = c.handle ? &c.handle->attributeSecret : nullptr;
    for (ZuMemoryBuffer* store : {&c.passwordStore, &c.userIdStore, &c.proxyPassword, &c.trustStorePassword,
                                  &c.keyStorePassword, &c.keyPassword, handleSecret}) {
        if (!store || !store->data || !store->length) {
            continue;
        }
        ZuMemoryBuffer plain;
        const unsigned char* storeKey = key.bytes;
        unsigned char handleKey[ZuMemoryBuffer::KeyBytes];
        if (store == handleSecret) {
            baseFoldKey(c.handle->handleKey, handleKey);
            storeKey = handleKey;
        }
        int rc = plain.unprotectFrom(*store, storeKey);
        explicit_bzero(handleKey, sizeof handleKey);
        if (rc || tracer.addSecretW(plain.data, plain.length)) {
            return 1;
        }
    }
    return 0;
}

// The prefix names the files the tracer writes and nothing else: it goes last and braced, so
// that no text in it can set another trace option.
int storeLogFilePrefix(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    ZuString options(ZuCharSetUtf8);
    char head[200];
    std::snprintf(head, sizeof head,
                  "ODBCTraceMemBuffSize=%u;ODBCTraceMaxFileSize=%u;ODBCTraceMaxNumFiles=%u;ODBCTraceFlush=%u;"
                  "TraceFile={",
                  state.logMemBuffSize, state.logMaxFileSize, state.logMaxNumFiles, state.logFlush);
    if (options.append(head)) {
        return 1;
    }
    for (const char16_t* p = v.text ? v.text : u""; *p; ++p) {
        char byte = char(*p & 0xFF);
        if (options.appendChar(byte) || (byte == '}' && options.appendChar('}'))) {
            return 1;
        }
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d_.out}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(now.tv_usec / 1000));
    // The builders do not terminate: the NUL goes in as one more byte.
    if (options.append(stamp) || options.appendChar('\0')) {
        return 1;
    }
    bool made = registerSecrets(c, *c.packetLog) == 0 && c.packetLog->init(options.data) == 0;
    if (!made) {
        discardCurrentError();
        delete c.packetLog;
        c.packetLog = nullptr;
        c.packetLoggingOn = 0;
    }
    return 0;
}

int storeBulkThreshold(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.bulkLoadThreshold = v.present() ? u32(v.number) : c.bulkLoadThresholdDefault;
    return 0;
}

bool bulkOptionsSupported(const BaseConnection& c, const ReaderState&) { return c.supportedBulkLoadOptions != 0; }

int storeBulkOptions(BaseConnection& c, ReaderState&, const OptionValue& v) {
    if (v.source == BaseOptionFromDefault || v.source == BaseOptionNowhere) {
        c.bulkLoadOptions = c.defaultBulkLoadOptions;
        return 0;
    }
    std::uint32_t value = u32(v.number);
    if (value & ~c.supportedBulkLoadOptions) {
        char16_t digits[16];
        uint32ToStrW(value, digits);
        ZuStringW bits;
        for (std::uint32_t bit = 0; bit < 32; ++bit) {
            std::uint32_t one = 1u << bit;
            if (c.supportedBulkLoadOptions & one) {
                if ((bits.length && bits.appendAscii(", ", 2)) || bits.appendUnsigned(one)) {
                    return 1;
                }
            }
        }
        postOptionError(BaseOptionMessage::BulkLoadOptions)->addParam(digits)->addParamN(bits.data, bits.length);
        return 1;
    }
    c.bulkLoadOptions = value;
    return 0;
}

// Kilobytes to bytes; 2097152 KB and more no longer fit and mean "no threshold".
std::uint32_t thresholdBytes(std::int64_t kilobytes) {
    if (kilobytes >= 2097152) {
        return 0xFFFFFFFFu;
    }
    return kilobytes > 0 ? u32(kilobytes * 1024) : u32(kilobytes);
}

int storeBinaryThreshold(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.bulkBinaryThreshold = thresholdBytes(v.number);
    return 0;
}

int storeCharacterThreshold(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.bulkCharacterThreshold = thresholdBytes(v.number);
    return 0;
}

int storeGetDataLength(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.getDataLengthMode = v.number == 1 || v.number == 2 ? u32(v.number) : 0u;
    return 0;
}

int storeFallbackMapping(BaseConnection& c, ReaderState&, const OptionValue& v) {
    bool on = v.number != 0;
    setFlag(c.flagsD, BaseConnection::EnableFallbackMapping, on);
    c.converterPool.setFallback(on);
    if (c.charConverter) {
        c.charConverter->setFallback(on);
    }
    return 0;
}

bool loginTimeoutOption(const BaseConnection& c, const ReaderState&) { return c.capabilitiesC & (1u << 5); }

int storeLoginTimeout(BaseConnection& c, ReaderState&, const OptionValue& v) {
    std::int64_t value = v.present() ? v.number : std::int64_t(c.defaultLoginTimeout);
    c.loginTimeoutMinusOne = value == -1;
    c.loginTimeout = value == -1 ? 0u : u32(value);
    return 0;
}

int storeBlockingConnect(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.useBlockingConnect = !(v.present() && v.text[0] == u'0' && !v.text[1]);
    return 0;
}

bool queryTimeoutOption(const BaseConnection& c, const ReaderState&) { return c.capabilitiesC & (1u << 11); }

int storeQueryTimeout(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.queryTimeoutMinusOne = v.number == -1;
    c.statementDefaults.queryTimeout = v.number == -1 ? 0u : u32(v.number);
    return 0;
}

int storeInterruptTimeout(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.statementDefaults.interruptTimeout = u32(v.number);
    return 0;
}

bool preconnectOption(const BaseConnection& c, const ReaderState&) { return c.capabilitiesC & (1u << 12); }

int storeFailoverMode(BaseConnection& c, ReaderState&, const OptionValue& v) {
    char16_t first = v.present() ? v.text[0] : 0;
    c.configuredFailoverMode = c.activeFailoverMode = first == u'1' ? 1u : first == u'2' ? 2u : 0u;
    return 0;
}

int storeFailoverGranularity(BaseConnection& c, ReaderState&, const OptionValue& v) {
    char16_t first = v.present() ? v.text[0] : 0;
    c.failoverGranularity = first >= u'1' && first <= u'3' ? std::uint32_t(first - u'0') : 0u;
    return 0;
}

int storeMaxPool(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    c.maxPoolSize = u32(v.number);
    state.maxPoolSize = std::int32_t(v.number);
    return 0;
}

int storeMinPool(BaseConnection& c, ReaderState& state, const OptionValue& v) {
    c.minPoolSize = u32(v.number);
    state.minPoolSize = std::int32_t(v.number);
    if (state.minPoolSize > state.maxPoolSize) {
        postOptionError(BaseOptionMessage::PoolSizes);
        return 1;
    }
    return 0;
}

bool poolSizesAgree(const BaseConnection&, const ReaderState& state) { return state.maxPoolSize >= state.minPoolSize; }

int storeConnectionTimeout(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.statementDefaults.connectionTimeout = u32(v.number);
    return 0;
}

int storeDiskCaching(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.allowDiskCaching = u32(v.number);
    if (!v.number) {
        c.flagsD &= ~std::uint32_t(BaseConnection::KeysetThroughDiskCache);
    }
    return 0;
}

// The lookup itself already settled the section: the string's DRIVER, else the data
// source's Driver key.
int storeDriver(BaseConnection&, ReaderState&, const OptionValue&) { return 0; }

int storeInitializationString(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.initializationString.reset();
    return v.present() ? c.initializationString.assign(v.text) : 0;
}

int storeAsyncSupport(BaseConnection& c, ReaderState&, const OptionValue& v) {
    setFlag(c.capabilitiesC, 1u << 8, v.number != 0);
    return 0;
}

int storeDoublePrecision(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.doubleToStringPrecision = std::uint8_t(v.number & 0xFF);
    if (c.doubleToStringPrecision) {
        c.doubleDigits = std::uint16_t(c.doubleToStringPrecision + 7);
    }
    return 0;
}

int storeRoundingMode(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.roundingMode = v.number == 1;
    return 0;
}

int storeVarcharThreshold(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.varcharThreshold = v.present() ? u32(v.number) : 0xFFFFFFFFu;
    return 0;
}

int storeWVarcharThreshold(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.wvarcharThreshold = v.present() ? u32(v.number) : c.varcharThreshold;
    return 0;
}

int storeMinLongVarchar(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.minLongVarcharSize = v.present() && v.number >= 1 ? u32(v.number) : 0xFFFFFFFFu;
    return 0;
}

int storeMinWLongVarchar(BaseConnection& c, ReaderState&, const OptionValue& v) {
    c.minWLongVarcharSize = v.present() && v.number >= 1 ? u32(v.number) : c.minLongVarcharSize;
    return 0;
}

// One host process of a reporting tool needs a limit on long-data descriptors when auto-tune
// is on; everyone else starts with none.
bool isTabProtoHost() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return false;
    }
    path[n] = 0;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return strncasecmp(name, "tabprotosrv", 11) == 0;
}

int storeLongDataLimit(BaseConnection& c, ReaderState&, const OptionValue& v) {
    if (v.present()) {
        c.longDataDescriptorLimit = u32(v.number);
    } else {
        c.longDataDescriptorLimit = c.autoTune && isTabProtoHost() ? u32(-32000) : 0x80000000u;
    }
    return 0;
}

// The defaults that follow the connection's own state.
const char16_t* unicodeWorkaroundsDefault(const BaseConnection& c) {
    return c.capabilitiesC & (1u << 31) ? u"1" : u"0";
}

const char16_t* identifierCaseDefault(const BaseConnection& c) { return c.identifierCaseSensitive ? u"1" : u"0"; }

using K = OptionKind;
constexpr std::int64_t NoClamp = 0;
constexpr std::uint32_t ODBC = GeneralSectionFallback;

// Every framework option, in the order it is read.
const OptionRow optionRows[] = {
    {u"AutoTune", u"AT", nullptr, K::ExactlyOne, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::autoTune>, 0},
    {u"ExtendedOptions", u"XO", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeExtendedOptions,
     BaseOptionMessage::KeywordNotAllowed},
    {u"DESCRIPTION", u"DESC", nullptr, K::Ignored, 0, 0, NoClamp, NoClamp, nullptr, storeNothing, 0},
    {u"FILEDSN", nullptr, nullptr, K::Ignored, 0, 0, NoClamp, NoClamp, nullptr, storeNothing, 0},
    {u"LOGONID", u"UID", nullptr, K::Credential, 0, 0, NoClamp, NoClamp, nullptr, nullptr, 0},
    {u"PASSWORD", u"PWD", nullptr, K::Credential, 0, 0, NoClamp, NoClamp, nullptr, nullptr, 0},
    {u"MODIFYSQL", u"MS", u"1", K::FirstNotZero, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsA, BaseConnection::ModifySql>, 0},
    {u"WORKAROUNDS", u"WA", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeWorkarounds, 0},
    {u"WORKAROUNDS2", u"WA2", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::workarounds2>, 0},
    {u"WORKAROUNDS3", u"WA3", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::workarounds3>, 0},
    {u"DEFAULTLONGDATABUFFLEN", u"DLDBL", u"1024", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeLongDataBuffer,
     0},
    {u"ENLISTRETRYTIMEOUT", u"ERT", u"30", K::Unsigned, FallbackOnBadNumber, 30, NoClamp, NoClamp, nullptr,
     storeEnlistRetry, 0},
    {u"CATALOGOPTIONS", u"CO", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::catalogOptions>, 0},
    {u"MAXROWSETSIZE", u"MRS", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeMaxRowset, 0},
    {u"FILEHANDLES", u"FH", u"0", K::Short, 0, 0, NoClamp, NoClamp, nullptr, storeFileHandles, 0},
    {u"TRANSLATIONDLL", nullptr, nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeTranslationLibrary, 0},
    {u"TRANSLATIONOPTION", nullptr, u"0", K::Unsigned, Conditional, 0, NoClamp, NoClamp, translationLibraryNamed,
     storeNumber<&BaseConnection::translationOption>, 0},
    {u"STATICTOKEYSET", u"STK", u"0", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsD, BaseConnection::StaticToKeyset>, 0},
    {u"DRIVERCOMPATIBILITY", u"DCOMP", u"0", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::driverCompatibility>, 0},
    {u"USELONGQUALIFIERS", u"ULQ", u"0", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsA, BaseConnection::UseLongQualifiers>, 0},
    {u"USEPOSITIVESCALE", u"UPS", u"1", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::usePositiveScale>, 0},
    {u"APPLICATIONUSINGTHREADS", u"AUT", u"1", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsA, BaseConnection::ApplicationUsingThreads>, 0},
    {u"SETUNICODEWORKAROUNDS", u"SUW", nullptr, K::ExactlyOne, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsA, BaseConnection::SetUnicodeWorkarounds>, 0},
    {u"IdentifierNameCaseSensitive", u"INCS", nullptr, K::ExactlyOne, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::identifierCaseSensitive>, 0},
    {u"MetadataIdOffCaseInsensitive", u"MIOCI", u"0", K::ExactlyOne, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::metadataIdOffCaseInsensitive>, 0},
    {u"THREADCAPABILITY", u"TCA", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeThreadCapability, 0},
    {u"STATICCURSORLONGCOLBUFFLEN", u"SCLCBL", u"4096", K::Unsigned, 0, 0, 1000, NoClamp, nullptr,
     storeNumber<&BaseConnection::staticCursorLongColBuffLen>, 0},
    {u"REPORTCODEPAGECONVERSIONERRORS", u"RCCE", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr,
     storeCodePageErrors, 0},
    {u"ProxyMode", u"PXM", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeProxyMode,
     BaseOptionMessage::ProxyMode},
    {u"ProxyHost", u"PXHN", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeProxyHost,
     BaseOptionMessage::ProxyHost},
    {u"ProxyPort", u"PXPT", nullptr, K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeProxyPort,
     BaseOptionMessage::ProxyPort},
    {u"ProxyUser", u"PXU", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeProxyUser, 0},
    {u"ProxyPassword", u"PXPW", nullptr, K::Text, Decode, 0, NoClamp, NoClamp, nullptr, storeProxyPassword, 0},
    {u"EncryptionMethod", u"EM", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeEncryptionMethod,
     BaseOptionMessage::EncryptionNotSupported},
    {u"OpenSSLOptions", u"OSO", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::opensslOptions>, 0},
    {u"OpenSSLMode", u"OSM", u"0", K::Unsigned, 0, 0, NoClamp, NoClamp, nullptr, storeOpenSslMode, 0},
    {u"CryptoProtocolVersion", u"CPV", nullptr, K::Text, Conditional, 0, NoClamp, NoClamp, protocolMethod,
     storeCryptoProtocols, BaseOptionMessage::CryptoProtocolList},
    {u"CipherList", u"CL", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeCipherList,
     BaseOptionMessage::CipherList},
    {u"TLSTunnel", u"TT", u"0", K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeTlsTunnel, 0},
    {u"TrustStore", u"TS", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeTrustStore, 0},
    {u"TrustStorePassword", u"TSP", nullptr, K::Text, Decode | DropLeadingBlank, 0, NoClamp, NoClamp, nullptr,
     storeTrustStorePassword, 0},
    {u"KeyStore", u"KS", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeKeyStore, 0},
    {u"KeyStorePassword", u"KSP", nullptr, K::Text, Decode | DropLeadingBlank, 0, NoClamp, NoClamp, nullptr,
     storeKeyStorePassword, 0},
    {u"KeyPassword", u"KP", nullptr, K::Text, Decode | DropLeadingBlank, 0, NoClamp, NoClamp, nullptr, storeKeyPassword,
     0},
    {u"HostNameInCertificate", u"HNIC", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeHostNameInCertificate,
     0},
    {u"ValidateServerCertificate", u"VSC", u"1", K::Short, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::validateServerCertificate>, 0},
    {u"SSLLibName", u"SLN", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeSslLibrary, 0},
    {u"CryptoLibName", u"CLN", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeCryptoLibrary, 0},
    {u"BulkLoadFieldDelimiter", u"BLFD", u",", K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeFieldDelimiter,
     BaseOptionMessage::FieldDelimiter},
    {u"BulkLoadRecordDelimiter", u"BLRD", nullptr, K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeRecordDelimiter,
     BaseOptionMessage::RecordDelimiter},
    {u"COLUMNSIZEASCHARACTER", u"CSAC", u"0", K::FirstNotZero, 0, 0, NoClamp, NoClamp, nullptr,
     storeColumnSizeAsCharacter, 0},
    {u"ENABLEPACKETLOGGING", u"EPL", u"0", K::Short, ODBC, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::packetLoggingOn>, 0},
    {u"PacketLoggingOptions", u"PLO", u"0", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, packetLoggingOn,
     storeNumber<&BaseConnection::packetLogOptions>, 0},
    {u"PacketLoggingMode", u"PLM", u"0", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, packetLoggingOn,
     storePacketLogMode, 0},
    {u"PacketLoggingMemBuffSize", u"PLMBS", u"1024", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, tracerMade,
     storeLogMemBuffSize, 0},
    {u"PacketLoggingMaxFileSize", u"PLMFS", u"102400", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, tracerMade,
     storeLogMaxFileSize, 0},
    {u"PacketLoggingMaxNumFiles", u"PLMNF", u"10", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, tracerMade,
     storeLogMaxNumFiles, 0},
    {u"PacketLoggingFlush", u"PLF", u"0", K::Unsigned, ODBC | Conditional, 0, NoClamp, NoClamp, tracerMade,
     storeLogFlush, 0},
    {u"PacketLoggingFilePrefix", u"PLFP", u"pkt", K::Text, ODBC | Conditional, 0, NoClamp, NoClamp, tracerMade,
     storeLogFilePrefix, 0},
    {u"REPORTBINARYPRECISION", u"RBP", u"1", K::FirstIsOne, 0, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::reportBinaryPrecision>, 0},
    {u"SocketSendBufferSize", u"SSBS", u"0", K::Signed, FallbackOnBadNumber, 0, NoClamp, 8388608, nullptr,
     storeNumber<&BaseConnection::socketSendBufferSize>, 0},
    {u"SocketReceiveBufferSize", u"SRBS", u"0", K::Signed, FallbackOnBadNumber, 0, NoClamp, 8388608, nullptr,
     storeNumber<&BaseConnection::socketReceiveBufferSize>, 0},
    {u"SocketMaxReadSize", u"SMRS", u"0", K::Signed, FallbackOnBadNumber | ClampKeepsZero, 0, 8192, NoClamp, nullptr,
     storeNumber<&BaseConnection::socketMaxReadSize>, 0},
    {u"BulkLoadBatchSize", u"BLBS", u"1024", K::Unsigned, FallbackOnBadNumber, 1024, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::bulkBatchSize>, 0},
    {u"CatalogRemarksDataType", u"CRDT", u"0", K::Signed, FallbackOnBadNumber, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::catalogRemarksDataType>, 0},
    {u"CatalogRemarksColumnSize", u"CRCS", u"0", K::Signed, FallbackOnBadNumber, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::catalogRemarksColumnSize>, 0},
    {u"EnableBulkLoad", u"EBL", u"0", K::Unsigned, FallbackOnBadNumber, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::enableBulkLoad>, 0},
    {u"BulkLoadThreshold", u"BLTH", nullptr, K::Unsigned, FallbackOnBadNumber | FallbackWhenMissing, -1, NoClamp,
     NoClamp, nullptr, storeBulkThreshold, 0},
    {u"BULKLOADREADBUFFERSIZE", u"BLRBS", u"2048", K::Unsigned, FallbackOnBadNumber, 2048, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::bulkReadBufferSize>, 0},
    {u"BulkLoadProtocol", u"BLP", u"0", K::Unsigned, FallbackOnBadNumber, 0, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::bulkLoadProtocol>, 0},
    {u"BulkLoadOptions", u"BLO", u"0", K::Unsigned, Conditional, 0, NoClamp, NoClamp, bulkOptionsSupported,
     storeBulkOptions, BaseOptionMessage::BulkLoadOptions},
    {u"BulkBinaryThreshold", u"BBT", u"32", K::Signed, FallbackOnBadNumber, 32, NoClamp, NoClamp, nullptr,
     storeBinaryThreshold, 0},
    {u"BulkCharacterThreshold", u"BCT", u"-1", K::Signed, FallbackOnBadNumber, -1, NoClamp, NoClamp, nullptr,
     storeCharacterThreshold, 0},
    {u"GETDATALENGTH", u"GDL", u"0", K::Unsigned, FallbackOnBadNumber, 0, NoClamp, NoClamp, nullptr, storeGetDataLength,
     0},
    {u"EnableFallbackMapping", u"EFM", u"0", K::FirstNotZero, 0, 0, NoClamp, NoClamp, nullptr, storeFallbackMapping, 0},
    {u"ReauthenticationEnabled", u"RAE", u"0", K::FirstNotZero, 0, 0, NoClamp, NoClamp, nullptr,
     storeBit<&BaseConnection::flagsA, BaseConnection::ReauthenticationEnabled>, 0},
    {u"LoginTimeout", u"LT", nullptr, K::Signed, Conditional | FallbackOnBadNumber | FallbackWhenMissing, -2, NoClamp,
     NoClamp, loginTimeoutOption, storeLoginTimeout, 0},
    {u"UseBlockingConnect", u"UBC", u"1", K::Text, Conditional, 0, NoClamp, NoClamp, loginTimeoutOption,
     storeBlockingConnect, 0},
    {u"QueryTimeout", u"QT", u"0", K::Signed, Conditional | FallbackOnBadNumber, 0, NoClamp, NoClamp,
     queryTimeoutOption, storeQueryTimeout, 0},
    {u"InterruptTimeout", u"IT", u"0", K::Signed, Conditional | FallbackOnBadNumber, -3, NoClamp, NoClamp,
     queryTimeoutOption, storeInterruptTimeout, 0},
    {u"FailoverPreconnect", u"FP", u"0", K::FirstNotZero, Conditional, 0, NoClamp, NoClamp, preconnectOption,
     storeNumber<&BaseConnection::failoverPreConnect>, 0},
    {u"FailoverMode", u"FM", u"0", K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeFailoverMode, 0},
    {u"FailoverGranularity", u"FG", u"0", K::Text, 0, 0, NoClamp, NoClamp, nullptr, storeFailoverGranularity, 0},
    {u"FailoverCacheSize", u"FCS", u"100", K::Unsigned, FallbackOnBadNumber, 100, NoClamp, NoClamp, nullptr,
     storeNumber<&BaseConnection::failoverCacheSize>, 0},
    {u"Pooling", u"POOL", u"0", K::FirstIsOne, 0, 0, NoClamp, NoClamp, nullptr, storeNumber<&BaseConnection::pooling>,
     0},
    {u"MaxPoolSize", u"MXPS", u"100", K::Signed, 0, 0, NoClamp, NoClamp, nullptr, storeMaxPool, 0},
    {u"MinPoolSize", u"MNPS", u"0", K::Signed, 0, 0, NoClamp, NoClamp, nullptr, storeMinPool,
     BaseOptionMessage::PoolSizes},
    {u"LoadBalanceTimeout", u"LBT", u"0", K::Signed, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::loadBalanceTimeout>, 0},
    {u"ConnectionReset", u"CR", u"0", K::FirstIsOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::connectionReset>, 0},
    {u"KeepAlive", u"KA", u"0", K::FirstIsOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::keepAlive>, 0},
    {u"ConnectionTimeout", u"CT", u"0", K::Unsigned, Conditional | FallbackOnBadNumber, 0, NoClamp, NoClamp,
     poolSizesAgree, storeConnectionTimeout, 0},
    {u"OctetSizeCalculation", u"OSC", u"0", K::Short, Conditional | FallbackOnBadNumber, 0, NoClamp, NoClamp,
     poolSizesAgree, storeNumber<&BaseConnection::octetSizeCalculation>, 0},
    {u"TimestampTruncationBehavior", u"TTB", u"0", K::ExactlyOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::timestampTruncation>, 0},
    {u"AllowDiskCaching", u"ADC", u"1", K::FirstIsOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeDiskCaching, 0},
    {u"DRIVER", u"DRVR", nullptr, K::Text, Conditional, 0, NoClamp, NoClamp, poolSizesAgree, storeDriver, 0},
    {u"InitializationString", u"IS", nullptr, K::Text, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeInitializationString, 0},
    {u"EnableAsyncSupport", u"EAS", u"1", K::ExactlyOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeAsyncSupport, 0},
    {u"DoubleToStringPrecision", u"DTSP", u"0", K::Short, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeDoublePrecision, 0},
    {u"RoundingMode", u"RM", u"0", K::Short, Conditional, 0, NoClamp, NoClamp, poolSizesAgree, storeRoundingMode, 0},
    {u"ServerNameBehavior", u"SNB", u"0", K::ExactlyOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::serverNameBehavior>, 0},
    {u"AllowHH24", u"HH24", u"0", K::ExactlyOne, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeNumber<&BaseConnection::allowHH24>, 0},
    {u"VarcharThreshold", u"VT", nullptr, K::Unsigned, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeVarcharThreshold, 0},
    {u"WVarcharThreshold", u"WVT", nullptr, K::Unsigned, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeWVarcharThreshold, 0},
    {u"MinLongVarcharSize", u"MINLVS", nullptr, K::Signed, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeMinLongVarchar, 0},
    {u"MinWLongVarcharSize", u"MINWLVS", nullptr, K::Signed, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeMinWLongVarchar, 0},
    {u"LongDataDescriptorLimit", u"LDDL", nullptr, K::Signed, Conditional, 0, NoClamp, NoClamp, poolSizesAgree,
     storeLongDataLimit, 0},
};

const char16_t* defaultOf(const BaseConnection& c, const OptionRow& row) {
    if (row.store == storeBit<&BaseConnection::flagsA, BaseConnection::SetUnicodeWorkarounds>) {
        return unicodeWorkaroundsDefault(c);
    }
    if (row.store == storeNumber<&BaseConnection::identifierCaseSensitive>) {
        return identifierCaseDefault(c);
    }
    return row.defaultValue;
}

// A number of the row's kind; 1 after the parser's message.
int parseNumber(OptionKind kind, const char16_t* text, std::int64_t* out) {
    switch (kind) {
    case OptionKind::Unsigned: {
        std::uint32_t v = 0;
        int rc = parseUInt32W(text, &v);
        *out = v;
        return rc;
    }
    case OptionKind::Signed: {
        std::int32_t v = 0;
        int rc = parseInt32W(text, &v);
        *out = v;
        return rc;
    }
    default: {
        std::uint16_t v = 0;
        int rc = parseUInt16W(text, &v);
        *out = v;
        return rc;
    }
    }
}

// The fallbacks that name the connection's own state rather than a number.
std::int64_t fallbackOf(const BaseConnection& c, const OptionRow& row, std::int64_t queryTimeout) {
    if (row.fallback == -2) {
        return std::int64_t(c.defaultLoginTimeout);
    }
    if (row.fallback == -3) {
        return queryTimeout;
    }
    if (row.store == storeBulkThreshold) {
        return std::int64_t(c.bulkLoadThresholdDefault);
    }
    return row.fallback;
}

int readRow(BaseConnection& c, ReaderState& state, const OptionRow& row) {
    if (row.kind == OptionKind::Credential) {
        if (!state.readCredentials) {
            return 0;
        }
        bool user = row.shortKeyword[0] == u'U';
        std::uint16_t source = BaseOptionNowhere;
        if (lookupCredential(c, state.parser, row.shortKeyword, row.longKeyword, row.defaultValue,
                             user ? c.userIdStore : c.passwordStore, &source)) {
            return 1;
        }
        bool fromProfile = source == BaseOptionFromDataSource || source == BaseOptionFromDriverSection;
        setFlag(c.flagsA, user ? BaseConnection::UserIdFromProfile : BaseConnection::PasswordFromProfile, fromProfile);
        return 0;
    }
    char16_t* text = nullptr;
    OptionValue value;
    if (getConnectOption(c, state.parser, row.shortKeyword, row.longKeyword, defaultOf(c, row), &text, &value.source,
                         (row.flags & Decode) != 0)) {
        return 1;
    }
    if ((row.flags & GeneralSectionFallback) &&
        (value.source == BaseOptionFromDefault || value.source == BaseOptionNowhere)) {
        char16_t* general = nullptr;
        if (readProfileValue(u"ODBC", row.longKeyword, u"ODBC.INI", 261, &general)) {
            wipeFreeW(text);
            return 1;
        }
        if (general) {
            wipeFreeW(text);
            text = general;
        }
    }
    value.text = text;
    if ((row.flags & DropLeadingBlank) && text && text[0] == u' ') {
        value.text = text + 1;
    }
    bool fallback = false;
    switch (row.kind) {
    case OptionKind::FirstNotZero:
        value.number = text && text[0] != u'0';
        break;
    case OptionKind::FirstIsOne:
        value.number = text && text[0] == u'1';
        break;
    case OptionKind::ExactlyOne:
        value.number = text && text[0] == u'1' && !text[1];
        break;
    case OptionKind::Unsigned:
    case OptionKind::Signed:
    case OptionKind::Short:
        if (!text) {
            fallback = (row.flags & FallbackWhenMissing) != 0;
        } else if (parseNumber(row.kind, text, &value.number)) {
            if (!(row.flags & FallbackOnBadNumber)) {
                wipeFreeW(text);
                return 1;
            }
            discardCurrentError();
            fallback = true;
        }
        if (fallback) {
            value.number = fallbackOf(c, row, std::int64_t(c.statementDefaults.queryTimeout));
            // A fallback stands for a value that was there.
            if (!text) {
                value.text = u"";
            }
        }
        if (row.low && value.number < row.low && !((row.flags & ClampKeepsZero) && value.number <= 0)) {
            value.number = row.low;
        }
        if (row.high && value.number > row.high) {
            value.number = row.high;
        }
        break;
    default:
        break;
    }
    int rc = row.store(c, state, value);
    wipeFreeW(text);
    return rc;
}

} // namespace

int readConnectOptions(BaseConnection& connection, const char16_t* text, std::int32_t length, ZuValueParserW* parser,
                       bool readCredentials) {
    ReaderState state{parser, readCredentials, text,
                      text ? (length == ZuMemoryBuffer::NullTerminated ? strLenW(text) : std::size_t(length)) : 0};
    for (const OptionRow& row : optionRows) {
        if ((row.flags & Conditional) && row.applies && !row.applies(connection, state)) {
            continue;
        }
        if (readRow(connection, state, row)) {
            return 1;
        }
    }
    return 0;
}
