/*
 * Answers ODBC information requests on a connection, from an application or from the framework
 * itself. An answer travels as one integer that holds either a number or a text pointer, with a
 * kind that tells which and an allocated flag that tells whether the receiver must free it. Raw
 * answers come from a chain of sorted tables, driver tables ahead of the framework's static one,
 * or from a call to the driver. The lookup then turns lists and messages into text and applies
 * connection state. SQLGetInfo adds adjustments meant for the application and writes the caller's
 * buffer; before a connection exists, the static table alone is consulted.
 */
#include "baseconn.h"

#include "baseenc.h"
#include "basestr.h"
#include "zuerror.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <iterator>

ZU_IDENT("baseinfo.cpp", "1.0", "2027-01-18");

namespace {

// SQL_DRIVER_VER of the framework, for a driver that answers nothing of its own.
constexpr const char16_t* BaseFrameworkVersion = u"01.00.0001";

// Packs a text pointer into the slot that numbers share. Nothing in the integer marks it as a
// pointer, so BaseInfoText has to travel with it as the kind; textOf and freeAnswer cast it back.
std::uintptr_t text(const char16_t* value) { return reinterpret_cast<std::uintptr_t>(value); }

// Each BASE_INFO row of the included list becomes one entry. The rows must stand in ascending
// infoType order, because searchTable bisects them and can miss a row that is out of place.
const BaseInfoEntry staticEntries[] = {
#define BASE_INFO(type, value, kind) {type, value, kind},
#include "baseinfo.inc"
#undef BASE_INFO
};

// Binary search over the half-open range [low, high), so an empty table yields null at once. With
// five entries it probes index 2 first, then 4 for a larger type, then 3 if that was too large.
// The table pointer must not be null.
const BaseInfoEntry* searchTable(const BaseInfoTable* table, std::uint16_t infoType) {
    std::uint32_t low = 0;
    std::uint32_t high = table->count;
    while (low < high) {
        std::uint32_t middle = (low + high) / 2;
        std::uint16_t type = table->entries[middle].infoType;
        if (type == infoType) {
            return &table->entries[middle];
        }
        if (type < infoType) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

// A new zuMalloc'd copy of n units and a NUL; null after the out-of-memory handler.
char16_t* copyUnits(const char16_t* source, std::size_t n) {
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        return nullptr;
    }
    // With n of 0 the source is not touched and may be null, which is how an unset data source or
    // database name becomes an empty text.
    if (n) {
        copyBytes(copy, source, n * sizeof(char16_t));
    }
    copy[n] = 0;
    return copy;
}

// A null value reads as the empty text, so callers can look at the first unit without a check of
// their own.
const char16_t* textOf(std::uintptr_t value) {
    const auto* t = reinterpret_cast<const char16_t*>(value);
    return t ? t : u"";
}

// The flag matters because many text answers are literals or table entries, which must not reach
// zuFree.
void freeAnswer(std::uintptr_t value, int allocated) {
    if (allocated) {
        zuFree(reinterpret_cast<void*>(value));
    }
}

// The types whose texts an ANSI application gets in its own encoding.
bool answeredInAnsi(std::uint16_t infoType) {
    // The number tested is the one the application asked for. 1011 qualifies, while 1010 and 10003
    // do not and go out through BaseOutString even for an ANSI application.
    return infoType >= 1011 && infoType != 10000 && infoType != 10002 && infoType != 10003 && infoType != 10004;
}

// BaseInfoSmallInt writes two bytes and any other kind four, so the kind decides how much of the
// caller's buffer is touched; 0x10002 as a small integer arrives as 2. The bytes are copied, not
// stored through a cast pointer, so the buffer needs no alignment. A null buffer still gets its
// length reported.
void writeNumber(void* buffer, std::int16_t* outLength, std::uintptr_t value, std::uint32_t kind) {
    if (kind == BaseInfoSmallInt) {
        std::uint16_t n = std::uint16_t(value);
        if (buffer) {
            copyBytes(buffer, &n, sizeof n);
        }
        if (outLength) {
            *outLength = sizeof n;
        }
        return;
    }
    std::uint32_t n = std::uint32_t(value);
    if (buffer) {
        copyBytes(buffer, &n, sizeof n);
    }
    if (outLength) {
        *outLength = sizeof n;
    }
}

} // namespace

// The count is narrowed to 16 bits, which limits the list to 65535 rows. The null link makes this
// table the end of a chain.
const BaseInfoTable baseStaticInfoTable{std::uint16_t(std::size(staticEntries)), nullptr, staticEntries};

// The first hit wins, so a table early in the chain overrides later ones, and the static table
// serves as the last resort even for a null chain. On a miss the kind becomes BaseInfoUnknown and
// *value keeps whatever the caller had in it.
void findInfoEntry(const BaseInfoTable* table, std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind) {
    bool staticSearched = false;
    for (const BaseInfoTable* t = table; t; t = t->next) {
        // A driver may have linked the static table into its own chain; remembering that saves a
        // second search of it.
        staticSearched = staticSearched || t == &baseStaticInfoTable;
        if (const BaseInfoEntry* entry = searchTable(t, infoType)) {
            *value = entry->value;
            *kind = entry->kind;
            return;
        }
    }
    if (!staticSearched) {
        if (const BaseInfoEntry* entry = searchTable(&baseStaticInfoTable, infoType)) {
            *value = entry->value;
            *kind = entry->kind;
            return;
        }
    }
    *kind = BaseInfoUnknown;
}

// ---------------------------------------------------------------- the lookup

int BaseConnection::lookupInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind, int* allocated) {
    *allocated = 0;
    // The number another type answers; texts are not asked for here.
    auto numberOf = [this](std::uint16_t type, std::uintptr_t* out) {
        // Asks lookupInfo again, so the number includes the connection's corrections. The
        // recursion ends because the length types asked for here have no case in the first switch
        // that asks further.
        std::uint32_t k = 0;
        int a = 0;
        if (lookupInfo(type, out, &k, &a)) {
            return 1;
        }
        // Callers only test for zero, so a text answer is released and counted as 1, meaning the
        // feature exists.
        if (a || k == BaseInfoText) {
            freeAnswer(*out, a);
            *out = 1;
        }
        return 0;
    };
    // The first unit of the text another type answers; 0 for an empty text.
    auto firstUnitOf = [this](std::uint16_t type, char16_t* out) {
        std::uintptr_t v = 0;
        std::uint32_t k = 0;
        int a = 0;
        if (lookupInfo(type, &v, &k, &a)) {
            return 1;
        }
        *out = k == BaseInfoText ? textOf(v)[0] : 0;
        // The unit has been read out by now; the text may be a heap copy and must not be used
        // after this.
        freeAnswer(v, a);
        return 0;
    };
    auto answer = [&](std::uintptr_t v, std::uint32_t k) {
        *value = v;
        *kind = k;
        return 0;
    };
    // Hands out a heap copy and marks it as the receiver's to free. If memory runs out, *allocated
    // stays 0, so a failed lookup leaves nothing to release.
    auto answerCopy = [&](const char16_t* source, std::size_t n) {
        char16_t* copy = copyUnits(source, n);
        if (!copy) {
            return 1;
        }
        *allocated = 1;
        return answer(text(copy), BaseInfoText);
    };
    std::uintptr_t n = 0;

    // Cases that connection state or another answer settles return from here; a break means the
    // tables or the driver decide below.
    switch (infoType) {
    case 1028:
        return answer(std::uintptr_t(threadingModel), BaseInfoSmallInt);
    case SQL_DATA_SOURCE_NAME:
        return answerCopy(dataSourceName.data, dataSourceName.data ? dataSourceName.length : 0);
    case SQL_SERVER_NAME:
        if (serverNameBehavior == 1 && serverNameA) {
            char16_t* copy = copyString(serverNameA);
            if (!copy) {
                return 1;
            }
            *allocated = 1;
            return answer(text(copy), BaseInfoText);
        }
        break;
    case SQL_DATABASE_NAME:
        if (driverFlags & CatalogIsDatabase) {
            if (numberOf(SQL_MAX_CATALOG_NAME_LEN, &n)) {
                return 1;
            }
            // A maximum name length of 0 means that the connection has no such names. The
            // dependent types then get an empty or zero answer of their proper kind, whatever the
            // tables say about them.
            if (n == 0) {
                return answer(text(u""), BaseInfoText);
            }
        }
        break;
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_PROCEDURE_TERM:
        if (numberOf(SQL_MAX_PROCEDURE_NAME_LEN, &n)) {
            return 1;
        }
        if (n == 0) {
            return answer(text(infoType == SQL_PROCEDURE_TERM ? u"" : u"N"), BaseInfoText);
        }
        break;
    case SQL_SCHEMA_TERM:
    case SQL_SCHEMA_USAGE:
        if (numberOf(SQL_MAX_SCHEMA_NAME_LEN, &n)) {
            return 1;
        }
        if (n == 0) {
            return infoType == SQL_SCHEMA_TERM ? answer(text(u""), BaseInfoText) : answer(0, BaseInfoMask);
        }
        break;
    case SQL_CATALOG_NAME_SEPARATOR:
    case SQL_CATALOG_TERM:
    case SQL_CATALOG_USAGE:
    case SQL_CATALOG_LOCATION:
        if (numberOf(SQL_MAX_CATALOG_NAME_LEN, &n)) {
            return 1;
        }
        if (n == 0) {
            switch (infoType) {
            case SQL_CATALOG_USAGE:
                return answer(0, BaseInfoMask);
            case SQL_CATALOG_LOCATION:
                return answer(0, BaseInfoSmallInt);
            default:
                return answer(text(u""), BaseInfoText);
            }
        }
        break;
    case SQL_CATALOG_NAME:
        if (numberOf(SQL_MAX_CATALOG_NAME_LEN, &n)) {
            return 1;
        }
        return answer(text(n ? u"Y" : u"N"), BaseInfoText);
    case SQL_QUOTED_IDENTIFIER_CASE: {
        char16_t first = 0;
        if (firstUnitOf(SQL_IDENTIFIER_QUOTE_CHAR, &first)) {
            return 1;
        }
        // In ODBC a blank as the quote character means that quoted identifiers are not supported,
        // so their case has no meaning.
        if (first == u' ') {
            return answer(0, BaseInfoSmallInt);
        }
        break;
    }
    case SQL_OJ_CAPABILITIES: {
        char16_t first = 0;
        if (firstUnitOf(SQL_OUTER_JOINS, &first)) {
            return 1;
        }
        if (first == u'N') {
            return answer(0, BaseInfoMask);
        }
        break;
    }
    case SQL_LOCK_TYPES: {
        std::uint32_t mask = 0;
        // The mask is a union over the three scrollable cursor types: one of them having a bit is
        // enough for the lock type to be reported.
        for (std::uint32_t word : {keysetCursorCapabilities, dynamicCursorCapabilities, staticCursorCapabilities}) {
            if (word & ((1u << 5) | (1u << 21))) {
                mask |= SQL_LCK_NO_CHANGE;
            }
            if (word & (1u << 7)) {
                mask |= SQL_LCK_EXCLUSIVE;
            }
            if (word & (1u << 8)) {
                mask |= SQL_LCK_UNLOCK;
            }
        }
        return answer(mask, BaseInfoMask);
    }
    case SQL_POS_OPERATIONS: {
        std::uint32_t mask = 0;
        for (std::uint32_t word : {keysetCursorCapabilities, dynamicCursorCapabilities, staticCursorCapabilities}) {
            // Each operation has a bit for the driver and one 16 places higher for the framework's
            // emulation, and either one counts. A word of 0x20000 has bit 17 set, which gives
            // SQL_POS_DELETE although the driver's own bit 1 is clear.
            const struct {
                std::uint32_t driverBit, emulatedBit, answer;
            } operations[] = {{1, 17, SQL_POS_DELETE},
                              {3, 19, SQL_POS_POSITION},
                              {0, 16, SQL_POS_UPDATE},
                              {4, 20, SQL_POS_ADD},
                              {2, 18, SQL_POS_REFRESH}};
            for (const auto& operation : operations) {
                if (word & ((1u << operation.driverBit) | (1u << operation.emulatedBit))) {
                    mask |= operation.answer;
                }
            }
        }
        // Forward-only cursors contribute adding alone; their other operation bits are not looked
        // at.
        if (forwardOnlyCursorCapabilities & ((1u << 4) | (1u << 20))) {
            mask |= SQL_POS_ADD;
        }
        return answer(mask, BaseInfoMask);
    }
    default:
        break;
    }

    const auto* chain = static_cast<const BaseInfoTable*>(driverTable);
    // The order of these tests matters: with InfoFromDriver set, neither the tables nor the two
    // special types below are consulted, and getDriverInfo has to supply both value and kind.
    if (flagsA & InfoFromDriver) {
        *kind = BaseInfoAskDriver;
    } else if (infoType == SQL_MAX_CATALOG_NAME_LEN && (flagsA & UseLongQualifiers)) {
        *value = 254;
        *kind = BaseInfoSmallInt;
    } else if (infoType == SQL_SCROLL_CONCURRENCY) {
        // Only the driver's own first table may say; the framework's default depends on
        // the connection.
        const BaseInfoEntry* entry = chain ? searchTable(chain, infoType) : nullptr;
        if (entry) {
            *value = entry->value;
            *kind = entry->kind;
        } else {
            *value = (flagsA & (SimulateCursorA | SimulateCursorB)) ? 3 : 9;
            *kind = BaseInfoMask;
        }
    } else {
        findInfoEntry(chain, infoType, value, kind);
    }

    // Turns the indirect kinds into plain ones. It runs once, so an indirect kind returned by the
    // driver itself stays unresolved and getInfo ends in an error for it.
    switch (*kind) {
    case BaseInfoTextList: {
        // The value points to a null-terminated array of C strings. The first pass measures, the
        // second copies: "AB," and "C" give a total of 4 and a buffer of 5 units. A null array
        // gives an empty text.
        const auto* const* parts = reinterpret_cast<const char* const*>(*value);
        std::size_t total = 0;
        for (std::size_t i = 0; parts && parts[i]; ++i) {
            total += std::strlen(parts[i]);
        }
        auto* joined = static_cast<char16_t*>(zuMalloc((total + 1) * sizeof(char16_t)));
        if (!joined) {
            return 1;
        }
        std::size_t at = 0;
        for (std::size_t i = 0; parts && parts[i]; ++i) {
            for (const char* c = parts[i]; *c; ++c) {
                // Going through unsigned char keeps bytes above 0x7F from being sign-extended:
                // 0xE9 becomes U+00E9, not U+FFE9.
                joined[at++] = char16_t(static_cast<unsigned char>(*c));
            }
        }
        joined[at] = 0;
        *value = text(joined);
        *kind = BaseInfoText;
        *allocated = 1;
        break;
    }
    case BaseInfoAskDriver:
        // Calls out to the driver under the handle lock.
        if (getDriverInfo(infoType, value, kind)) {
            return 1;
        }
        if (*kind == BaseInfoText) {
            *allocated = 1;
        }
        break;
    case BaseInfoMessage: {
        char16_t message[ZuMessageBufferUnits] = {};
        // For this kind the value is a message number, of which the low 16 bits count. The last
        // unit is then forced to NUL so that strLenW stops within the buffer.
        getDriverMessage(std::uint16_t(*value), message);
        message[ZuMessageBufferUnits - 1] = 0;
        if (answerCopy(message, strLenW(message))) {
            return 1;
        }
        break;
    }
    default:
        break;
    }

    // Reached when neither a table nor the driver knew the type. A few types have a substitute;
    // the rest fail with HYC00, the ODBC state for an optional feature not implemented.
    if (*kind == BaseInfoUnknown) {
        switch (infoType) {
        case SQL_DATABASE_NAME:
            return answerCopy(databaseName.data, databaseName.data ? databaseName.length : 0);
        case SQL_USER_NAME:
            // No user name anywhere is an empty one, not a failure.
            return answer(text(u""), BaseInfoText);
        case SQL_MAX_USER_NAME_LEN:
            // Without a limit of its own, a user name is taken to be as long as a schema name may
            // be. If that is unknown too, the inner call posts the error.
            return lookupInfo(SQL_MAX_SCHEMA_NAME_LEN, value, kind, allocated);
        default:
            postSqlStateError(ZuSqlStateIndex::SHYC00);
            return 1;
        }
    }

    // Connection state has the last word over what the tables or the driver said. These
    // corrections are also seen by the nested lookups above.
    switch (infoType) {
    case SQL_MAX_CATALOG_NAME_LEN:
        // This zero is what numberOf receives, so with NoCatalogNames set SQL_CATALOG_NAME becomes
        // "N" and SQL_CATALOG_TERM an empty text.
        if (driverFlags & NoCatalogNames) {
            *value = 0;
            *kind = BaseInfoSmallInt;
        }
        break;
    case SQL_MAX_DRIVER_CONNECTIONS:
        if ((driverFlags & AtLeastOneConnection) && std::uint16_t(*value) == 0) {
            *value = 1;
        }
        // Comes after the minimum of 1 so that, for a connection with a pool number, the pool's
        // size replaces either value.
        if (poolNumber >= 0) {
            *value = maxPoolSize;
        }
        break;
    case SQL_SCROLL_OPTIONS:
        if (scrollFlags & ScrollsStatic) {
            *value |= SQL_SO_STATIC;
        }
        break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        // While enlisted in a distributed transaction both behaviours are reported as
        // SQL_CB_DELETE, regardless of the table. getInfo may still soften that to SQL_CB_CLOSE
        // for the application.
        if (distributedState != NotEnlisted) {
            *value = SQL_CB_DELETE;
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- SQLGetInfoW

std::int16_t BaseConnection::getInfo(std::uint16_t infoType, void* value, std::int16_t bufferLength,
                                     std::int16_t* outLength) {
    // From here on each return of getInfo has to pass its code through call.finish, early failures
    // included.
    BaseConnectionCall call(*this, ApiGetInfo);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // infoType may be replaced below, yet the encoding depends on the number the application used.
    // A request for 1011 is looked up as SQL_KEYWORDS, which is 89 and would not count as answered
    // in ANSI.
    const std::uint16_t asked = infoType;
    BaseOutString out(value, SQLSMALLINT(bufferLength), outLength);
    auto answerText = [&](const char16_t* answer) -> std::int16_t {
        if ((flagsA & AnsiApplication) && answeredInAnsi(asked)) {
            std::size_t length = 0;
            bool truncated = false;
            // A negative length cast straight to size_t would turn into a huge capacity, so a null
            // buffer or a length below 1 counts as no room at all.
            std::size_t capacity = value && bufferLength > 0 ? std::size_t(bufferLength) : 0;
            if (convertEncodingResumable(1014, answer, strLenW(answer) * sizeof(char16_t), std::int32_t(codePage),
                                         value, capacity, true, &length, &truncated, converterPool)) {
                return SQL_ERROR;
            }
            if (outLength) {
                *outLength = std::int16_t(length);
            }
            // A null buffer is a request for the length alone, so it earns no truncation warning.
            if (truncated && value) {
                postSqlStateWarning(ZuSqlStateIndex::S01004);
            }
            return SQL_SUCCESS;
        }
        out.setDataNts(answer);
        return SQL_SUCCESS;
    };

    if (infoType == SQL_DRIVER_NAME) {
        const char* name = nullptr;
        // Calls out to the driver under the handle lock.
        if (getDriverModuleName(&name)) {
            return call.finish(SQL_ERROR);
        }
        char16_t* wide = copyString(name ? name : "");
        if (!wide) {
            return call.finish(SQL_ERROR);
        }
        std::int16_t rc = answerText(wide);
        zuFree(wide);
        return call.finish(rc);
    }
    // Overrides the application's answer only. lookupInfo does not see this flag, so the
    // SQL_QUOTED_IDENTIFIER_CASE check still goes by the character the tables or the driver give.
    if (infoType == SQL_IDENTIFIER_QUOTE_CHAR && (driverFlags2 & BackQuoteIdentifiers)) {
        return call.finish(answerText(u"`"));
    }
    if (infoType == 1011) {
        infoType = SQL_KEYWORDS;
    } else if (infoType == 65002) {
        infoType = SQL_FILE_USAGE;
    }

    // The user name is handled apart from lookupInfo because its plain text must be wiped after
    // use. The driver is asked only if the table entry found has the kind BaseInfoAskDriver; any
    // other entry, or none, leads to the stored user id.
    if (infoType == SQL_USER_NAME) {
        std::uintptr_t v = 0;
        std::uint32_t k = BaseInfoUnknown;
        findInfoEntry(static_cast<const BaseInfoTable*>(driverTable), SQL_USER_NAME, &v, &k);
        if (k == BaseInfoAskDriver) {
            // Calls out to the driver under the handle lock.
            if (getDriverInfo(SQL_USER_NAME, &v, &k)) {
                return call.finish(SQL_ERROR);
            }
            // A number in v would be taken for a pointer by the cast below, so any kind but text
            // ends here.
            if (k != BaseInfoText) {
                postSqlStateError(ZuSqlStateIndex::SHY000);
                return call.finish(SQL_ERROR);
            }
            auto* name = reinterpret_cast<char16_t*>(v);
            std::int16_t rc = answerText(name ? name : u"");
            if (name) {
                // The wipe must precede the free and needs the length while the text is still
                // intact. explicit_bzero is used since a plain memset before a free may be
                // optimized away.
                explicit_bzero(name, strLenW(name) * sizeof(char16_t));
                zuFree(name);
            }
            return call.finish(rc);
        }
        if (!userIdStore.data || userIdStore.length == 0) {
            return call.finish(answerText(u""));
        }
        ZuMemoryBuffer plain;
        unsigned char key[ZuMemoryBuffer::KeyBytes];
        foldConnectionKey(key);
        int failed = plain.unprotectFrom(userIdStore, key);
        // The key is wiped before the result is tested, so the failure path does not leave it on
        // the stack either.
        explicit_bzero(key, sizeof key);
        if (failed) {
            return call.finish(SQL_ERROR);
        }
        return call.finish(answerText(plain.data ? plain.data : u""));
    }

    // Once the lookup succeeds, this function may own the answer. No path may return between here
    // and freeAnswer at the end, or a heap text would leak.
    std::uintptr_t answer = 0;
    std::uint32_t kind = BaseInfoUnknown;
    int allocated = 0;
    if (lookupInfo(infoType, &answer, &kind, &allocated)) {
        return call.finish(SQL_ERROR);
    }
    const std::uint32_t cursorWords[] = {dynamicCursorCapabilities, keysetCursorCapabilities, staticCursorCapabilities};
    auto anyWordHas = [&](std::uint32_t bit) {
        return ((cursorWords[0] | cursorWords[1] | cursorWords[2]) & bit) != 0;
    };
    // Cursor attributes the framework emulates: the capability word's bit and the answer's.
    auto emulated = [](std::uint32_t word) {
        // Collects the answer bit of each pair whose word bit is set: a word of 0x110000 has bits
        // 16 and 20, which gives 0x400 | 0x10000 = 0x10400.
        const std::uint32_t pairs[][2] = {{16, 0x400},   {17, 0x800}, {18, 0x1000}, {19, 0x200},
                                          {20, 0x10000}, {21, 0x40},  {22, 0x8}};
        std::uint32_t mask = 0;
        for (const auto& pair : pairs) {
            if (word & (1u << pair[0])) {
                mask |= pair[1];
            }
        }
        return mask;
    };
    // Adjustments for the application alone; nested lookups and other callers of lookupInfo do not
    // see them. The switch uses the replaced type number, not the one asked for.
    switch (infoType) {
    case SQL_MAX_DRIVER_CONNECTIONS:
        // Undoes the minimum set in lookupInfo. With AtLeastOneConnection and no pool, a table
        // value of 0 becomes 1 there and 0 again here, which ODBC reads as no limit or unknown.
        if (std::uint16_t(answer) == 1 && (driverFlags & (SingleDriverConnection | AtLeastOneConnection))) {
            answer = 0;
        }
        break;
    case SQL_MAX_CONCURRENT_ACTIVITIES:
        if (driverFlags2 & NoActivityLimit) {
            answer = 0;
        }
        break;
    case SQL_FETCH_DIRECTION:
        if (anyWordHas(1u << 22)) {
            answer |= SQL_FD_FETCH_BOOKMARK;
        }
        if (scrollFlags & ScrollsStatic) {
            answer |= 62;
        }
        break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        // Needs the value after lookupInfo's correction, so the SQL_CB_DELETE forced by a
        // distributed transaction is turned into SQL_CB_CLOSE as well.
        if (answer == SQL_CB_DELETE && (driverFlags & EndClosesCursors)) {
            answer = SQL_CB_CLOSE;
        }
        break;
    case SQL_MULT_RESULT_SETS:
        if ((driverFlags2 & SingleResultSets) && kind == BaseInfoText && textOf(answer)[0] == u'Y') {
            // The old text is released and the flag cleared before the literal takes its place;
            // otherwise the final freeAnswer would pass a literal to zuFree.
            freeAnswer(answer, allocated);
            allocated = 0;
            answer = text(u"N");
        }
        break;
    case SQL_SCROLL_OPTIONS:
        if (scrollFlags & ScrollsStatic) {
            answer |= SQL_SO_STATIC;
        }
        break;
    case SQL_BOOKMARK_PERSISTENCE:
        if (anyWordHas(1u << 22)) {
            answer |= 0x50;
        }
        break;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
        answer |= emulated(dynamicCursorCapabilities);
        break;
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        answer |= emulated(keysetCursorCapabilities);
        break;
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        answer |= emulated(staticCursorCapabilities);
        if (staticCursorCapabilities & (1u << 23)) {
            // The mask lets only three bits of the stored word through, while the low three are
            // set regardless: 0x2001 contributes 0x2000 | 7 = 0x2007.
            answer |= (staticPositioned[0] & 0xE000) | 7;
        }
        break;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        // The same pairing of bit 20 with 0x10000 as in emulated, but no other emulated attribute
        // is reported for forward-only cursors.
        if (forwardOnlyCursorCapabilities & (1u << 20)) {
            answer |= 0x10000;
        }
        break;
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        if (staticCursorCapabilities & (1u << 23)) {
            answer |= (staticPositioned[1] & 0x8008) | 0x1001;
        }
        break;
    default:
        break;
    }

    std::int16_t rc = SQL_SUCCESS;
    switch (kind) {
    case BaseInfoSmallInt:
    case BaseInfoMask:
    case BaseInfoInteger:
        writeNumber(value, outLength, answer, kind);
        break;
    case BaseInfoText:
        rc = answerText(textOf(answer));
        break;
    // A kind that is still indirect or unfamiliar has no form in which it could be written, so the
    // caller's buffer stays untouched.
    default:
        postSqlStateError(ZuSqlStateIndex::SHY000);
        rc = SQL_ERROR;
        break;
    }
    // Must follow answerText, which reads the text; for numbers and literals the flag is 0 and
    // nothing happens.
    freeAnswer(answer, allocated);
    return call.finish(rc);
}

// ---------------------------------------------------------------- before connect

std::int16_t BaseStubConnection::getInfoBeforeConnect(std::uint16_t infoType, void* value, std::int16_t bufferLength,
                                                      std::int16_t* outLength) {
    // Paired with leaveFunction on both ways out. With no connection yet, none of lookupInfo's or
    // getInfo's state-dependent corrections apply, and the table's values go out as they stand.
    enterFunction(BaseConnection::ApiSetConnectAttr);
    std::uintptr_t answer = 0;
    std::uint32_t kind = BaseInfoUnknown;
    findInfoEntry(&baseStaticInfoTable, infoType, &answer, &kind);
    BaseOutString out(value, SQLSMALLINT(bufferLength), outLength);
    switch (kind) {
    case BaseInfoText:
        out.setDataNts(textOf(answer));
        break;
    case BaseInfoMessage: {
        // No driver yet: its message texts come from its resource library.
        char16_t message[ZuMessageBufferUnits] = {};
        // The answer is the message number. The zeroed buffer and the forced final NUL keep
        // setDataNts from reading past the end, however long the message is.
        loadMessageText(message, std::uint16_t(answer));
        message[ZuMessageBufferUnits - 1] = 0;
        out.setDataNts(message);
        break;
    }
    case BaseInfoSmallInt:
    case BaseInfoMask:
    case BaseInfoInteger:
        writeNumber(value, outLength, answer, kind);
        break;
    // Besides unknown types, this catches entries whose kind is BaseInfoAskDriver or
    // BaseInfoTextList, which only lookupInfo can resolve.
    default:
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return leaveFunction(SQL_ERROR);
    }
    return leaveFunction(SQL_SUCCESS);
}
