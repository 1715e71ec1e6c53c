/*
 * Implements connecting for the ODBC driver: from a data source name with credentials, from a full
 * connection string, and step by step through browsing. Each entry point derives the connection
 * key, parses its input into keyword/value pairs, reads the framework's options and then the
 * driver's, and calls the driver's hooks in wide or narrow form depending on the WideHooks flag.
 * User name and password live encrypted in two stores on the connection and are decrypted only
 * into short-lived buffers. The key has to exist before anything is parsed or stored, and failures
 * after setup has begun go through disconnectDriver.
 */
#include "baseconnect.h"

#include "baseenv.h"
#include "baseopt.h"
#include "basestr.h"
#include "zuansi.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zuresour.h"
#include "zutext.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

ZU_IDENT("baseconnect.cpp", "1.0", "2027-01-20");

namespace {

namespace Message {
constexpr std::uint16_t UnusedKeyword = 6015;
constexpr std::uint16_t AutocommitRestored = 6048;
constexpr std::uint16_t NoResourceLibraryName = 6117;
constexpr std::uint16_t SetupLibraryNotLoaded = 6118;
constexpr std::uint16_t NoConfigDsnW = 6119;
constexpr std::uint16_t NoConfigDsn = 6120;
} // namespace Message

constexpr char16_t StoredPasswordPrefix[] = u"@01#$";
// Size of the narrow driver name buffer given to ConfigDsnA, terminator included, so snprintf cuts
// a longer name to 259 bytes.
constexpr std::uint32_t DriverArgumentBytes = 260;

// The setup library's entry, as the installer calls it.
using ConfigDsnW = int (*)(void* window, unsigned short request, const char16_t* driver, const char16_t* attributes);
using ConfigDsnA = int (*)(void* window, unsigned short request, const char* driver, const char* attributes);
constexpr unsigned short OdbcAddDsn = 1;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Decides whether a value must be written in braces so that it reads back as one value. The
// separator, braces and quote characters count anywhere in the value; '=' and blanks count only at
// its edges. So "a=b" stays bare while "=ab", "ab " and "a;b" are braced. An empty value is never
// braced, which also keeps value[n - 1] in range.
bool needsBraces(const char16_t* value, std::uint32_t n) {
    if (n == 0) {
        return false;
    }
    if (value[0] == u'{' || value[0] == u'=' || isBlank(value[0]) || isBlank(value[n - 1])) {
        return true;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        char16_t c = value[i];
        if (c == u';' || c == u'{' || c == u'}' || c == u'\'' || c == u'"' || c == u'`') {
            return true;
        }
    }
    return false;
}

// The ZuStringW terminated after its text; 1 on out of memory.
int terminate(ZuStringW& text) {
    if (text.appendChar(0)) {
        return 1;
    }
    // The terminator is written but not counted: "abc" keeps length 3 with a zero at data[3]. A
    // later append writes over that zero, so this must be the last step before the text is read as
    // a C string.
    --text.length;
    return 0;
}

// Picks the character set in which narrow hooks receive text. Any encodingMode other than the two
// UTF values means ANSI.
ZuCharSetMode hookMode(const BaseConnection& c) {
    return c.encodingMode == BaseConnection::HookTextUtf16  ? ZuCharSetUtf16
           : c.encodingMode == BaseConnection::HookTextUtf8 ? ZuCharSetUtf8
                                                            : ZuCharSetAnsi;
}

void freeWide(char16_t*& text) {
    zuFree(text);
    text = nullptr;
}

// One information answer as a number; 0 when the driver gives none.
int infoNumber(BaseConnection& c, std::uint16_t type, std::uintptr_t* out) {
    std::uintptr_t value = 0;
    std::uint32_t kind = BaseInfoUnknown;
    int allocated = 0;
    *out = 0;
    if (c.lookupInfo(type, &value, &kind, &allocated)) {
        return 1;
    }
    switch (kind) {
    case BaseInfoSmallInt:
    case BaseInfoMask:
    case BaseInfoInteger:
        *out = value;
        break;
    default:
        // The answer came in a form that is not a number. It is dropped, and freed when the lookup
        // allocated it, so *out stays 0 and the call still succeeds. Only a failing lookup returns
        // 1.
        if (allocated) {
            zuFree(reinterpret_cast<void*>(value));
        }
        break;
    }
    return 0;
}

// One information answer as a new text (zuFree it); null when the driver gives none.
int infoText(BaseConnection& c, std::uint16_t type, char16_t** out) {
    std::uintptr_t value = 0;
    std::uint32_t kind = BaseInfoUnknown;
    int allocated = 0;
    *out = nullptr;
    if (c.lookupInfo(type, &value, &kind, &allocated)) {
        return 1;
    }
    if ((kind != BaseInfoText && kind != BaseInfoTextList) || !value) {
        // A wrong kind or an empty answer is not an error: *out stays null and 0 is returned, so
        // callers must test the pointer as well as the return code.
        if (allocated) {
            zuFree(reinterpret_cast<void*>(value));
        }
        return 0;
    }
    auto* text = reinterpret_cast<char16_t*>(value);
    // An allocated answer changes owner without a copy. One that was not allocated belongs to
    // someone else, so it is duplicated below, terminator included, and the caller can call zuFree
    // in both cases.
    if (allocated) {
        *out = text;
        return 0;
    }
    std::size_t n = strLenW(text);
    *out = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!*out) {
        recordOutOfMemory();
        return 1;
    }
    copyBytes(*out, text, (n + 1) * sizeof(char16_t));
    return 0;
}

// The cursor operations the framework can stand in for: the driver's own bit in the
// capability word, and the bit that says the framework emulates it.
struct EmulatedOperation {
    std::uint32_t attribute;
    std::uint32_t driverBit;
    std::uint32_t emulationBit;
};
// Each emulation bit is the driver bit shifted left by 16, for example 0x4 and 0x40000. Driver
// bits therefore stay in the low half of the word and emulation bits in the high half, which the
// read-only mask in afterConnectSetup depends on.
constexpr EmulatedOperation emulatedOperations[] = {
    {SQL_CA1_POS_UPDATE, 0x1, 0x10000},   {SQL_CA1_POS_DELETE, 0x2, 0x20000}, {SQL_CA1_POS_REFRESH, 0x4, 0x40000},
    {SQL_CA1_POS_POSITION, 0x8, 0x80000}, {SQL_CA1_BULK_ADD, 0x10, 0x100000}, {SQL_CA1_LOCK_NO_CHANGE, 0x20, 0x200000},
};
// The bookmark pair stands outside the table because cursorWord sets one of the two for every
// supported cursor type without asking the emulation mask.
constexpr std::uint32_t BookmarkDriver = 0x40;
constexpr std::uint32_t BookmarkEmulated = 0x400000;

// Builds the capability word of one cursor type from the driver's two attribute answers. With a
// mask of POS_UPDATE and POS_DELETE and a driver that supports only POS_UPDATE and no bookmarks,
// the result is 0x1 | 0x20000 | 0x400000 = 0x420001. If the first answer is 0 the cursor type gets
// no operations at all, emulated ones included.
std::uint32_t cursorWord(std::uint32_t mask, std::uintptr_t first, std::uintptr_t second) {
    std::uint32_t word = 0;
    if (first) {
        for (const EmulatedOperation& op : emulatedOperations) {
            if (mask & op.attribute) {
                word |= (first & op.attribute) ? op.driverBit : op.emulationBit;
            }
        }
        word |= (first & SQL_CA1_BOOKMARK) ? BookmarkDriver : BookmarkEmulated;
        // These two lock bits are copied at the values the ODBC header gives them, 0x80 and 0x100.
        // They fit between the bookmark bit 0x40 and the 0x200 set below, so new bits in this word
        // must avoid them.
        word |= std::uint32_t(first & (SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK));
    }
    if (second & (SQL_CA2_CRC_EXACT | SQL_CA2_CRC_APPROXIMATE)) {
        word |= 0x200;
    }
    return word;
}

