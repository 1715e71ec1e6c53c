#include "baseconnect.h"

#include "baseopt.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zutext.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

ZU_IDENT("baseservers.cpp", "1.0", "2027-01-20");

namespace {

namespace Message {
constexpr std::uint16_t ConnectedToAlternate = 6097;
constexpr std::uint16_t NoServerKeywords = 6098;
constexpr std::uint16_t ServerListSyntax = 6099;
constexpr std::uint16_t UnknownServerKeyword = 6100;
constexpr std::uint16_t ServerKeywordTwice = 6101;
constexpr std::uint16_t ServerKeywordMissing = 6102;
constexpr std::uint16_t PromptWithServers = 6103;
constexpr std::uint16_t NoServerAnswered = 6173;
constexpr std::uint16_t FailoverServersLost = 6175;
constexpr std::uint16_t FailoverServerLost = 6191;
} // namespace Message

constexpr char16_t NoAlternateServers[] = u"abcdefghijklmnopqrstuvwxyz";
constexpr std::uint32_t MaxServerKeywords = 16;

// The load-balancing draw is shared by every connection of the process and deliberately not
// locked: two connects may draw the same value.
std::atomic<std::int32_t> balanceState{-1};

std::int32_t drawBalance() {
    std::int32_t state = balanceState.load(std::memory_order_relaxed);
    if (state < 0) {
        std::srand(unsigned(std::time(nullptr)));
        state = std::rand();
    } else if (state <= 1000000000) {
        state += 9901;
    } else {
        state %= 9973;
    }
    balanceState.store(state, std::memory_order_relaxed);
    return state;
}

// The driver's server keywords: long, short and default, '*' marking an optional one.
struct ServerKeywords {
    const char16_t* longKeyword[MaxServerKeywords];
    const char16_t* shortKeyword[MaxServerKeywords];
    const char16_t* defaultValue[MaxServerKeywords];
    bool optional[MaxServerKeywords];
    std::uint32_t count = 0;

    void read(BaseConnection& connection) {
        const char16_t* longs = connection.getAlternateServerHostKey();
        const char16_t* shorts = connection.getAlternateServerHostAlias();
        const char16_t* defaults = connection.getAlternateServerPortKey();
        // The long list decides the count; the parallel lists are walked along with it.
        while (longs && *longs && count < MaxServerKeywords) {
            optional[count] = false;
            if (*longs == u'*') {
                optional[count] = true;
                ++longs;
            }
            longKeyword[count] = longs;
            longs += strLenW(longs) + 1;
            const char16_t* s = shorts && *shorts ? shorts : nullptr;
            if (s && *s == u'*') {
                optional[count] = true;
                ++s;
            }
            shortKeyword[count] = s && *s ? s : nullptr;
            if (shorts && *shorts) {
                shorts += strLenW(shorts) + 1;
            }
            defaultValue[count] = defaults ? defaults : u"";
            if (defaults) {
                defaults += strLenW(defaults) + 1;
            }
            ++count;
        }
    }

    // The index of a keyword given as its long or short form; count when unknown.
    std::uint32_t find(const char16_t* text, std::uint32_t n) const {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (compareNoCaseNW(text, n, longKeyword[i], strLenW(longKeyword[i])) == 0 ||
                (shortKeyword[i] && compareNoCaseNW(text, n, shortKeyword[i], strLenW(shortKeyword[i])) == 0)) {
                return i;
            }
        }
        return count;
    }
};

// One server: a value per keyword of the driver, in the driver's keyword order.
class ServerEntry : public ZuObject {
public:
    ZuStringW values[MaxServerKeywords];
    bool present[MaxServerKeywords] = {};
};

class ServerTable {
public:
    ~ServerTable() {
        while (entries.count) {
            delete entries.detachAt(entries.count - 1);
        }
    }
    ServerEntry* add() {
        auto* entry = new ServerEntry;
        if (!entry) {
            return nullptr;
        }
        if (entries.append(entry)) {
            delete entry;
            return nullptr;
        }
        return entry;
    }
    ServerEntry* at(std::uint32_t i) const { return static_cast<ServerEntry*>(entries.at(i)); }
    std::uint32_t count() const { return entries.count; }

private:
    ZuArray entries;
};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The AlternateServers text: '(' entry {',' entry} ')', an entry being keyword=value pairs
// joined by ':'.
class ServerListReader {
public:
    ServerListReader(const char16_t* text, const ServerKeywords& keywords, ServerTable& table)
        : text(text), at(text), keywords(keywords), table(table) {}