// The first "DB=" that starts a keyword outside quoted or braced text becomes "DATABASE=".
int renameDbKeyword(ZuStringW& text) {
    // The scan is a small state machine: inside a quote, inside braces, or outside both. Only
    // outside can a semicolon start a new keyword, so "DB=" within a quoted or braced value is
    // left alone. A doubled quote needs no special case, since it closes the quote and opens it
    // again at once.
    char16_t quote = 0;
    int braces = 0;
    bool keywordStart = true;
    for (std::uint32_t i = 0; i < text.length; ++i) {
        char16_t c = text.data[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (braces) {
            if (c == u'}') {
                // A doubled closing brace is an escaped brace inside the value, so both characters
                // are skipped and the braced text goes on. In "{a}};DB=x}" the whole text is one
                // value.
                if (i + 1 < text.length && text.data[i + 1] == u'}') {
                    ++i;
                } else {
                    --braces;
                }
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            keywordStart = false;
            continue;
        }
        if (c == u'{') {
            braces = 1;
            keywordStart = false;
            continue;
        }
        if (c == u';') {
            keywordStart = true;
            continue;
        }
        if (keywordStart && isBlank(c)) {
            continue;
        }
        // The letters match in either case, but '=' must follow directly, so "DBQ=" is no match.
        // The length test keeps the two look-ahead reads inside the text. "DSN=a;db=x" becomes
        // "DSN=a;DATABASE=x", and the scan stops after this one replacement.
        if (keywordStart && i + 3 <= text.length && (text.data[i] == u'D' || text.data[i] == u'd') &&
            (text.data[i + 1] == u'B' || text.data[i + 1] == u'b') && text.data[i + 2] == u'=') {
            return text.replace(i, 2, u"DATABASE", 8);
        }
        keywordStart = false;
    }
    return 0;
}

// Wraps ownership of a dlopen handle.
class Library {
public:
    // Closing sets the handle to null, so an explicit close() followed by the destructor unloads
    // once. Pass the object by reference: a copy would hold the same handle and close it a second
    // time.
    ~Library() { close(); }
    void close() {
        if (handle) {
            dlclose(handle);
            handle = nullptr;
        }
    }
    void* handle = nullptr;
};

} // namespace

// ---------------------------------------------------------------- shared helpers

BaseFoldedKey::~BaseFoldedKey() { explicit_bzero(bytes, sizeof bytes); }

// A null source counts as empty whatever length comes with it. A constructor cannot return the
// result of the copy, so it is kept in copied and must be checked before the parser is used.
BaseParserText::BaseParserText(const char16_t* source, std::uint32_t length)
    : copied(text.assign(source ? source : u"", source ? length : 0) == 0) {}

// The copy has to exist before the parser receives a substring over it, so BaseParserText must
// stay the base that is constructed first. Because the parser owns its copy, the caller's buffer
// may go away after construction.
BaseOwnedParserW::BaseOwnedParserW(const char16_t* source, std::uint32_t length)
    : BaseParserText(source, length), ZuValueParserW(ZuSubStringW(text.data, text.length), u';', nullptr, 0) {}

BaseOwnedParserW::~BaseOwnedParserW() = default;

// Returns a parsed parser that the caller deletes, or null on failure. The connection key must
// already have been made, because parse() is given a key folded from it. Identifier characters and
// quote settings are applied before parse(), since they decide how the text is split.
ZuValueParserW* baseParseConnectionString(BaseConnection& connection, const char16_t* text, std::uint32_t length) {
    auto* parser = new BaseOwnedParserW(text, length);
    if (!parser) {
        return nullptr;
    }
    if (!parser->textCopied()) {
        delete parser;
        return nullptr;
    }
    parser->setQuoteChars(0, 0, 0);
    BaseFoldedKey key(connection);
    if (parser->addIdentifierChars(u"_.()") || parser->parse(key.bytes)) {
        delete parser;
        return nullptr;
    }
    return parser;
}

// Clears the whole capacity and not just the current length, since a longer earlier text may have
// left characters behind the end of the present one.
void baseWipeNarrowText(ZuString& text) {
    if (text.data && text.capacity) {
        explicit_bzero(text.buffer(), text.capacity);
    }
    text.reset();
}

// Rebuilds the wide parser's pairs, credentials in clear, as one narrow string in the hooks'
// character set and parses that again. The new parser is given the buffer of text, so text must
// outlive it: callers delete the parser first and then wipe text. Null means failure.
ZuValueParser* baseNarrowParser(BaseConnection& connection, ZuValueParserW& wide, ZuString& text) {
    ZuStringWEx all;
    {
        // The key lives only for this block, so it is wiped before the conversion and the second
        // parse begin.
        BaseFoldedKey key(connection);
        if (wide.buildAttributeStringWithSecrets(all, key.bytes, u';') || terminate(all)) {
            return nullptr;
        }
    }
    ZuCharSetMode mode = hookMode(connection);
    const char* narrow = all.toNarrow(mode);
    if (!narrow) {
        return nullptr;
    }
    // For UTF-16 the size follows from the unit count, 10 units giving 20 bytes, because a
    // byte-wise strLen would stop at the zero half of the first ASCII character. The other modes
    // are measured up to their terminator.
    std::uint32_t bytes = mode == ZuCharSetUtf16 ? all.length * 2 : std::uint32_t(strLen(narrow));
    if (text.assignWithMode(narrow, bytes, mode)) {
        return nullptr;
    }
    auto* parser = new ZuValueParser(ZuSubString(text.data, text.length, mode), ';', nullptr, 0);
    if (!parser) {
        baseWipeNarrowText(text);
        return nullptr;
    }
    parser->setQuoteChars(0, 0, 0);
    if (parser->addIdentifierChars("_.()") || parser->parse()) {
        delete parser;
        baseWipeNarrowText(text);
        return nullptr;
    }
    return parser;
}

// Carries the marks of the keywords that narrow hooks have read over to the wide parser. The value
// returned by wide.getValue is dropped, as the lookup is made only to mark the keyword used. Run
// it after the last narrow read and before warnUnusedKeywords, or keywords the driver did read
// would be reported as unused.
void baseCopyReadFlagsToWide(ZuValueParser& narrow, ZuValueParserW& wide) {
    for (std::uint32_t i = 0; i < narrow.entryCount(); ++i) {
        if (!narrow.readFlags.test(i)) {
            continue;
        }
        ZuStringW keyword;
        const ZuSubString* key = narrow.keywordAt(i);
        if (key && !keyword.assignFromNarrow(key->data, key->length, narrow.charSetMode)) {
            wide.getValue(ZuSubStringW(keyword.data, keyword.length));
        }
    }
}

// Brings values that narrow hooks added or changed back into the wide parser, from which the
// output string is built. A keyword without a value is copied as empty text. The first failure
// stops the copy, with earlier entries already written, so the caller has to give up the connect.
int baseCopyValuesToWide(BaseConnection& connection, ZuValueParser& narrow, ZuValueParserW& wide) {
    for (std::uint32_t i = 0; i < narrow.entryCount(); ++i) {
        const ZuSubString* key = narrow.keywordAt(i);
        ZuString* value = key ? narrow.getValue(*key) : nullptr;
        ZuStringW keyword;
        ZuStringWEx text;
        if (!key || keyword.assignFromNarrow(key->data, key->length, narrow.charSetMode) || terminate(keyword) ||
            (value && text.assignFromNarrow(value->data, value->length, narrow.charSetMode)) || terminate(text)) {
            return 1;
        }
        bool secret = compareNoCaseW(keyword.data, u"PWD") == 0 || compareNoCaseW(keyword.data, u"PASSWORD") == 0 ||
                      compareNoCaseW(keyword.data, u"UID") == 0 || compareNoCaseW(keyword.data, u"LOGONID") == 0;
        // Credentials under either of their spellings are encrypted before they enter the wide
        // parser; other values go in as plain text. isSecret tests the same four names, so a
        // change to one list belongs in the other too.
        if (secret) {
            ZuMemoryBuffer buffer;
            BaseFoldedKey foldedKey(connection);
            if (buffer.setProtected(text.data, std::int32_t(text.length), foldedKey.bytes) ||
                wide.setSecretValue(keyword.data, buffer)) {
                return 1;
            }
        } else if (wide.setValueN(keyword.data, keyword.length, text.data, text.length, nullptr, 0)) {
            return 1;
        }
    }
    // The copying itself touches entries, so the usage marks are cleared once it is done.
    return wide.resetUsage();
}

// Writes one keyword=value pair without a trailing separator, which callers add themselves. Inside
// braces each closing brace is doubled: the value "a;b}" comes out as "{a;b}}}", the last brace
// being the closing one. This keeps a value containing ';' from being read back as a further
// keyword.
int baseAppendPair(ZuStringW& out, const char16_t* keyword, const char16_t* value, std::uint32_t valueLength) {
    if (out.appendText(keyword) || out.appendChar(u'=')) {
        return 1;
    }
    if (!needsBraces(value, valueLength)) {
        return out.append(value, valueLength);
    }
    if (out.appendChar(u'{')) {
        return 1;
    }
    for (std::uint32_t i = 0; i < valueLength; ++i) {
        if (out.appendChar(value[i]) || (value[i] == u'}' && out.appendChar(u'}'))) {
            return 1;
        }
    }
    return out.appendChar(u'}');
}

// ---------------------------------------------------------------- credential stores

namespace {
// Decrypts a credential store into out. An empty store gives an empty buffer and success, so
// callers tell "no credential" by out.data and not by the return code.
int unprotectStore(BaseConnection& c, ZuMemoryBuffer& store, ZuMemoryBuffer& out) {
    if (!store.data) {
        out.clear();
        return 0;
    }
    BaseFoldedKey key(c);
    if (out.unprotectFrom(store, key.bytes)) {
        return 1;
    }
    // A value that starts with the prefix and has something after it is a further encoded one. It
    // is decoded in place and the length shortened to the result. If decoding fails, out is
    // cleared so that no half-decoded text is left to use. The prefix alone, exactly five
    // characters, is taken as it stands.
    if (out.length > 5 && std::memcmp(out.data, StoredPasswordPrefix, 5 * sizeof(char16_t)) == 0) {
        std::uint32_t length = 0;
        if (decodeStoredPassword(out.data, &length)) {
            out.clear();
            return 1;
        }
        out.length = length;
    }
    return 0;
}

// Null or empty text clears the store and encrypts nothing. A store whose data is null therefore
// means that no credential was given, which driverConnect, browseConnect and
// buildOutConnectionString test for. The length may be NullTerminated, in which case the first
// character decides whether the text is empty.
int protectStore(BaseConnection& c, ZuMemoryBuffer& store, const char16_t* text, std::int32_t length) {
    if (!text || length == 0 || (length == ZuMemoryBuffer::NullTerminated && !text[0])) {
        store.clear();
        return 0;
    }
    BaseFoldedKey key(c);
    return store.setProtected(text, length, key.bytes);
}
} // namespace

int BaseConnection::getUserId(ZuMemoryBuffer& out) { return unprotectStore(*this, userIdStore, out); }
int BaseConnection::getPassword(ZuMemoryBuffer& out) { return unprotectStore(*this, passwordStore, out); }

int BaseConnection::setUserId(const char16_t* text, std::int32_t length) {
    // A user name set through here did not come from the profile. Clearing the flag lets
    // driverConnect write it to the output string, which it does not do for names read from the
    // profile.
    flagsA &= ~std::uint32_t(UserIdFromProfile);
    return protectStore(*this, userIdStore, text, length);
}

int BaseConnection::setUserIdNts(const char16_t* text) { return setUserId(text, ZuMemoryBuffer::NullTerminated); }

int BaseConnection::setPassword(const char16_t* text) {
    flagsA &= ~std::uint32_t(PasswordFromProfile);
    return protectStore(*this, passwordStore, text, ZuMemoryBuffer::NullTerminated);
}

// ---------------------------------------------------------------- pieces of every connect

int BaseConnection::lookupDsnDriver(const char16_t* name, std::uint32_t length) {
    // The old name and the values cached for it are dropped before anything can fail, so nothing
    // of an earlier data source survives into this connect.
    dataSourceName.reset();
    zuFree(dataSourceNameA);
    dataSourceNameA = nullptr;
    zuFree(driverSection);
    driverSection = nullptr;
    if (!name || length == 0) {
        // With no name given, "Default" is taken without looking it up in ODBC.INI.
        return dataSourceName.assign(u"Default");
    }
    if (dataSourceName.assign(name, length)) {
        return 1;
    }
    char16_t driver[259] = {};
    getProfileStringW(dataSourceName.data, u"Driver", u"", driver, 259, u"ODBC.INI");
    // A name without a Driver entry is not an error here. The name is emptied and 0 returned, so
    // an empty dataSourceName later means that no configured data source was found.
    if (!driver[0]) {
        dataSourceName.reset();
    }
    return 0;
}

void BaseConnection::warnUnusedKeywords(ZuValueParserW& parser) {
    while (const ZuSubStringW* keyword = parser.nextUnusedKeyword()) {
        postWarningMessage(ZuSqlStateIndex::S01S00, Message::UnusedKeyword)->addSubStringParam(*keyword);
    }
}

namespace {
// The framework's options, then the translation library they may name.
int readOptions(BaseConnection& c, const char16_t* text, std::int32_t length, ZuValueParserW* parser,
                bool credentials) {
    // The options come first because reading them is what can set translationLibrary. Without such
    // a library nothing is loaded and the call succeeds.
    if (readConnectOptions(c, text, length, parser, credentials)) {
        return 1;
    }
    return c.translationLibrary ? c.loadTranslationLibrary(c.translationLibrary) : 0;
}

// What the handle keeps to connect again after a failover: the values written as the output
// string writes them, so that none of them can add a keyword of its own.
int storeReconnectString(BaseConnection& c, const char16_t* prefix, const ZuStringW* dsn) {
    // Without a handle or with failover switched off nothing is kept, and the credentials are not
    // decrypted either.
    if (!c.handle || c.activeFailoverMode == 0) {
        return 0;
    }
    ZuStringWEx text;
    ZuMemoryBuffer user, password;
    if (c.getUserId(user) || c.getPassword(password)) {
        return 1;
    }
    // The result has the form "DSN=name;UID=user;PWD=password", each value passing through
    // baseAppendPair. A missing credential is written as an empty value, so both keywords are
    // present in the stored text.
    if (text.appendText(prefix) || (dsn && baseAppendPair(text, u"DSN", dsn->data, dsn->length)) ||
        text.appendChar(u';') || baseAppendPair(text, u"UID", user.data ? user.data : u"", user.length) ||
        text.appendChar(u';') || baseAppendPair(text, u"PWD", password.data ? password.data : u"", password.length) ||
        terminate(text)) {
        return 1;
    }
    return c.handle->storeConnectionString(text.data, std::int32_t(text.length));
}
} // namespace

// Installs the catalog tables, opens the driver's connection and then records its wide types. With
// ignoreFailure set, a failed open is passed over and the call still returns 0; a failure to
// install the tables is always returned.
int BaseConnection::openWithCatalogTables(int ignoreFailure) {
    if (installCatalogTables()) {
        return 1;
    }
    // Calls out to the driver under the handle lock.
    if (openDriverConnection() && !ignoreFailure) {
        return 1;
    }
    noteWideTypes();
    return 0;
}

// Buffered events are replayed before the driver opens its connection, and afterConnectSetup
// replays again once the driver is open and can answer queries.
int BaseConnection::completeConnect() {
    if (replayBufferedEvents() || openWithCatalogTables(0)) {
        return 1;
    }
    return afterConnectSetup();
}

// Asks the connected driver what it can do and stores the answers as statement defaults and cursor
// capability words. It needs an open driver connection, since most of it rests on information
// queries. A non-zero result may come after part of the state has been set.
int BaseConnection::afterConnectSetup() {
    std::uintptr_t number = 0;
    if (infoNumber(*this, SQL_DEFAULT_TXN_ISOLATION, &number)) {
        return 1;
    }
    isolationLevel = std::uint32_t(number);
    // The flag goes up before the queries below, which can still fail, so a return of 1 leaves it
    // set. driverConnect reads it later to tell a finished connect from one that ended without an
    // error but also without a connection.
    flagsA |= Connected;
    if (environment && environment->odbc2) {
        statementDefaults.pendingConcurrency = SQL_CONCUR_READ_ONLY;
    } else {
        statementDefaults.pendingConcurrency =
            (flagsA & ((1u << 19) | (1u << 20))) ? std::uint32_t(SQL_CONCUR_LOCK) : std::uint32_t(SQL_CONCUR_VALUES);
    }
    if ((capabilitiesC & (1u << 7)) && statementDefaults.concurrency == SQL_CONCUR_READ_ONLY) {
        statementDefaults.concurrency = SQL_CONCUR_LOCK;
    }
    // The name of an earlier connection is released first, because infoText overwrites the pointer
    // without freeing what it held.
    freeWide(dbmsName);
    if (infoText(*this, SQL_DBMS_NAME, &dbmsName)) {
        return 1;
    }
    if (replayBufferedEvents()) {
        return 1;
    }
    std::uintptr_t dynamic1 = 0, dynamic2 = 0, keyset1 = 0, keyset2 = 0, static1 = 0, static2 = 0, forward1 = 0;
    if (infoNumber(*this, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &dynamic1) ||
        infoNumber(*this, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, &dynamic2) ||
        infoNumber(*this, SQL_KEYSET_CURSOR_ATTRIBUTES1, &keyset1) ||
        infoNumber(*this, SQL_KEYSET_CURSOR_ATTRIBUTES2, &keyset2) ||
        infoNumber(*this, SQL_STATIC_CURSOR_ATTRIBUTES1, &static1) ||
        infoNumber(*this, SQL_STATIC_CURSOR_ATTRIBUTES2, &static2) ||
        infoNumber(*this, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, &forward1)) {
        return 1;
    }
    dynamicCursorCapabilities = cursorWord(emulationMask, dynamic1, dynamic2);
    keysetCursorCapabilities = cursorWord(emulationMask, keyset1, keyset2);
    staticCursorCapabilities = cursorWord(emulationMask, static1, static2);
    // The driver has no keyset cursor of its own but the disk cache can provide one. No driver bit
    // can apply, so the word is built from emulation bits alone: every operation in the mask plus
    // the two fixed high bits, the lower of which is BookmarkEmulated.
    if (!keyset1 && (flagsD & KeysetThroughDiskCache)) {
        std::uint32_t word = 0xC00000;
        for (const EmulatedOperation& op : emulatedOperations) {
            if (emulationMask & op.attribute) {
                word |= op.emulationBit;
            }
        }
        keysetCursorCapabilities = word;
    }
    forwardOnlyCursorCapabilities = 0;
    if (forward1) {
        // Forward-only cursors get only bulk add and the no-change lock from the table. Their
        // bookmarks count as emulated only if another cursor type is available, so this must run
        // after the three other words are complete.
        bool others = dynamicCursorCapabilities || keysetCursorCapabilities || staticCursorCapabilities;
        for (const EmulatedOperation& op : emulatedOperations) {
            if ((op.attribute == SQL_CA1_BULK_ADD || op.attribute == SQL_CA1_LOCK_NO_CHANGE) &&
                (emulationMask & op.attribute)) {
                forwardOnlyCursorCapabilities |= (forward1 & op.attribute) ? op.driverBit : op.emulationBit;
            }
        }
        if (forward1 & SQL_CA1_BOOKMARK) {
            forwardOnlyCursorCapabilities |= BookmarkDriver;
        } else if (others) {
            forwardOnlyCursorCapabilities |= BookmarkEmulated;
        }
    }
    char16_t* answer = nullptr;
    if (infoText(*this, SQL_DATA_SOURCE_READ_ONLY, &answer)) {
        return 1;
    }
    // On a read-only data source the emulated operations are removed, while the driver's own bits
    // and emulated bookmarks stay. A keyset word of 0x420001 becomes 0x400001. Only the exact
    // answer "Y" does this.
    if (answer && answer[0] == u'Y' && !answer[1]) {
        for (std::uint32_t* word : {&keysetCursorCapabilities, &dynamicCursorCapabilities, &staticCursorCapabilities,
                                    &forwardOnlyCursorCapabilities}) {
            *word &= 0xFFFFu | BookmarkEmulated;
        }
    }
    freeWide(answer);
    if (infoText(*this, SQL_NEED_LONG_DATA_LEN, &answer)) {
        return 1;
    }
    // A driver that does not answer keeps what its constructor said.
    if (answer) {
        if ((answer[0] == u'Y' || answer[0] == u'y') && !answer[1]) {
            flagsD |= NeedLongDataLength;
        } else if ((answer[0] == u'N' || answer[0] == u'n') && !answer[1]) {
            flagsD &= ~std::uint32_t(NeedLongDataLength);
        } else {
            // Any answer other than a single Y or N in either case is an error, and the answer is
            // added to the message. It has to be freed on this path because the common release
            // below is not reached.
            ZuError* record = postSqlStateError(ZuSqlStateIndex::SHY000);
            record->appendText(u" SQL_NEED_LONG_DATA_LEN returned ");
            record->appendText(answer);
            freeWide(answer);
            return 1;
        }
    }
    freeWide(answer);
    return 0;
}

// Replaces the current translation library. The old module and both function pointers go first, so
// a failed load leaves no translation at all and not the previous one. A null or empty name just
// unloads, which is how clearSessionState uses it.
int BaseConnection::loadTranslationLibrary(const char16_t* name) {
    if (translationModule) {
        dlclose(translationModule);
        translationModule = nullptr;
    }
    dataSourceToDriver = nullptr;
    driverToDataSource = nullptr;
    if (!name || !name[0]) {
        return 0;
    }
    ZuStringW copy;
    if (copy.assign(name)) {
        return 1;
    }
    const char* path = copy.toNarrow(ZuCharSetUtf8);
    void* module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    void* toDriver = module ? dlsym(module, "SQLDataSourceToDriver") : nullptr;
    void* toDataSource = module ? dlsym(module, "SQLDriverToDataSource") : nullptr;
    // Both entry points are required. A library that exports only one is closed again and reported
    // like one that could not be loaded, so the members are either all set or all null.
    if (!toDriver || !toDataSource) {
        if (module) {
            dlclose(module);
        }
        postSqlStateError(ZuSqlStateIndex::SIM009);
        return 1;
    }
    translationModule = module;
    dataSourceToDriver = toDriver;
    driverToDataSource = toDataSource;
    return 0;
}

// Puts the framework's own state back to its starting values without asking the driver anything.
// resetToDefaults is the counterpart for a live connection, where the driver has to be told as
// well.
void BaseConnection::clearSessionState() {
    loadTranslationLibrary(nullptr);
    failoverPreConnect = 0;
    activeFailoverMode = 0;
    failoverGranularity = 0;
    bufferedEvents.deleteAll();
    flagsA &= ~std::uint32_t(1u << 6);
    flagsD &= ~std::uint32_t(StaticToKeyset);
    workarounds = 0;
    distributedPhase = 0;
    autocommit = 1;
    loginTimeout = 15;
    statementDefaults = StatementDefaults{};
    statementDefaults.pendingConcurrency = 1;
    std::memcpy(statementAttrDefaults, InitialStatementAttrDefaults, sizeof statementAttrDefaults);
}

// Brings a live connection back to its defaults for reuse. State kept here is updated only after
// the driver has accepted the change, so after a failure autocommit and isolationLevel still
// describe what the driver has.
int BaseConnection::resetToDefaults() {
    // Calls out to the driver under the handle lock.
    if (onConnectionReset()) {
        return 1;
    }
    if (connectionReset) {
        freeBufferCaches();
    }
    if (!autocommit) {
        // An open transaction is committed, not rolled back, before autocommit is turned on again.
        // The warning tells the application that its setting was changed.
        if ((flagsA & LocalTransactionOpen) && endTransaction(SQL_COMMIT)) {
            return 1;
        }
        flagsA &= ~std::uint32_t(LocalTransactionOpen);
        postWarningMessage(ZuSqlStateIndex::S01000, Message::AutocommitRestored);
        if (setDriverConnectAttr(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<void*>(std::uintptr_t(SQL_AUTOCOMMIT_ON)), 0)) {
            return 1;
        }
        autocommit = 1;
    }
    std::uintptr_t isolation = 0;
    if (infoNumber(*this, SQL_DEFAULT_TXN_ISOLATION, &isolation)) {
        return 1;
    }
    // 0 means the driver reported no default isolation, so the present level is kept.
    // recordConnectAttrEvent signals failure by a zero result, the opposite of the calls around
    // it, hence the negation.
    if (isolation && isolation != isolationLevel) {
        void* value = reinterpret_cast<void*>(isolation);
        if (setDriverConnectAttr(SQL_ATTR_TXN_ISOLATION, value, 0) ||
            !recordConnectAttrEvent(SQL_ATTR_TXN_ISOLATION, value, 0, false)) {
            return 1;
        }
        isolationLevel = std::uint32_t(isolation);
    }
    return 0;
}

// Writes the browse result as "pairs;DSN=name;UID=user;PWD=password;", leaving out each part that
// is absent. DSN and credentials are added here because browseConnect keeps them out of its
// parser. No DSN is written when a DRIVER keyword is present, as the driver is then named
// directly.
int BaseConnection::buildOutConnectionString(ZuStringW& out, ZuValueParserW& parser) {
    BaseFoldedKey key(*this);
    if (parser.buildAttributeStringWithSecrets(out, key.bytes, u';')) {
        return 1;
    }
    if (out.length && out.appendChar(u';')) {
        return 1;
    }
    if (!parser.hasKeyword(u"DRIVER") && dataSourceName.length &&
        (baseAppendPair(out, u"DSN", dataSourceName.data, dataSourceName.length) || out.appendChar(u';'))) {
        return 1;
    }
    ZuMemoryBuffer user, password;
    if (getUserId(user) || getPassword(password)) {
        return 1;
    }
    if (user.data && (baseAppendPair(out, u"UID", user.data, user.length) || out.appendChar(u';'))) {
        return 1;
    }
    if (password.data && (baseAppendPair(out, u"PWD", password.data, password.length) || out.appendChar(u';'))) {
        return 1;
    }
    return terminate(out);
}

// ---------------------------------------------------------------- SQLConnect

std::int16_t BaseConnection::connect(const char16_t* dsn, std::int16_t dsnLength, const char16_t* uid,
                                     std::int16_t uidLength, const char16_t* pwd, std::int16_t pwdLength) {
    // The call object covers the whole entry point and every way out returns through its finish(),
    // so new return paths must do the same.
    BaseConnectionCall call(*this, ApiConnect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (workarounds & NoConnectDisconnect) {
        return call.finish(SQL_SUCCESS);
    }
    BaseInStringW name(dsn, dsnLength);
    BaseInStringW user(uid, uidLength);
    BaseInStringW password(pwd, pwdLength);
    auto fail = [&] {
        disconnectDriver();
        return call.finish(SQL_ERROR);
    };
    // The data source is looked up and the key made before the credentials are stored, because
    // protectStore encrypts with a key taken from the connection.
    if (lookupDsnDriver(name.data, name.length) || makeConnectionKey()) {
        return fail();
    }
    // The password goes to protectStore directly because setPassword takes only terminated text,
    // while this one comes with a length. That bypasses the flag change in setPassword, so the
    // flag is cleared by hand below.
    if (setUserId(user.data, std::int32_t(user.length)) ||
        protectStore(*this, passwordStore, password.data, std::int32_t(password.length))) {
        return fail();
    }
    flagsA &= ~std::uint32_t(PasswordFromProfile);
    ZuStringW empty;
    // Calls out to the driver under the handle lock.
    if ((flagsD & WideHooks) ? preConnectPromptW(0, 0, nullptr, empty) : [&] {
            ZuString narrow;
            return preConnectPrompt(0, 0, nullptr, narrow);
        }()) {
        return fail();
    }
    ZuStringW text;
    if (text.appendText(u"DSN=") || text.append(name.data, name.length) || terminate(text)) {
        return fail();
    }
    if (readOptions(*this, text.data, std::int32_t(text.length), nullptr, false)) {
        return fail();
    }
    if ((flagsD & WideHooks) ? readDriverOptionsW(nullptr) : readDriverOptions(nullptr)) {
        return fail();
    }
    // parseAlternateServers hands over a server list that is owned here. It is freed right after
    // connectToServers, before the result is examined, so the failure path does not leak it.
    char16_t* servers = nullptr;
    std::uint32_t retryCount = 0, retryDelay = 0, loadBalancing = 0;
    if (parseAlternateServers(&servers, &retryCount, &retryDelay, &loadBalancing, nullptr)) {
        return fail();
    }
    int failed = connectToServers(servers, retryCount, retryDelay, loadBalancing, text.data, std::int32_t(text.length),
                                  0, SQL_DRIVER_NOPROMPT, nullptr, nullptr, nullptr);
    zuFree(servers);
    ZuStringW reconnectName;
    // lookupDsnDriver empties dataSourceName when the data source has no Driver entry, so the
    // string kept for reconnecting falls back to "Default" in that case.
    int named = dataSourceName.length ? reconnectName.assign(dataSourceName.data, dataSourceName.length)
                                      : reconnectName.assign(u"Default");
    failed = failed || named;
    if (failed || storeReconnectString(*this, u"", &reconnectName)) {
        return fail();
    }
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLDriverConnect

namespace {

// The setup library of the driver: the resource library's name without the 'R' before its
// extension, else that name with 's' added to its base name.
int findConfigDsn(bool wide, Library& library, void** entry) {
    char directory[ZuModulePathMax], fileName[ZuModulePathMax];
    if (getModuleDirectory(messageLibrary(), directory, fileName)) {
        postSqlStateError(ZuSqlStateIndex::SHY000);
        appendMessageToCurrentError(Message::NoResourceLibraryName);
        return 1;
    }
    std::size_t n = std::strlen(fileName);
    char* dot = std::strrchr(fileName, '.');
    // Drops the character before the last dot: "baseR.so" becomes "base.so". The ranges overlap,
    // so memmove is needed, and the extra byte moves the terminator along.
    if (n > 5 && dot && dot > fileName) {
        std::memmove(dot - 1, dot, std::strlen(dot) + 1);
    }
    const char* entryName = wide ? "ConfigDSNW" : "ConfigDSN";
    char path[ZuModulePathMax * 2 + 8];
    // The second name is tried only when the first library loads but lacks the entry point. A
    // library that cannot be loaded ends the search at once, in either pass.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // base name + "s" + extension: one byte longer, the buffer has room for it.
            char* extension = std::strrchr(fileName, '.');
            std::size_t at =
                extension && extension != fileName ? std::size_t(extension - fileName) : std::strlen(fileName);
            std::size_t total = std::strlen(fileName);
            // The name grows by one character and needs its terminator, hence total + 2.
            if (total + 2 > sizeof fileName) {
                postSqlStateError(ZuSqlStateIndex::SHY000);
                appendMessageToCurrentError(Message::SetupLibraryNotLoaded);
                appendTextToCurrentErrorA(fileName);
                return 1;
            }
            // With "base.so", total is 7 and at is 4, so the 4 bytes of ".so" and its terminator
            // move right by one and 's' fills the gap, giving "bases.so".
            std::memmove(fileName + at + 1, fileName + at, total - at + 1);
            fileName[at] = 's';
        }
        std::snprintf(path, sizeof path, "%s/%s", directory, fileName);
        // The driver's own directory first, then the system's search order.
        library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            library.handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        }
        if (!library.handle) {
            postSqlStateError(ZuSqlStateIndex::SHY000);
            appendMessageToCurrentError(Message::SetupLibraryNotLoaded);
            appendTextToCurrentErrorA(path);
            return 1;
        }
        *entry = dlsym(library.handle, entryName);
        if (*entry) {
            // The library stays open on success. The caller's Library object has to live until the
            // entry has been called, since the entry points into the loaded module.
            return 0;
        }
        // Closed before the next pass, which overwrites the handle and would otherwise lose this
        // one.
        library.close();
    }
    postSqlStateError(ZuSqlStateIndex::SHY000);
    appendMessageToCurrentError(wide ? Message::NoConfigDsnW : Message::NoConfigDsn);
    return 1;
}

// The attributes handed to the setup library: the connection's pairs, NUL-separated, then the
// address the library stores its new connection string through, lowest byte first.
int setupAttributes(BaseConnection& c, ZuValueParserW& parser, void* address, ZuStringWEx& out) {
    // Only the framework names where the dialog writes: an address from the application's own
    // string would let it choose what the setup library overwrites.
    parser.removeKeyword(u"OutStrAddr");
    BaseFoldedKey key(c);
    if (parser.buildAttributeStringWithSecrets(out, key.bytes, u'\0')) {
        return 1;
    }
    // Each pair ends with a zero character and one more zero ends the list, giving "DRIVER=x",
    // zero, "OutStrAddr=0x...", zero, zero. The zeros count towards length, so readers must go by
    // length and not stop at the first zero.
    if (out.length && out.appendChar(0)) {
        return 1;
    }
    // Two hex digits for each byte of a pointer and a terminator: 17 characters where pointers
    // have 8 bytes.
    char digits[2 * sizeof(void*) + 1] = {};
    hexify(digits, &address, sizeof address);
    if (out.appendText(u"OutStrAddr=0x") || out.appendAscii(digits, 2 * sizeof(void*)) || out.appendChar(0) ||
        out.appendChar(0)) {
        return 1;
    }
    return 0;
}

} // namespace