    int read() {
        skipBlanks();
        if (*at != u'(') {
            return syntaxError();
        }
        ++at;
        for (;;) {
            if (readEntry()) {
                return 1;
            }
            skipBlanks();
            if (*at == u',') {
                ++at;
                continue;
            }
            if (*at == u')') {
                ++at;
                skipBlanks();
                return *at ? syntaxError() : 0;
            }
            return syntaxError();
        }
    }

private:
    void skipBlanks() {
        while (isBlank(*at)) {
            ++at;
        }
    }

    int syntaxError() {
        postMessageError(Message::ServerListSyntax)->addParam(at);
        return 1;
    }

    int readEntry() {
        ServerEntry* entry = table.add();
        if (!entry) {
            return 1;
        }
        for (;;) {
            skipBlanks();
            const char16_t* start = at;
            while (*at && !isBlank(*at) && *at != u'=' && *at != u':' && *at != u',' && *at != u')' && *at != u'(') {
                ++at;
            }
            std::uint32_t n = std::uint32_t(at - start);
            if (n == 0) {
                return syntaxError();
            }
            std::uint32_t k = keywords.find(start, n);
            if (k == keywords.count) {
                postMessageError(Message::UnknownServerKeyword)->addParamN(start, n);
                return 1;
            }
            if (entry->present[k]) {
                postMessageError(Message::ServerKeywordTwice)->addParamN(start, n);
                return 1;
            }
            skipBlanks();
            if (*at != u'=') {
                return syntaxError();
            }
            ++at;
            skipBlanks();
            const char16_t* value = at;
            std::uint32_t length = 0;
            if (*at == u'"') {
                value = ++at;
                while (*at && *at != u'"') {
                    ++at;
                }
                if (*at != u'"') {
                    return syntaxError();
                }
                length = std::uint32_t(at - value);
                while (length && isBlank(value[length - 1])) {
                    --length;
                }
                ++at;
            } else {
                while (*at && !isBlank(*at) && *at != u':' && *at != u',' && *at != u')') {
                    ++at;
                }
                length = std::uint32_t(at - value);
            }
            if (entry->values[k].assign(value, length)) {
                return 1;
            }
            entry->present[k] = true;
            skipBlanks();
            if (*at == u':') {
                ++at;
                continue;
            }
            break;
        }
        for (std::uint32_t k = 0; k < keywords.count; ++k) {
            if (entry->present[k]) {
                continue;
            }
            if (!keywords.optional[k]) {
                postMessageError(Message::ServerKeywordMissing)->addParam(keywords.longKeyword[k]);
                return 1;
            }
            if (keywords.defaultValue[k][0]) {
                if (entry->values[k].assign(keywords.defaultValue[k])) {
                    return 1;
                }
                entry->present[k] = true;
            }
        }
        return 0;
    }

    const char16_t* text;
    const char16_t* at;
    const ServerKeywords& keywords;
    ServerTable& table;
};

// A value put into a connection string loses the braces it was written with.
void unbraced(const ZuStringW& value, const char16_t** text, std::uint32_t* length) {
    *text = value.data;
    *length = value.length;
    if (value.length >= 2 && value.data[0] == u'{' && value.data[value.length - 1] == u'}') {
        ++*text;
        *length -= 2;
    }
}

void removeServerKeywords(ZuValueParserW& parser, const ServerKeywords& keywords) {
    for (std::uint32_t k = 0; k < keywords.count; ++k) {
        parser.removeKeyword(keywords.longKeyword[k]);
        if (keywords.shortKeyword[k]) {
            parser.removeKeyword(keywords.shortKeyword[k]);
        }
    }
}