namespace {
// Runs the driver's setup library to create a data source in place of connecting. SQL_NO_DATA
// means the entry returned 0, and the output is then empty.
std::int16_t handOverToSetup(BaseConnection& c, ZuHwnd window, ZuValueParserW& parser, BaseOutString& output) {
    bool wide = (c.flagsD & BaseConnection::WideHooks) != 0;
    Library library;
    void* entry = nullptr;
    if (findConfigDsn(wide, library, &entry)) {
        return SQL_ERROR;
    }
    ZuStringW* driverValue = parser.getValue(u"DRIVER");
    ZuStringW driver;
    if (driverValue) {
        const char16_t* text = driverValue->data;
        std::uint32_t n = driverValue->length;
        // The setup library gets the bare driver name, so "{My Driver}" is passed as "My Driver".
        if (n >= 2 && text[0] == u'{' && text[n - 1] == u'}') {
            ++text;
            n -= 2;
        }
        if (driver.assign(text, n)) {
            return SQL_ERROR;
        }
    } else if (driver.assign(u"")) {
        return SQL_ERROR;
    }
    // The setup library writes its result pointer into this local through the address in the
    // attribute list. The variable must stay in scope until the call has returned, and what it
    // points to must come from malloc, since std::free releases it.
    void* stored = nullptr;
    ZuStringWEx attributes;
    if (setupAttributes(c, parser, &stored, attributes)) {
        return SQL_ERROR;
    }
    void* owner = reinterpret_cast<void*>(std::uintptr_t(window));
    int ok;
    // Calls out to the setup library (and its dialog) under the handle lock.
    if (wide) {
        ok = reinterpret_cast<ConfigDsnW>(entry)(owner, OdbcAddDsn, driver.data, attributes.data);
    } else {
        ZuStringW driverCopy;
        char driverA[DriverArgumentBytes] = {};
        const char* narrow =
            driverCopy.assign(driver.data, driver.length) ? nullptr : driverCopy.toNarrow(ZuCharSetAnsi);
        if (narrow) {
            std::snprintf(driverA, sizeof driverA, "%s", narrow);
        }
        // The NUL-separated list converted unit by unit run: each pair on its own.
        ZuString list;
        // toNarrow gives a terminated string, so converting the list in one go would lose
        // everything after the first zero. The last round finds an empty run at the closing zero
        // and appends just another zero, which keeps the double terminator in the narrow list.
        for (std::uint32_t start = 0; start < attributes.length;) {
            std::uint32_t end = start;
            while (end < attributes.length && attributes.data[end]) {
                ++end;
            }
            ZuStringWEx pair;
            const char* bytes =
                pair.assign(attributes.data + start, end - start) ? nullptr : pair.toNarrow(ZuCharSetAnsi);
            if ((bytes && list.append(bytes)) || list.appendChar(0)) {
                baseWipeNarrowText(list);
                return SQL_ERROR;
            }
            start = end + 1;
        }
        ok = reinterpret_cast<ConfigDsnA>(entry)(owner, OdbcAddDsn, driverA, list.data);
        baseWipeNarrowText(list);
    }
    // The module can be unloaded before the result is read, as the result lies on the heap and not
    // in the library.
    library.close();
    if (!ok) {
        std::free(stored);
        output.setWide(u"", 0);
        return SQL_NO_DATA;
    }
    if (!stored) {
        output.setWide(u"", 0);
        return SQL_SUCCESS;
    }
    if (wide) {
        auto* text = static_cast<char16_t*>(stored);
        // The text is copied out first and then cleared before it is freed, because the returned
        // connection string can contain credentials.
        output.setWide(text, std::uint32_t(strLenW(text)));
        explicit_bzero(text, strLenW(text) * sizeof(char16_t));
    } else {
        auto* text = static_cast<char*>(stored);
        ZuStringWEx converted;
        if (converted.assignFromNarrow(text, std::uint32_t(std::strlen(text)), ZuCharSetAnsi)) {
            explicit_bzero(text, std::strlen(text));
            std::free(stored);
            return SQL_ERROR;
        }
        output.setWide(converted.data, converted.length);
        explicit_bzero(text, std::strlen(text));
    }
    std::free(stored);
    return SQL_SUCCESS;
}
} // namespace