int setServerPairs(ZuValueParserW& parser, const ServerKeywords& keywords, const ServerEntry& entry) {
    removeServerKeywords(parser, keywords);
    for (std::uint32_t k = 0; k < keywords.count; ++k) {
        if (!entry.present[k]) {
            continue;
        }
        const char16_t* value = nullptr;
        std::uint32_t length = 0;
        unbraced(entry.values[k], &value, &length);
        const char16_t* keyword = keywords.longKeyword[k];
        if (parser.setValueN(keyword, std::uint32_t(strLenW(keyword)), value, length, nullptr, 0)) {
            return 1;
        }
    }
    return parser.resetUsage();
}

// keyword=value pairs of a server joined by the separator, the short keyword where the
// driver has one when asked for.
int describeServer(ZuStringW& out, const ServerKeywords& keywords, const ServerEntry& entry, char16_t separator,
                   bool shortKeywords) {
    out.reset();
    bool first = true;
    for (std::uint32_t k = 0; k < keywords.count; ++k) {
        if (!entry.present[k]) {
            continue;
        }
        const char16_t* keyword =
            shortKeywords && keywords.shortKeyword[k] ? keywords.shortKeyword[k] : keywords.longKeyword[k];
        if ((!first && out.appendChar(separator)) || out.appendText(keyword) || out.appendChar(u'=') ||
            out.append(entry.values[k].data, entry.values[k].length)) {
            return 1;
        }
        first = false;
    }
    return out.appendChar(0) ? 1 : (out.length--, 0);
}

bool holdsUnreachableServer(ZuErrorList* list) {
    if (!list) {
        return false;
    }
    for (std::uint32_t i = 0; i < list->count; ++i) {
        std::uint16_t index = list->at(i)->sqlStateIndex;
        if (index == zuIndex(ZuSqlStateIndex::S08001) || index == zuIndex(ZuSqlStateIndex::S08S01) ||
            index == zuIndex(ZuSqlStateIndex::SHYT00)) {
            return true;
        }
    }
    return false;
}

void clearCurrentList() {
    if (ZuErrorList* list = currentErrorList()) {
        list->clear();
    }
}

void sleepSeconds(std::uint32_t seconds) {
    if (!seconds) {
        return;
    }
    std::uint32_t ms = seconds >= 66 ? 65535u : seconds * 1000u;
    usleep(useconds_t(ms) * 1000u);
}

} // namespace

int BaseConnection::parseAlternateServers(char16_t** servers, std::uint32_t* retryCount, std::uint32_t* retryDelay,
                                          std::uint32_t* loadBalancing, ZuValueParserW* options) {
    *servers = nullptr;
    *retryCount = 0;
    *retryDelay = 3;
    *loadBalancing = 0;
    char16_t* value = nullptr;
    if (getConnectOption(*this, options, u"ASRV", u"ALTERNATESERVERS", NoAlternateServers, &value, nullptr, false)) {
        zuFree(value);
        return 1;
    }
    if (value && value[0] && compareStrNW(value, strLenW(value) + 1, NoAlternateServers, 27) != 0) {
        *servers = value;
    } else {
        zuFree(value);
    }
    struct NumberOption {
        const char16_t* shortKeyword;
        const char16_t* longKeyword;
        const char16_t* defaultValue;
        std::uint32_t* out;
        std::uint32_t fallback;
    } numbers[] = {{u"CRC", u"CONNECTIONRETRYCOUNT", u"0", retryCount, 0},
                   {u"CRD", u"CONNECTIONRETRYDELAY", u"3", retryDelay, 3}};
    for (const NumberOption& option : numbers) {
        value = nullptr;
        if (getConnectOption(*this, options, option.shortKeyword, option.longKeyword, option.defaultValue, &value,
                             nullptr, false)) {
            zuFree(*servers);
            *servers = nullptr;
            return 1;
        }
        if (!value || parseUInt32W(value, option.out)) {
            if (value) {
                discardCurrentError();
            }
            *option.out = option.fallback;
        }
        zuFree(value);
    }
    value = nullptr;
    if (getConnectOption(*this, options, u"LB", u"LOADBALANCING", u"0", &value, nullptr, false)) {
        zuFree(*servers);
        *servers = nullptr;
        return 1;
    }
    *loadBalancing = value && value[0] && value[0] != u'0' ? 1 : 0;
    zuFree(value);
    return 0;
}