std::int16_t BaseConnection::driverConnect(ZuHwnd window, const char16_t* in, std::int16_t inLength, char16_t* out,
                                           std::int16_t outCapacity, std::int16_t* outLength,
                                           std::uint16_t completion) {
    BaseConnectionCall call(*this, ApiDriverConnect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (!in) {
        in = u"";
        inLength = 0;
    }
    // The capacity arrives in characters but the output object takes bytes in a 16-bit length. 100
    // characters give 200 bytes; 20000 would give 40000 and are limited to 0x7FFE, which is even
    // and so never splits a UTF-16 unit. Zero or negative capacity becomes 0.
    std::int32_t room = outCapacity > 0 ? std::int32_t(outCapacity) * 2 : 0;
    BaseOutString output(out, SQLSMALLINT(room > 0x7FFF ? 0x7FFE : room), outLength, ZuCharSetUtf16);
    BaseInStringW input(in, inLength);
    // Under this workaround nothing is connected; the input string is simply handed back as the
    // output.
    if (workarounds & NoConnectDisconnect) {
        if (out && outCapacity > 0) {
            output.setWide(input.data, input.length);
        } else if (outLength) {
            *outLength = 0;
        }
        return call.finish(SQL_SUCCESS);
    }
    if (makeConnectionKey()) {
        return call.finish(SQL_ERROR);
    }
    ZuValueParserW* parser = baseParseConnectionString(*this, input.data, input.length);
    if (!parser) {
        return call.finish(SQL_ERROR);
    }
    struct Owned {
        explicit Owned(ZuValueParserW* parser) : wide(parser) {}
        ZuValueParserW* wide;
        ZuValueParser* narrow = nullptr;
        ZuString narrowText;
        // The order matters: the narrow parser was built over narrowText, so it goes before that
        // buffer is wiped. The destructor covers every return below, including those taken before
        // narrow is set.
        ~Owned() {
            delete narrow;
            baseWipeNarrowText(narrowText);
            delete wide;
        }
    } owned(parser);

    // SAVEFILE together with DRIVER asks for a data source to be set up, not for a connection, so
    // control leaves here before any driver state is touched.
    if (parser->hasKeyword(u"SAVEFILE") && parser->hasKeyword(u"DRIVER")) {
        return call.finish(handOverToSetup(*this, window, *parser, output));
    }
    auto fail = [&] {
        disconnectDriver();
        return call.finish(SQL_ERROR);
    };
    bool hasDsn = parser->hasKeyword(u"DSN") != 0;
    // A string with neither DSN nor DRIVER passes a null name and so selects "Default". With
    // DRIVER alone the data source lookup is skipped.
    if (hasDsn || !parser->hasKeyword(u"DRIVER")) {
        ZuStringW* dsn = hasDsn ? parser->getValue(u"DSN") : nullptr;
        if (lookupDsnDriver(dsn ? dsn->data : nullptr, dsn ? dsn->length : 0)) {
            return fail();
        }
    }
    // Whether the driver may prompt at all is the option's, read before anything prompts.
    char16_t* compatibility = nullptr;
    if (getConnectOption(*this, parser, u"DCOMP", u"DRIVERCOMPATIBILITY", u"0", &compatibility, nullptr, false)) {
        return fail();
    }
    // Exactly "1" forces the no-prompt mode and overrides what the application passed in
    // completion. Other values, such as "10" or the default "0", leave the application's mode in
    // force.
    std::uint16_t mode = compatibility && compatibility[0] == u'1' && !compatibility[1]
                             ? std::uint16_t(SQL_DRIVER_NOPROMPT)
                             : completion;
    zuFree(compatibility);
    bool wide = (flagsD & WideHooks) != 0;
    if (!wide) {
        owned.narrow = baseNarrowParser(*this, *parser, owned.narrowText);
        if (!owned.narrow) {
            return fail();
        }
    }
    int cancelled = 0;
    ZuStringW text;
    if (text.assign(input.data, input.length)) {
        return fail();
    }
    // Calls out to the driver (and its prompt) under the handle lock.
    if (wide ? preConnectPromptW(window, mode, &cancelled, text) : [&] {
            ZuString narrowText;
            // The hook gets a copy of the text, because owned.narrow was built over the buffer of
            // owned.narrowText and a change made by the prompt must not reach it. The copy holds
            // credentials and is wiped after the call.
            if (narrowText.assignWithMode(owned.narrowText.data, owned.narrowText.length,
                                          owned.narrowText.charSetMode)) {
                return 1;
            }
            int rc = preConnectPrompt(window, mode, &cancelled, narrowText);
            baseWipeNarrowText(narrowText);
            return rc;
        }()) {
        return fail();
    }
    // Cancelling the prompt is no error: the connection is taken down and SQL_NO_DATA returned.
    if (cancelled) {
        disconnectDriver();
        return call.finish(SQL_NO_DATA);
    }
    if (readOptions(*this, input.data, std::int32_t(input.length), parser, true)) {
        return fail();
    }
    if (wide ? readDriverOptionsW(parser) : readDriverOptions(owned.narrow)) {
        return fail();
    }
    char16_t* servers = nullptr;
    std::uint32_t retryCount = 0, retryDelay = 0, loadBalancing = 0;
    if (parseAlternateServers(&servers, &retryCount, &retryDelay, &loadBalancing, parser)) {
        return fail();
    }
    // By now the framework's options, the driver's options and the alternate servers have been
    // read, so what is still unmarked is unknown to all of them. Warning any earlier would report
    // valid keywords.
    if (!wide) {
        baseCopyReadFlagsToWide(*owned.narrow, *parser);
    }
    warnUnusedKeywords(*parser);
    // The narrow parser and its text are passed by address, so the callee can exchange them. Code
    // below must use owned.narrow again and not a pointer saved before this call.
    int failed = connectToServers(servers, retryCount, retryDelay, loadBalancing, input.data,
                                  std::int32_t(input.length), window, mode, parser, &owned.narrow, &owned.narrowText);
    zuFree(servers);
    if (failed) {
        return fail();
    }
    if (!wide) {
        // Must run before the DSN and credentials are written below, or the narrow parser's older
        // values would overwrite them.
        if (baseCopyValuesToWide(*this, *owned.narrow, *parser)) {
            return fail();
        }
        delete owned.narrow;
        owned.narrow = nullptr;
        baseWipeNarrowText(owned.narrowText);
    }
    // No call failed, yet the connection was not completed. This is reported as SQL_NO_DATA, like
    // a cancelled prompt.
    if (!(flagsA & Connected)) {
        disconnectDriver();
        return call.finish(SQL_NO_DATA);
    }
    // The output names what the application gave or its user typed; a credential that came
    // from the data source's profile stays there.
    if (dataSourceName.length) {
        ZuStringW name;
        if (name.assign(dataSourceName.data, dataSourceName.length) || terminate(name) ||
            parser->setValue(u"DSN", name.data)) {
            return fail();
        }
    }
    // The store is handed over still encrypted, so the clear text first appears when the result
    // string is built. A name that came from the profile, or that the driver wants kept out, is
    // left off.
    if (userIdStore.data && !(flagsD & UserIdNotInOutput) && !(flagsA & UserIdFromProfile) &&
        parser->setSecretValue(u"UID", userIdStore, u"LOGONID")) {
        return fail();
    }
    if (passwordStore.data && !(flagsA & PasswordFromProfile) &&
        parser->setSecretValue(u"PWD", passwordStore, u"PASSWORD")) {
        return fail();
    }
    // This workaround adds DSN=DEFAULT only when the string names no data source and a password is
    // stored.
    if ((workarounds2 & (1u << 5)) && !parser->hasKeyword(u"DSN") && passwordStore.data &&
        parser->setValue(u"DSN", u"DEFAULT")) {
        return fail();
    }
    ZuStringWEx result;
    {
        BaseFoldedKey key(*this);
        if (parser->buildAttributeStringWithSecrets(result, key.bytes, u';')) {
            return fail();
        }
    }
    // The rename comes before terminate() because it lengthens the text by six characters, and the
    // zero has to follow the final end.
    if ((workarounds & 0x800u) && renameDbKeyword(result)) {
        return fail();
    }
    if (terminate(result)) {
        return fail();
    }
    // For failover the handle keeps the same text the application receives, including the prompted
    // values it holds.
    if (handle && activeFailoverMode != 0 && handle->storeConnectionString(result.data, std::int32_t(result.length))) {
        return fail();
    }
    output.setWide(result.data, result.length);
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLBrowseConnect

namespace {

bool isUserRow(const BaseBrowseKeyword& row) {
    for (const char16_t* k : {row.longKeyword, row.shortKeyword}) {
        if (k && (compareNoCaseW(k, u"UID") == 0 || compareNoCaseW(k, u"LOGONID") == 0)) {
            return true;
        }
    }
    return false;
}

bool isPasswordRow(const BaseBrowseKeyword& row) {
    for (const char16_t* k : {row.longKeyword, row.shortKeyword}) {
        if (k && (compareNoCaseW(k, u"PWD") == 0 || compareNoCaseW(k, u"PASSWORD") == 0)) {
            return true;
        }
    }
    return false;
}

// The row a keyword names, by its long or its short form; null for none.
const BaseBrowseKeyword* rowOf(const BaseConnection& c, const ZuSubStringW& keyword) {
    for (std::uint32_t i = 0; i < c.browseKeywordCount; ++i) {
        const BaseBrowseKeyword& row = c.browseKeywords[i];
        for (const char16_t* k : {row.longKeyword, row.shortKeyword}) {
            if (k && compareNoCaseNW(keyword.data, keyword.length, k, strLenW(k)) == 0) {
                return &row;
            }
        }
    }
    return nullptr;
}

bool isKeyword(const ZuSubStringW& keyword, const char16_t* name) {
    return compareNoCaseNW(keyword.data, keyword.length, name, strLenW(name)) == 0;
}

bool isSecret(const ZuSubStringW& keyword) {
    return isKeyword(keyword, u"PWD") || isKeyword(keyword, u"PASSWORD") || isKeyword(keyword, u"UID") ||
           isKeyword(keyword, u"LOGONID");
}

// The value of a row in a parser under either of its keywords; null when it has none.
ZuStringW* rowValue(ZuValueParserW& parser, const BaseBrowseKeyword& row) {
    ZuStringW* value = parser.getValue(row.longKeyword);
    if (!value && row.shortKeyword) {
        value = parser.getValue(row.shortKeyword);
    }
    return value;
}

// The last level the browse has to reach. A separate password prompt can lie beyond the table's
// rows and then raises it.
std::uint16_t highestLevel(const BaseConnection& c) {
    std::uint16_t level = 0;
    for (std::uint32_t i = 0; i < c.browseKeywordCount; ++i) {
        if (c.browseKeywords[i].level > level) {
            level = c.browseKeywords[i].level;
        }
    }
    if (c.browsePasswordPrompt && c.browsePasswordLevel > level) {
        level = std::uint16_t(c.browsePasswordLevel);
    }
    return level;
}

} // namespace

// Carries one step of a browse. Accepted values, credentials and the level reached stay on the
// connection between calls. Each call merges its input, checks whether the next level's required
// keywords are known, and if so calls the driver. The answer is SQL_NEED_DATA with the keywords
// still wanted, or SQL_SUCCESS with the full connection string once the highest level is passed.
std::int16_t BaseConnection::browseConnect(const char16_t* in, std::int16_t inLength, char16_t* out,
                                           std::int16_t outCapacity, std::int16_t* outLength) {
    BaseConnectionCall call(*this, ApiBrowseConnect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    std::int32_t room = outCapacity > 0 ? std::int32_t(outCapacity) * 2 : 0;
    BaseOutString output(out, SQLSMALLINT(room > 0x7FFF ? 0x7FFE : room), outLength, ZuCharSetUtf16);
    auto fail = [&] {
        disconnectDriver();
        return call.finish(SQL_ERROR);
    };
    bool newSession = (flagsA & NoBrowseSession) != 0;
    // A first call makes the key and an empty parser that collects the accepted values. Later
    // calls keep both, since what is already stored was encrypted with that key.
    if (newSession) {
        delete browseParser;
        browseParser = nullptr;
        browseLevel = 0;
        if (makeConnectionKey()) {
            return call.finish(SQL_ERROR);
        }
        browseParser = baseParseConnectionString(*this, u"", 0);
        if (!browseParser) {
            return call.finish(SQL_ERROR);
        }
        flagsA &= ~std::uint32_t(NoBrowseSession);
    }
    BaseInStringW input(in ? in : u"", in ? inLength : 0);
    ZuValueParserW* parsed = baseParseConnectionString(*this, input.data, input.length);
    if (!parsed) {
        return fail();
    }
    struct Owned {
        ZuValueParserW* parser;
        ~Owned() { delete parser; }
    } ownedInput{parsed};
    ZuValueParserW& given = *parsed;
    bool hasDsn = given.hasKeyword(u"DSN") != 0;
    if (hasDsn || newSession) {
        ZuStringW* dsn = hasDsn ? given.getValue(u"DSN") : nullptr;
        if (lookupDsnDriver(dsn ? dsn->data : nullptr, dsn ? dsn->length : 0)) {
            return fail();
        }
    }
    // A value the browse accepted before may not change on the way.
    bool conflict = false;
    // Only rows at levels already passed are compared. With browseLevel 1, changing a level 1
    // value is a conflict, while a level 2 value is new input. Credentials are left out because
    // they are not kept in browseParser.
    if (browseLevel >= 1) {
        for (std::uint32_t i = 0; i < given.entryCount() && !conflict; ++i) {
            const ZuSubStringW* keyword = given.keywordAt(i);
            const BaseBrowseKeyword* row = keyword ? rowOf(*this, *keyword) : nullptr;
            if (!row || row->level > browseLevel || isUserRow(*row) || isPasswordRow(*row)) {
                continue;
            }
            ZuStringW* accepted = rowValue(*browseParser, *row);
            ZuStringW* value = given.getValue(*keyword);
            if (accepted && value && compareStrNW(accepted->data, accepted->length, value->data, value->length) != 0) {
                postWarningMessage(ZuSqlStateIndex::S01S00, 0);
                conflict = true;
            }
        }
    }
    // The credentials the application sends go straight to the stores.
    if (given.hasKeyword(u"UID") || given.hasKeyword(u"LOGONID")) {
        // Credentials go to the encrypted stores and are skipped in the merge below, so
        // browseParser does not hold them. Clearing the profile flag marks them as the
        // application's own.
        if (lookupCredential(*this, &given, u"UID", u"LOGONID", nullptr, userIdStore, nullptr)) {
            return fail();
        }
        flagsA &= ~std::uint32_t(UserIdFromProfile);
    }
    if (given.hasKeyword(u"PWD") || given.hasKeyword(u"PASSWORD")) {
        if (lookupCredential(*this, &given, u"PWD", u"PASSWORD", nullptr, passwordStore, nullptr)) {
            return fail();
        }
        flagsA &= ~std::uint32_t(PasswordFromProfile);
    }
    std::uint32_t next = browseLevel + 1;
    bool complete = !conflict;
    if (!conflict) {
        // Every other entry of the input joins the accepted ones.
        for (std::uint32_t i = 0; i < given.entryCount(); ++i) {
            const ZuSubStringW* keyword = given.keywordAt(i);
            if (!keyword || isKeyword(*keyword, u"DSN") || isKeyword(*keyword, u"DRV") || isSecret(*keyword)) {
                continue;
            }
            const BaseBrowseKeyword* row = rowOf(*this, *keyword);
            ZuStringW* value = given.getValue(*keyword);
            if (!value) {
                continue;
            }
            ZuStringW name;
            // A known keyword is saved under its long form whichever one the application used, so
            // both spellings share one entry and a later call cannot add a second.
            if (row) {
                if (name.assign(row->longKeyword)) {
                    return fail();
                }
            } else if (name.assign(keyword->data, keyword->length) || terminate(name)) {
                return fail();
            }
            if (browseParser->setValueN(name.data, name.length, value->data, value->length, nullptr, 0)) {
                return fail();
            }
        }
        for (std::uint32_t i = 0; i < browseKeywordCount; ++i) {
            const BaseBrowseKeyword& row = browseKeywords[i];
            // Only the required rows of the next level decide whether the step is complete.
            // Optional ones are offered to the application but do not hold it back.
            if (row.level != next || row.optional) {
                continue;
            }
            if (isUserRow(row) || isPasswordRow(row)) {
                ZuMemoryBuffer& store = isUserRow(row) ? userIdStore : passwordStore;
                // The application sent no such credential, so it is looked up without the input.
                // If the store remains empty, the step is incomplete and the keyword is asked for.
                if (!store.data &&
                    lookupCredential(*this, nullptr, isUserRow(row) ? u"UID" : u"PWD",
                                     isUserRow(row) ? u"LOGONID" : u"PASSWORD", nullptr, store, nullptr)) {
                    return fail();
                }
                complete = complete && store.data != nullptr;
                continue;
            }
            if (rowValue(*browseParser, row)) {
                continue;
            }
            char16_t* value = nullptr;
            // A required value missing from the accepted ones is sought as a connect option. One
            // that is found joins browseParser and the application is not asked for it.
            if (getConnectOption(*this, &given, row.shortKeyword, row.longKeyword, nullptr, &value, nullptr, false)) {
                return fail();
            }
            if (value) {
                int failed = browseParser->setValue(row.longKeyword, value);
                zuFree(value);
                if (failed) {
                    return fail();
                }
            } else {
                complete = false;
            }
        }
        if (browsePasswordPrompt && browsePasswordLevel == next && !browsePasswordOptional && !passwordStore.data) {
            complete = false;
        }
        if (browseParser->resetUsage()) {
            return fail();
        }
        if (readOptions(*this, input.data, std::int32_t(input.length), browseParser, false)) {
            return fail();
        }
    }
    // An empty first call asks what can be given, so the keywords are listed even if defaults
    // already complete the first level. When the driver has no browse keywords there is nothing to
    // list and the connect goes ahead.
    bool emptyFirstCall = newSession && input.length == 0 && browseKeywordCount != 0;
    if (complete && !emptyFirstCall) {
        // Raised before the hook so that the driver sees the level being processed, and lowered
        // again on failure so that the same level is tried next time.
        ++browseLevel;
        // Calls out to the driver under the handle lock.
        int failed = (flagsD & WideHooks) ? processBrowseW(*browseParser) : [&] {
            ZuString text;
            ZuValueParser* narrow = baseNarrowParser(*this, *browseParser, text);
            int rc = narrow ? processBrowse(*narrow) : 1;
            delete narrow;
            baseWipeNarrowText(text);
            return rc;
        }();
        ZuErrorList* list = currentErrorList();
        // A hook that returns 0 but leaves an error in the list counts as failed too.
        if (failed || (list && list->hasErrors())) {
            --browseLevel;
            if (list) {
                list->demoteAllToWarnings();
            }
            return fail();
        }
    }
    // More input is needed if levels remain or if this step did not run. With a highest level of
    // 2, finishing level 1 gives SQL_NEED_DATA for level 2. A conflict also ends here with its
    // level unchanged.
    if (browseLevel < highestLevel(*this) || !(complete && !emptyFirstCall)) {
        // What the application still has to give at the next level.
        std::uint32_t level = browseLevel + 1;
        ZuStringW wanted;
        for (std::uint32_t i = 0; i < browseKeywordCount; ++i) {
            const BaseBrowseKeyword& row = browseKeywords[i];
            if (row.level != level) {
                continue;
            }
            // Rows already answered are left out, so the application is asked only for what is
            // still unknown.
            if ((isUserRow(row) && userIdStore.data) || (isPasswordRow(row) && passwordStore.data) ||
                (!isUserRow(row) && !isPasswordRow(row) && rowValue(*browseParser, row))) {
                continue;
            }
            // Each row is written as an optional star, the short name and a colon, then the long
            // name and '='. An optional row DB/Database without a list gives "*DB:Database=?;".
            if ((row.optional && wanted.appendChar(u'*')) ||
                (row.shortKeyword && (wanted.appendText(row.shortKeyword) || wanted.appendChar(u':'))) ||
                wanted.appendText(row.longKeyword) || wanted.appendChar(u'=')) {
                return fail();
            }
            ZuStringW offered;
            if (modifyBrowse(row.longKeyword, &offered)) {
                return fail();
            }
            int failed;
            // A list offered by the driver for this moment takes precedence over the fixed values
            // of the table, and '?' stands for free input.
            if (offered.length) {
                failed = wanted.append(offered.data, offered.length);
            } else if (row.kind == BaseBrowseKeyword::ValueList) {
                failed = wanted.appendChar(u'{') || wanted.appendText(row.values ? row.values : u"") ||
                         wanted.appendChar(u'}');
            } else {
                failed = wanted.appendChar(u'?');
            }
            if (failed || wanted.appendChar(u';')) {
                return fail();
            }
        }
        if (browsePasswordPrompt && browsePasswordLevel == level && !passwordStore.data &&
            ((browsePasswordOptional && wanted.appendChar(u'*')) || wanted.appendText(u"PWD:Password=?;"))) {
            return fail();
        }
        if (terminate(wanted)) {
            return fail();
        }
        output.setWide(wanted.data, wanted.length);
        return call.finish(SQL_NEED_DATA);
    }
    ZuStringWEx result;
    if (buildOutConnectionString(result, *browseParser)) {
        return fail();
    }
    if (handle && activeFailoverMode != 0 && handle->storeConnectionString(result.data, std::int32_t(result.length))) {
        return fail();
    }
    // Setting NoBrowseSession ends this session, so a later browseConnect starts afresh with a new
    // key and an empty parser.
    flagsA |= Connected | NoBrowseSession;
    output.setWide(result.data, result.length);
    return call.finish(SQL_SUCCESS);
}