int BaseConnection::connectToServers(const char16_t* servers, std::uint32_t retryCount, std::uint32_t retryDelay,
                                     std::uint32_t loadBalancing, const char16_t* text, std::int32_t length,
                                     ZuHwnd window, std::uint16_t completion, ZuValueParserW* options,
                                     ZuValueParser** narrowOptions, ZuString* narrowText) {
    ServerKeywords keywords;
    keywords.read(*this);
    bool alternates = servers != nullptr;
    if (alternates && keywords.count == 0) {
        postMessageError(Message::NoServerKeywords);
        return 1;
    }
    if (completion != SQL_DRIVER_NOPROMPT && (alternates || retryCount)) {
        postMessageError(Message::PromptWithServers);
        return 1;
    }
    std::uint32_t textLength =
        text ? (length == ZuMemoryBuffer::NullTerminated ? std::uint32_t(strLenW(text)) : std::uint32_t(length)) : 0;
    bool wide = (flagsD & WideHooks) != 0;
    bool failingOver = handle && handle->failoverRunning;

    ServerTable table;
    if (alternates) {
        ServerEntry* primary = table.add();
        if (!primary) {
            return 1;
        }
        for (std::uint32_t k = 0; k < keywords.count; ++k) {
            char16_t* value = nullptr;
            const char16_t* fallback = keywords.defaultValue[k][0] ? keywords.defaultValue[k] : nullptr;
            if (getConnectOption(*this, options, keywords.shortKeyword[k], keywords.longKeyword[k], fallback, &value,
                                 nullptr, false)) {
                zuFree(value);
                return 1;
            }
            if (value) {
                int failed = primary->values[k].assign(value);
                zuFree(value);
                if (failed) {
                    return 1;
                }
                primary->present[k] = true;
            }
        }
        ServerListReader reader(servers, keywords, table);
        if (reader.read()) {
            return 1;
        }
    }
    std::uint32_t serverCount = alternates ? table.count() : 1;
    std::int32_t latestDraw = loadBalancing ? drawBalance() : 0;

    std::uint32_t used = 0;
    std::uint32_t usedRound = 0;
    bool connected = false;
    bool clearBeforeAttempt = false;
    for (std::uint32_t round = 0; !connected; ++round) {
        for (std::uint32_t attempt = 0; attempt < serverCount; ++attempt) {
            std::uint32_t server = failingOver     ? handle->nextServer % serverCount
                                   : loadBalancing ? std::uint32_t(latestDraw) % serverCount
                                                   : attempt;
            if (alternates && handle) {
                handle->nextServer = (server + 1) % serverCount;
            }
            // The records of a refused server go only once another one is tried, so that a
            // loop that gives up without a message of its own still reports why.
            if (clearBeforeAttempt) {
                clearCurrentList();
                clearBeforeAttempt = false;
            }
            bool veryFirst = round == 0 && attempt == 0 && !loadBalancing && !failingOver;
            if (alternates && !veryFirst) {
                ZuMemoryBuffer password, userId;
                ZuStringW name;
                if (password.copyProtected(passwordStore) || userId.copyProtected(userIdStore) ||
                    name.assign(dataSourceName.data, dataSourceName.length)) {
                    return 1;
                }
                std::uint32_t fromProfile = flagsA & (UserIdFromProfile | PasswordFromProfile);
                int closed = disconnectDriver();
                if (passwordStore.copyProtected(password) || userIdStore.copyProtected(userId) ||
                    dataSourceName.assign(name.data, name.length)) {
                    return 1;
                }
                flagsA |= fromProfile;
                zuFree(dataSourceNameA);
                dataSourceNameA = nullptr;
                if (closed) {
                    return 1;
                }
                ZuValueParserW* fresh = baseParseConnectionString(*this, text, textLength);
                if (!fresh) {
                    return 1;
                }
                int failed = readConnectOptions(*this, text, std::int32_t(textLength), fresh, false) ||
                             setServerPairs(*fresh, keywords, *table.at(server));
                if (!failed) {
                    if (wide) {
                        failed = readDriverOptionsW(fresh);
                    } else if (narrowOptions && narrowText) {
                        delete *narrowOptions;
                        *narrowOptions = nullptr;
                        baseWipeNarrowText(*narrowText);
                        *narrowOptions = baseNarrowParser(*this, *fresh, *narrowText);
                        failed = *narrowOptions ? readDriverOptions(*narrowOptions) : 1;
                    } else {
                        ZuString freshText;
                        ZuValueParser* narrow = baseNarrowParser(*this, *fresh, freshText);
                        failed = narrow ? readDriverOptions(narrow) : 1;
                        delete narrow;
                        baseWipeNarrowText(freshText);
                    }
                }
                delete fresh;
                if (failed) {
                    return 1;
                }
            }
            int failed;
            if (!options) {
                failed = replayBufferedEvents() || openWithCatalogTables(0) || afterConnectSetup();
            } else if (wide) {
                // Calls out to the driver (and its prompt) under the handle lock.
                failed = connectWithPromptW(window, completion, options);
            } else {
                failed = connectWithPrompt(window, completion, narrowOptions ? *narrowOptions : nullptr);
            }
            if (!failed) {
                connected = true;
                used = server;
                usedRound = round;
                break;
            }
            if (!holdsUnreachableServer(currentErrorList())) {
                return 1;
            }
            if (loadBalancing) {
                latestDraw = drawBalance();
            }
            clearBeforeAttempt = true;
        }
        if (connected) {
            break;
        }
        if (round + 1 > retryCount) {
            if (failingOver) {
                clearCurrentList();
                if (alternates) {
                    postErrorMessage(ZuSqlStateIndex::S08S01, Message::FailoverServersLost)
                        ->addParam(servers)
                        ->setSqlState(ZuSqlStateIndex::S08S01);
                } else {
                    postErrorMessage(ZuSqlStateIndex::S08S01, Message::FailoverServerLost)
                        ->setSqlState(ZuSqlStateIndex::S08S01);
                }
            } else if (alternates) {
                clearCurrentList();
                postErrorMessage(ZuSqlStateIndex::S08001, Message::NoServerAnswered)
                    ->addParam(servers)
                    ->setSqlState(ZuSqlStateIndex::S08001);
            }
            return 1;
        }
        sleepSeconds(retryDelay);
    }

    if (activeFailoverMode != 0) {
        if (!recordEvent(BaseBufferedEvent::Connected, 0, nullptr, 0, false, this)) {
            return 1;
        }
        if (alternates && handle) {
            handle->nextServer = (handle->nextServer + 1) % serverCount;
        }
    }
    ZuStringW description;
    zuFree(serverNameA);
    serverNameA = nullptr;
    alternateServerText.reset();
    if (alternates) {
        const ServerEntry& entry = *table.at(used);
        if (alternateServerText.assign(servers) || describeServer(description, keywords, entry, u':', false)) {
            return 1;
        }
        serverNameA = copyStringW(description.data);
        if (!serverNameA) {
            return 1;
        }
        if (used != 0 || usedRound != 0) {
            postWarningMessage(ZuSqlStateIndex::S01000, Message::ConnectedToAlternate)->addParam(description.data);
            if (ZuErrorList* list = currentErrorList(); list && list->count > 1) {
                list->moveLastTo(0);
            }
        }
        if (serverNameBehavior == 1 && describeServer(serverName, keywords, entry, u';', true)) {
            return 1;
        }
        if (options && setServerPairs(*options, keywords, entry)) {
            // The connection stands; only the output string may name the primary server.
            if (ZuError* record = currentError()) {
                record->demoteToWarning();
            }
        }
    } else if (serverNameBehavior == 1) {
        ServerEntry primary;
        for (std::uint32_t k = 0; k < keywords.count; ++k) {
            char16_t* value = nullptr;
            if (getConnectOption(*this, options, keywords.shortKeyword[k], keywords.longKeyword[k], nullptr, &value,
                                 nullptr, false)) {
                return 1;
            }
            if (value) {
                int failed = primary.values[k].assign(value);
                zuFree(value);
                if (failed) {
                    return 1;
                }
                primary.present[k] = true;
            }
        }
        if (describeServer(serverName, keywords, primary, u';', true)) {
            return 1;
        }
    }
    // A spare for failover is made by the failover code once it exists; until then no spare
    // is ready.
    if (activeFailoverMode != 0 && handle) {
        handle->spareReady = 0;
    }
    return 0;
}
