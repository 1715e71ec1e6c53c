// A statement's cursor name and attributes: SQLSetCursorNameW, SQLGetCursorNameW,
// SQLSetStmtAttrW, SQLGetStmtAttrW and SQLSetScrollOptions. Values the driver cannot give are
// replaced by the nearest it can, with 01S02, so that an application always reads back what
// the statement will really do.
#include "baseconn.h"
#include "basedispatch.h"
#include "basedsc.h"
#include "baseenv.h"
#include "basestmt.h"
#include "basestr.h"
#include "zutext.h"

#include <sqlext.h>

// Keeps the per-statement settings of an ODBC statement and answers for them. The public methods
// each open a BaseStatementCall and pass their result through its finish; the helpers under them
// return 0 for success and nonzero for failure. A new attribute value goes from setStmtAttr to
// setAttribute, which checks it and settles on what the driver offers, and then to
// BaseStmtAttributes::set, which stores it in the attribute block or in one of the statement's
// four descriptors; reading goes back through getAttribute and get. Cursor names are searched and
// changed under the connection's statementsLock. An export needs its options record set by an
// earlier call.
ZU_IDENT("basestattr.cpp", "1.0", "2027-01-18");

namespace {

enum : std::uint16_t { MsgValueAboveMaximum = 6067, MsgPersistNeedsStaticCursor = 6085 };

// ODBC passes integer attributes in the pointer argument itself, so a value of 5 arrives as the
// address 5. These two casts convert between the forms without reading through the pointer.
std::uintptr_t numberOf(SQLPOINTER value) { return reinterpret_cast<std::uintptr_t>(value); }
SQLPOINTER pointerOf(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

// A number the connection answers for an information type; 0, or 1 after posting.
int infoNumber(BaseConnection& connection, std::uint16_t infoType, std::uintptr_t* out) {
    // The answer lands in *out whatever its kind; kind is asked for because the call needs
    // somewhere to put it and is not looked at here. Zeroing *out first gives callers that test
    // bits an empty mask if nothing is written.
    std::uint32_t kind = 0;
    int allocated = 0;
    *out = 0;
    if (connection.lookupInfo(infoType, out, &kind, &allocated)) {
        return 1;
    }
    // An answer that came as allocated memory is a pointer, not a number. It is released and
    // reported as 0, so that callers neither leak it nor read an address as a bit mask.
    if (allocated) {
        zuFree(reinterpret_cast<void*>(*out));
        *out = 0;
    }
    return 0;
}

// The driver's mask has one bit per concurrency, in the order of the SQL_CONCUR_ values, which
// start at 1. SQL_CONCUR_ROWVER is 3, so the bit tested is 1 << 2, or 4. The range test comes
// first: a concurrency of 0 would otherwise make the shift count wrap to a huge number.
bool concurrencyOffered(std::uintptr_t supported, std::uintptr_t concurrency) {
    return concurrency >= SQL_CONCUR_READ_ONLY && concurrency <= SQL_CONCUR_VALUES &&
           (supported & (std::uintptr_t(1) << (concurrency - 1)));
}

// Forward-only needs no bit and is accepted whatever the driver reports, which makes it the
// fallback that setAttribute can end on. A driver with mixed cursors counts as offering dynamic
// ones. An unknown type is not offered.
bool cursorTypeOffered(std::uintptr_t options, std::uintptr_t type) {
    switch (type) {
    case SQL_CURSOR_FORWARD_ONLY:
        return true;
    case SQL_CURSOR_KEYSET_DRIVEN:
        return (options & SQL_SO_KEYSET_DRIVEN) != 0;
    case SQL_CURSOR_DYNAMIC:
        return (options & (SQL_SO_DYNAMIC | SQL_SO_MIXED)) != 0;
    case SQL_CURSOR_STATIC:
        return (options & SQL_SO_STATIC) != 0;
    default:
        return false;
    }
}

// The values an enumerated attribute may take; true for one that takes any value.
bool valueInRange(SQLINTEGER attribute, std::uintptr_t v) {
    // The value is unsigned, so a negative number from the application shows up as a very large
    // one and fails the upper bounds. The bounds rely on the numbering of the ODBC constants:
    // cursor types run from 0, forward-only, to 3, static.
    switch (attribute) {
    case SQL_ATTR_CONCURRENCY:
        return v >= SQL_CONCUR_READ_ONLY && v <= SQL_CONCUR_VALUES;
    case SQL_ATTR_CURSOR_TYPE:
        return v <= SQL_CURSOR_STATIC;
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_METADATA_ID:
        return v <= 1;
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_SIMULATE_CURSOR:
        return v <= 2;
    // A rowset or parameter set of no rows is refused here with HY024 by the caller, before a zero
    // size can reach the block or a descriptor.
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_PARAMSET_SIZE:
        return v != 0;
    default:
        return true;
    }
}

// Copies the bytes instead of assigning through the pointer, so the application's buffer need not
// be aligned. The full width of SQLULEN is written, 8 bytes in a 64-bit build, and the same size
// is reported in stringLength when the application gave one.
void writeNumber(SQLPOINTER value, SQLINTEGER* stringLength, SQLULEN number) {
    copyBytes(value, &number, sizeof number);
    if (stringLength) {
        *stringLength = SQLINTEGER(sizeof number);
    }
}

// The reserved prefixes of generated names, without regard to case: a name the application
// chose must never equal one the statement side makes.
bool hasReservedPrefix(const char16_t* name, std::size_t n) {
    // The length tests stand before the comparisons because the name may have no terminator: a
    // five-character name must not be read to its sixth character. With them, "sqlcur9" and
    // "Sql_Cur" both count as reserved, while "SQLCU" does not.
    return (n >= 6 && equalNoCaseNW(name, 6, u"SQLCUR", 6)) || (n >= 7 && equalNoCaseNW(name, 7, u"SQL_CUR", 7));
}

// With a failover mode, what is set on the connection that serves the handle now is set again
// on the one a failover moves the statement to.
bool recordsFailoverEvents(const BaseConnection& connection) {
    // The connection must be the one its handle is attached to at the moment. Settings made on
    // another connection object of the same handle are not recorded, and without a failover mode
    // or a handle nothing is.
    return connection.activeFailoverMode && connection.handle && connection.handle->attached == &connection;
}

} // namespace

// ---------------------------------------------------------------- the attribute block

BaseStmtAttributes::BaseStmtAttributes(const BaseConnection& c) {
    // A new statement starts from the connection's statement defaults, so a default changed later
    // does not reach statements that already exist. Attributes kept in descriptors, such as array
    // sizes and status pointers, are not set here.
    maxLength = c.statementDefault(SQL_ATTR_MAX_LENGTH);
    queryTimeout = c.statementDefaults.queryTimeout;
    reserved = c.statementDefault(SQL_ATTR_NOSCAN);
    maxRows = c.statementDefault(SQL_ATTR_MAX_ROWS);
    cursorType = c.statementDefaults.cursorType;
    concurrency = c.statementDefaults.concurrency;
    savedConcurrency = 0;
    rowsetSize = c.statementDefault(SQL_ROWSET_SIZE);
    // A default of 0 stands for "not set" here; the rowset size itself must be at least 1, the
    // same rule valueInRange applies to a value the application sets.
    if (rowsetSize == 0) {
        rowsetSize = 1;
    }
    keysetSize = c.statementDefault(SQL_ATTR_KEYSET_SIZE);
    useBookmarks = c.statementDefault(SQL_ATTR_USE_BOOKMARKS);
    cursorSensitivity = c.statementDefaults.cursorSensitivity;
    fetchBookmarkPtr = pointerOf(c.statementDefault(SQL_ATTR_FETCH_BOOKMARK_PTR));
    // The on/off attributes are packed as bits, built from nothing. CursorChanged therefore starts
    // clear and is raised by the first change to a setting that shapes the cursor.
    flags = 0;
    if (c.statementDefault(SQL_ATTR_ASYNC_ENABLE) == SQL_ASYNC_ENABLE_ON) {
        flags |= AsyncEnable;
    }
    if (c.statementDefault(SQL_ATTR_NOSCAN) == SQL_NOSCAN_ON) {
        flags |= NoScan;
    }
    if (c.statementDefault(SQL_ATTR_RETRIEVE_DATA) == SQL_RD_ON) {
        flags |= RetrieveData;
    }
    if (c.statementDefault(SQL_ATTR_METADATA_ID) == SQL_TRUE) {
        flags |= MetadataId;
    }
}

// Answers from two places: the block's own fields, and the descriptors, where the bind, array and
// status attributes live. Since the current descriptors are looked up at each call, an attribute
// read after the application has swapped in its own descriptor shows that descriptor's value. A
// descriptor that is absent reads as 0.
std::uintptr_t BaseStmtAttributes::get(SQLINTEGER attribute, BaseStatement& statement) const {
    auto flag = [this](std::uint32_t bit) { return std::uintptr_t((flags & bit) ? 1 : 0); };
    auto pointer = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    BaseAXD* ard = statement.currentARD;
    BaseAXD* apd = statement.currentAPD;
    BaseIPD* ipd = statement.ipd;
    BaseIRD* ird = statement.ird;
    switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return cursorSensitivity;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Derived from the cursor type instead of stored, so the two attributes cannot disagree.
        // setAttribute keeps the other half of this rule by turning a scrollable request into a
        // change of cursor type.
        return cursorType != SQL_CURSOR_FORWARD_ONLY ? SQL_SCROLLABLE : SQL_NONSCROLLABLE;
    case SQL_ATTR_QUERY_TIMEOUT:
        return queryTimeout;
    case SQL_ATTR_MAX_ROWS:
        return maxRows;
    case SQL_ATTR_NOSCAN:
        return flag(NoScan);
    case SQL_ATTR_MAX_LENGTH:
        return maxLength;
    case SQL_ATTR_ASYNC_ENABLE:
        return flag(AsyncEnable);
    case SQL_ATTR_ROW_BIND_TYPE:
        return ard ? std::uintptr_t(ard->bindType) : 0;
    case SQL_ATTR_CURSOR_TYPE:
        return cursorType;
    case SQL_ATTR_CONCURRENCY:
        return concurrency;
    case SQL_ATTR_KEYSET_SIZE:
        return keysetSize;
    case SQL_ROWSET_SIZE:
        return rowsetSize;
    case SQL_ATTR_RETRIEVE_DATA:
        return flag(RetrieveData);
    case SQL_ATTR_USE_BOOKMARKS:
        return useBookmarks;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return pointer(fetchBookmarkPtr);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        return apd ? pointer(apd->bindOffsetPtr) : 0;
    case SQL_ATTR_PARAM_BIND_TYPE:
        return apd ? std::uintptr_t(apd->bindType) : 0;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        // The status arrays are asked for through effectiveStatusArray with the statement, whereas
        // set writes arrayStatusPtr directly. The array in effect is the descriptor's to decide,
        // so this must not be shortened to reading the field.
        return apd ? pointer(apd->effectiveStatusArray(statement)) : 0;
    case SQL_ATTR_PARAMSET_SIZE:
        return apd ? apd->arraySize : 0;
    case SQL_ATTR_PARAM_STATUS_PTR:
        return ipd ? pointer(ipd->effectiveStatusArray(statement)) : 0;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        return ipd ? pointer(ipd->rowsProcessedPtr) : 0;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        return ard ? pointer(ard->bindOffsetPtr) : 0;
    case SQL_ATTR_ROW_OPERATION_PTR:
        return ard ? pointer(ard->effectiveStatusArray(statement)) : 0;
    case SQL_ATTR_ROW_STATUS_PTR:
        return ird ? pointer(ird->effectiveStatusArray(statement)) : 0;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        return ird ? pointer(ird->rowsProcessedPtr) : 0;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        return ard ? ard->arraySize : 0;
    case SQL_ATTR_APP_ROW_DESC:
        // The application deals in descriptor handles, so what goes out is the handle belonging to
        // the internal object, not the object's own address. The same holds for the three
        // descriptors below.
        return ard ? pointer(baseHandleOf(ard)) : 0;
    case SQL_ATTR_APP_PARAM_DESC:
        return apd ? pointer(baseHandleOf(apd)) : 0;
    case SQL_ATTR_IMP_ROW_DESC:
        return ird ? pointer(baseHandleOf(ird)) : 0;
    case SQL_ATTR_IMP_PARAM_DESC:
        return ipd ? pointer(baseHandleOf(ipd)) : 0;
    case SQL_ATTR_METADATA_ID:
        return flag(MetadataId);
    default:
        // Attributes without a case read as 0. getAttribute has already refused those the
        // connection does not know, so this is reached for known attributes that keep no value of
        // their own.
        return 0;
    }
}

// Stores a value that setAttribute has already checked and adjusted; no range is tested here and
// the result is 0 in all cases. Changes to the cursor's shape, such as its type, concurrency or
// rowset size, also raise CursorChanged, and a new attribute of that kind has to do the same. A
// setting whose descriptor is absent is dropped without an error.
int BaseStmtAttributes::set(SQLINTEGER attribute, std::uintptr_t v, SQLINTEGER, BaseStatement& statement) {
    auto setFlag = [this](std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
    BaseAXD* ard = statement.currentARD;
    BaseAXD* apd = statement.currentAPD;
    BaseIPD* ipd = statement.ipd;
    BaseIRD* ird = statement.ird;
    switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        cursorSensitivity = v;
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
        // A QueryTimeout of -1 makes the connection's time-out the only one.
        if (!statement.connection->queryTimeoutMinusOne) {
            queryTimeout = v;
        }
        break;
    case SQL_ATTR_MAX_ROWS:
        maxRows = v;
        break;
    case SQL_ATTR_NOSCAN:
        setFlag(NoScan, v == SQL_NOSCAN_ON);
        break;
    case SQL_ATTR_MAX_LENGTH:
        maxLength = v;
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        setFlag(AsyncEnable, v == SQL_ASYNC_ENABLE_ON);
        break;
    case SQL_ATTR_ROW_BIND_TYPE:
        if (ard) {
            ard->bindType = SQLINTEGER(v);
        }
        break;
    case SQL_ATTR_CURSOR_TYPE:
        cursorType = v;
        flags |= CursorChanged;
        break;
    case SQL_ATTR_CONCURRENCY:
        concurrency = v;
        flags |= CursorChanged;
        break;
    case SQL_ATTR_KEYSET_SIZE:
        // Keysets are the size of the result: no other size is kept.
        flags |= CursorChanged;
        // A request for 0 is what the statement does anyway and passes quietly. A nonzero size
        // leaves keysetSize as it was and warns, so reading the attribute back shows the real
        // state.
        if (v) {
            postSqlStateWarning(ZuSqlStateIndex::S01S02);
        }
        break;
    case SQL_ROWSET_SIZE:
        rowsetSize = v;
        flags |= CursorChanged;
        break;
    case SQL_ATTR_SIMULATE_CURSOR:
        // Positioned changes are always checked to change one row: the weaker promises are
        // not offered.
        if (v) {
            postSqlStateWarning(ZuSqlStateIndex::S01S02);
        }
        break;
    case SQL_ATTR_RETRIEVE_DATA:
        setFlag(RetrieveData, v == SQL_RD_ON);
        break;
    case SQL_ATTR_USE_BOOKMARKS:
        useBookmarks = v;
        break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        fetchBookmarkPtr = pointerOf(v);
        flags |= CursorChanged;
        break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        if (apd) {
            apd->bindOffsetPtr = static_cast<SQLLEN*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_PARAM_BIND_TYPE:
        if (apd) {
            apd->bindType = SQLINTEGER(v);
        }
        break;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        if (apd) {
            apd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_PARAMSET_SIZE:
        if (apd) {
            apd->arraySize = v;
        }
        break;
    case SQL_ATTR_PARAM_STATUS_PTR:
        if (ipd) {
            ipd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        if (ipd) {
            ipd->rowsProcessedPtr = static_cast<SQLULEN*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        if (ard) {
            ard->bindOffsetPtr = static_cast<SQLLEN*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_ROW_OPERATION_PTR:
        if (ard) {
            ard->arrayStatusPtr = static_cast<SQLUSMALLINT*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_ROW_STATUS_PTR:
        if (ird) {
            ird->arrayStatusPtr = static_cast<SQLUSMALLINT*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        if (ird) {
            ird->rowsProcessedPtr = static_cast<SQLULEN*>(pointerOf(v));
        }
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        // This size belongs to the row descriptor, apart from the ODBC 2 SQL_ROWSET_SIZE, which is
        // kept in the block. Setting one leaves the other alone; applyScrollOptions is where both
        // are set together.
        if (ard) {
            ard->arraySize = v;
        }
        flags |= CursorChanged;
        break;
    case SQL_ATTR_METADATA_ID:
        setFlag(MetadataId, v == SQL_TRUE);
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- cursor names

BaseStatement* BaseConnection::findStatementByCursorName(const ZuSubStringW& name) const {
    // makeDefaultCursorName and setCursorName already hold this lock when they search, so the same
    // thread takes it twice and the lock has to allow that. It is let go on return: a caller that
    // acts on the answer must hold the lock itself, or the name may change in between. The cast is
    // needed because the method is const.
    ZuLock held(const_cast<ZuCriticalSection&>(statementsLock));
    ZuNode* node = statements.head();
    // An empty list has no head, and the loop below tests its end only after the first node, so
    // that case must leave here.
    if (!node || !name.data) {
        return nullptr;
    }
    // The list is a ring: the walk ends when it comes round to the head again, not at a null link.
    // Statements without a name yet are passed over, and names are compared without regard to
    // case, so "C1" finds "c1".
    do {
        auto* statement = static_cast<BaseStatement*>(node);
        const char16_t* own = statement->cursorName();
        if (own && equalNoCaseNW(own, statement->cursorNameLength(), name.data, name.length)) {
            return statement;
        }
        node = node->next;
    } while (node != statements.head());
    return nullptr;
}

// Builds "SQL_CUR" and eight hex digits, 15 characters and a terminator, which fills the array
// exactly. Returns nonzero when the name cannot be stored. setCursorName refuses this prefix, so a
// clash can come only from another generated name.
int BaseStatement::makeDefaultCursorName() {
    static const char16_t hex[] = u"0123456789ABCDEF";
    char16_t name[16] = u"SQL_CUR";
    // A number of the connection rather than the handle's address: the address has more
    // bytes than the name has digits, and two statements could share the bytes it shows.
    // A number a live statement still holds is passed over. Names change under the list's
    // lock, which the other statements' searches take.
    ZuLock held(connection->statementsLock);
    for (;;) {
        // The counter is shared by the connection's statements and is advanced under the lock
        // taken above, so two statements do not draw the same number at the same time.
        std::uint32_t number = connection->nextCursorNumber++;
        // The bytes are written lowest first, each with its high digit first. Number 0x12A has the
        // bytes 2A, 01, 00 and 00 and gives "SQL_CUR2A010000". The order does not matter for
        // uniqueness, since different numbers still give different names.
        for (int i = 0; i < 4; ++i) {
            auto byte = static_cast<std::uint8_t>(number >> (8 * i));
            name[7 + 2 * i] = hex[byte >> 4];
            name[8 + 2 * i] = hex[byte & 0xF];
        }
        name[15] = 0;
        BaseStatement* holder = connection->findStatementByCursorName(ZuSubStringW(name, 15));
        // Finding this statement itself is no clash: it may take again the name it already has.
        if (!holder || holder == this) {
            break;
        }
    }
    return cursorNameText.assign(name, 15);
}

// Checks run from the argument itself to its meaning: null pointer, length, the driver's maximum
// and reserved prefixes, then uniqueness within the connection. The old name stays in force when
// one of these checks refuses the new one.
SQLRETURN BaseStatement::setCursorName(const char16_t* name, SQLSMALLINT length) {
    BaseStatementCall call(*this, ApiSetCursorName);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (!name) {
        postSqlStateError(ZuSqlStateIndex::SHY009);
        return call.finish(SQL_ERROR);
    }
    if (length != SQL_NTS && length < 1) {
        postSqlStateError(ZuSqlStateIndex::SHY090);
        return call.finish(SQL_ERROR);
    }
    // The length counts characters, not bytes. An explicit length of 0 was refused above with
    // HY090, while an empty string passed with SQL_NTS gets here with n equal to 0 and is refused
    // below with 34000.
    const std::size_t n = length == SQL_NTS ? strLenW(name) : std::size_t(length);
    std::uintptr_t maximum = 0;
    if (infoNumber(*connection, SQL_MAX_CURSOR_NAME_LEN, &maximum)) {
        return call.finish(SQL_ERROR);
    }
    // A maximum of 0 is the standard's "no limit".
    if ((maximum && n > maximum) || n == 0 || hasReservedPrefix(name, n)) {
        postSqlStateError(ZuSqlStateIndex::S34000);
        return call.finish(SQL_ERROR);
    }
    // Held from the search to the assignment. If it were released between them, two threads could
    // both find the name free and both take it.
    ZuLock held(connection->statementsLock);
    BaseStatement* holder = connection->findStatementByCursorName(ZuSubStringW(name, std::uint32_t(n)));
    // Giving a statement the name it already has, or the same name in another case, is allowed.
    if (holder && holder != this) {
        postSqlStateError(ZuSqlStateIndex::S3C000);
        return call.finish(SQL_ERROR);
    }
    if (cursorNameText.assign(name, std::uint32_t(n))) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseStatement::getCursorName(char16_t* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength) {
    BaseStatementCall call(*this, ApiGetCursorName);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (bufferLength < 0) {
        postSqlStateError(ZuSqlStateIndex::SHY090);
        return call.finish(SQL_ERROR);
    }
    // No name has been given or generated yet. Asking for the name does not generate one.
    if (!cursorName()) {
        postSqlStateError(ZuSqlStateIndex::SHY015);
        return call.finish(SQL_ERROR);
    }
    BaseOutString out(name, SQLSMALLINT(0), nameLength);
    // The application counts its buffer in characters and the output string counts in bytes. The
    // doubled size is set on the wider field instead of passed to the constructor: 20000
    // characters are 40000 bytes, more than the SQLSMALLINT used there can hold.
    out.bufferLength = std::int32_t(bufferLength) * 2;
    out.setWide(cursorName(), cursorNameLength());
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLSetScrollOptions

int BaseStatement::applyScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    // Unlike setAttribute, this does not look for a near substitute: a concurrency or cursor kind
    // the driver lacks is an error, HYC00. The attributes are written after the last check, so a
    // refused call leaves the statement as it was.
    std::uintptr_t concurrencies = 0, options = 0;
    if (infoNumber(*connection, SQL_SCROLL_CONCURRENCY, &concurrencies) ||
        infoNumber(*connection, SQL_SCROLL_OPTIONS, &options)) {
        return 1;
    }
    if (!concurrencyOffered(concurrencies, concurrency)) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    }
    std::uintptr_t needed = 0;
    SQLULEN cursorType = SQL_CURSOR_KEYSET_DRIVEN;
    SQLULEN keysetSize = 0;
    // The argument carries two things: 0 and small negative numbers name a kind of cursor, and a
    // number from 2 up is a keyset size. A keyset of 100 gives a keyset-driven cursor with
    // keysetSize 100 and needs SQL_SO_MIXED, as rows outside the keyset behave dynamically. The
    // value 1 and unknown negative numbers are refused.
    switch (keyset) {
    case SQL_SCROLL_FORWARD_ONLY:
        needed = SQL_SO_FORWARD_ONLY;
        cursorType = SQL_CURSOR_FORWARD_ONLY;
        break;
    case SQL_SCROLL_KEYSET_DRIVEN:
        needed = SQL_SO_KEYSET_DRIVEN;
        break;
    case SQL_SCROLL_DYNAMIC:
        needed = SQL_SO_DYNAMIC;
        cursorType = SQL_CURSOR_DYNAMIC;
        break;
    case SQL_SCROLL_STATIC:
        needed = SQL_SO_STATIC;
        cursorType = SQL_CURSOR_STATIC;
        break;
    default:
        if (keyset < 2) {
            postSqlStateError(ZuSqlStateIndex::SHYC00);
            return 1;
        }
        needed = SQL_SO_MIXED;
        keysetSize = SQLULEN(keyset);
        break;
    }
    if (!(options & needed)) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    }
    // Written straight into the block instead of through BaseStmtAttributes::set, which does not
    // keep a keyset size. For that reason CursorChanged has to be raised by hand below.
    attributes.concurrency = concurrency;
    attributes.cursorType = cursorType;
    attributes.keysetSize = keysetSize;
    attributes.rowsetSize = rowset;
    // The row count is kept twice, for the ODBC 2 rowset size and for the row descriptor's array
    // size, so that both ways of fetching use the same number.
    if (currentARD) {
        currentARD->arraySize = rowset;
    }
    attributes.flags |= BaseStmtAttributes::CursorChanged;
    return 0;
}

SQLRETURN BaseStatement::setScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    BaseStatementCall call(*this, ApiSetScrollOptions);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(applyScrollOptions(concurrency, keyset, rowset) ? SQL_ERROR : SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLSetStmtAttrW

SQLRETURN BaseStatement::setStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    BaseStatementCall call(*this, ApiSetStmtAttr);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // These driver attributes act on data: in manual-commit mode they run inside the
    // connection's transaction.
    if ((attribute == TransactionAttributeA || attribute == TransactionAttributeB ||
         attribute == TransactionAttributeC) &&
        connection->ensureTransaction()) {
        return call.finish(SQL_ERROR);
    }
    switch (attribute) {
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        // The implementation descriptors are the statement's own for good.
        postSqlStateError(ZuSqlStateIndex::SHY017);
        return call.finish(SQL_ERROR);
    // Here a set call reads something out: value points at the application's SQLLEN, which
    // receives the row count. The 32-bit count is widened first so that the full SQLLEN is
    // written, and the copy makes no demand on the buffer's alignment.
    case ResultRowCountAttribute: {
        if (!value) {
            postSqlStateError(ZuSqlStateIndex::SHY009);
            return call.finish(SQL_ERROR);
        }
        std::uint32_t rows = 0;
        if (getResultRowCount(&rows)) {
            return call.finish(SQL_ERROR);
        }
        SQLLEN count = rows;
        copyBytes(value, &count, sizeof count);
        break;
    }
    // These four bypass setAttribute and its table of known attributes, since they act on the
    // statement's result or carry a file name or record instead of a plain number.
    case PersistAsXmlAttribute:
    case XmlFormatAttribute:
    case ExportToFileAttribute:
    case ExportOptionsAttribute:
        if (setPersistenceAttribute(attribute, value, length)) {
            return call.finish(SQL_ERROR);
        }
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        // getAttribute refuses the attribute under the same condition; the two tests have to stay
        // in step, or an application could set what it cannot read. Otherwise the attribute is
        // handled like the rest.
        if (connection->capabilitiesC & NoAsyncStatements) {
            postSqlStateError(ZuSqlStateIndex::SHYC00);
            return call.finish(SQL_ERROR);
        }
        [[fallthrough]];
    default:
        // A failure returns before the event below is recorded, so a refused value is not
        // replayed. What is recorded is the application's own value and not the substitute chosen
        // inside, which lets the next connection settle it by what its own driver offers.
        if (setAttribute(attribute, value, length)) {
            return call.finish(SQL_ERROR);
        }
        break;
    }
    // Set again on the connection a failover moves the statement to. A persistence has its
    // event already, with a copy of the file name that outlives the application's buffer.
    if (attribute != PersistAsXmlAttribute && recordsFailoverEvents(*connection) &&
        !connection->recordEvent(BaseBufferedEvent::StatementAttribute, attribute, value, length, false, this)) {
        // recordEvent answers true for success, the reverse of the 0-for-success helpers used
        // above.
        return call.finish(SQL_ERROR);
    }
    return call.finish(SQL_SUCCESS);
}

// Turns a requested value into the one the statement will use: known attribute, range, maximum,
// then the driver's abilities, with v changed along the way. The cases that break reach the store
// at the end; those that return have finished the work or handed it on. It calls itself for
// attributes that imply others, and such calls go through the same checks.
int BaseStatement::setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // The connection fills this with the largest value it accepts for the attribute; 0 means there
    // is no maximum.
    std::uint32_t limit = 0;
    if (!connection->getStmtAttrDefault(attribute, &limit)) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    }
    std::uintptr_t v = numberOf(value);
    if (!valueInRange(attribute, v)) {
        postSqlStateError(ZuSqlStateIndex::SHY024);
        return 1;
    }
    // Too large is not an error: with a limit of 1000, a request for 5000 is stored as 1000 with
    // 01S02. The range test comes first, so a value outside an enumeration is refused and not cut
    // down to a valid one.
    if (limit && v > limit) {
        v = limit;
        postWarningMessage(ZuSqlStateIndex::S01S02, MsgValueAboveMaximum);
    }
    // Replaces the value and warns, but stays silent when the replacement is what was asked for.
    // The cases below can thus call it without comparing first.
    auto changed = [&v](std::uintptr_t to) {
        if (to != v) {
            v = to;
            postSqlStateWarning(ZuSqlStateIndex::S01S02);
        }
    };
    switch (attribute) {
    case SQL_ATTR_CONCURRENCY: {
        std::uintptr_t offered = 0;
        if (infoNumber(*connection, SQL_SCROLL_CONCURRENCY, &offered)) {
            return 1;
        }
        // Read-only is accepted even if the driver does not report it, as there is nothing weaker
        // to fall back on. It must also leave here because the table below has no row for it: its
        // value 1 minus SQL_CONCUR_LOCK, 2, would wrap.
        if (concurrencyOffered(offered, v) || v == SQL_CONCUR_READ_ONLY) {
            break;
        }
        // Towards weaker guarantees: locks, row versions, values, none.
        const std::uintptr_t after[][3] = {{SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_READ_ONLY},
                                           {SQL_CONCUR_VALUES, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY},
                                           {SQL_CONCUR_ROWVER, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY}};
        // Rows follow the values 2 to 4: locks, row versions, values. If the driver offers
        // read-only and values, its mask is 1 + 8 = 9; a request for locks skips row versions,
        // whose bit is 4, and settles on values. Repeated read-only entries just fill the rows to
        // equal length, as the search stops at the first.
        const auto& ladder = after[v - SQL_CONCUR_LOCK];
        std::uintptr_t to = SQL_CONCUR_READ_ONLY;
        for (std::uintptr_t candidate : ladder) {
            if (candidate == SQL_CONCUR_READ_ONLY || concurrencyOffered(offered, candidate)) {
                to = candidate;
                break;
            }
        }
        changed(to);
        break;
    }
    case SQL_ATTR_CURSOR_TYPE: {
        std::uintptr_t options = 0;
        if (infoNumber(*connection, SQL_SCROLL_OPTIONS, &options)) {
            return 1;
        }
        if (cursorTypeOffered(options, v)) {
            break;
        }
        // Dynamic falls to keyset-driven, then to static; keyset-driven falls to static; what is
        // left becomes forward-only. With a driver that offers just static cursors, a dynamic
        // request is stored as static. Static turns into keyset-driven only when the connection's
        // StaticToKeyset flag allows it, since a keyset cursor can show changes that a static one
        // hides.
        std::uintptr_t to = SQL_CURSOR_FORWARD_ONLY;
        if (v == SQL_CURSOR_DYNAMIC && cursorTypeOffered(options, SQL_CURSOR_KEYSET_DRIVEN)) {
            to = SQL_CURSOR_KEYSET_DRIVEN;
        } else if ((v == SQL_CURSOR_DYNAMIC || v == SQL_CURSOR_KEYSET_DRIVEN) &&
                   cursorTypeOffered(options, SQL_CURSOR_STATIC)) {
            to = SQL_CURSOR_STATIC;
        } else if (v == SQL_CURSOR_STATIC && cursorTypeOffered(options, SQL_CURSOR_KEYSET_DRIVEN) &&
                   (connection->flagsD & BaseConnection::StaticToKeyset)) {
            to = SQL_CURSOR_KEYSET_DRIVEN;
        }
        changed(to);
        break;
    }
    case SQL_ATTR_CURSOR_SCROLLABLE: {
        // Says what the cursor type says; only the cursor type is kept.
        const bool scrollable = attributes.cursorType != SQL_CURSOR_FORWARD_ONLY;
        if (v == SQL_NONSCROLLABLE) {
            // The nested call stores the cursor type and marks the cursor changed. Returning its
            // result skips the store at the end, which has no case for this attribute.
            return scrollable ? setAttribute(SQL_ATTR_CURSOR_TYPE, pointerOf(SQL_CURSOR_FORWARD_ONLY), 0) : 0;
        }
        if (scrollable) {
            return 0;
        }
        std::uintptr_t options = 0;
        if (infoNumber(*connection, SQL_SCROLL_OPTIONS, &options)) {
            return 1;
        }
        // Tried from the cursor that sees most changes to the one that sees fewest, stopping at
        // the first the driver offers. If there is none, the statement stays forward-only and the
        // call succeeds with a warning.
        for (std::uintptr_t type : {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
            if (cursorTypeOffered(options, type)) {
                return setAttribute(SQL_ATTR_CURSOR_TYPE, pointerOf(type), 0);
            }
        }
        postSqlStateWarning(ZuSqlStateIndex::S01S02);
        return 0;
    }
    case SQL_ATTR_CURSOR_SENSITIVITY: {
        std::uintptr_t options = 0, concurrencies = 0;
        if (infoNumber(*connection, SQL_SCROLL_OPTIONS, &options) ||
            infoNumber(*connection, SQL_SCROLL_CONCURRENCY, &concurrencies)) {
            return 1;
        }
        // An insensitive cursor is a static, read-only one, so both attributes are set along with
        // the sensitivity. They are set first: if either fails, the sensitivity is not stored.
        if (v == SQL_INSENSITIVE) {
            if (!cursorTypeOffered(options, SQL_CURSOR_STATIC)) {
                // No cursor of the driver is insensitive.
                changed(SQL_UNSPECIFIED);
                break;
            }
            if (setAttribute(SQL_ATTR_CURSOR_TYPE, pointerOf(SQL_CURSOR_STATIC), 0) ||
                setAttribute(SQL_ATTR_CONCURRENCY, pointerOf(SQL_CONCUR_READ_ONLY), 0)) {
                return 1;
            }
            break;
        }
        // The first cursor type the driver describes, from the one that sees least.
        const struct {
            std::uint16_t info;
            std::uintptr_t type;
        } cursors[] = {{SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CURSOR_FORWARD_ONLY},
                       {SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CURSOR_STATIC},
                       {SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_CURSOR_KEYSET_DRIVEN},
                       {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_CURSOR_DYNAMIC}};
        // Used when the driver describes none of the four. A description counts as present when
        // its mask is not 0; the search stops at the first such type, so later ones are not asked
        // about.
        std::uintptr_t type = SQL_CURSOR_DYNAMIC;
        for (const auto& cursor : cursors) {
            std::uintptr_t described = 0;
            if (infoNumber(*connection, cursor.info, &described)) {
                return 1;
            }
            if (described) {
                type = cursor.type;
                break;
            }
        }
        if (setAttribute(SQL_ATTR_CURSOR_TYPE, pointerOf(type), 0)) {
            return 1;
        }
        // For a sensitive cursor read-only is not a candidate; for an unspecified one it is tried
        // first, as the least demanding. If the driver offers read-only and row versions,
        // SQL_SENSITIVE picks row versions and SQL_UNSPECIFIED picks read-only.
        const std::uintptr_t sensitive[] = {SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES};
        const std::uintptr_t unspecified[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER,
                                              SQL_CONCUR_VALUES};
        const std::uintptr_t* first = v == SQL_SENSITIVE ? sensitive : unspecified;
        const std::size_t count = v == SQL_SENSITIVE ? 3 : 4;
        bool found = false;
        for (std::size_t i = 0; i < count && !found; ++i) {
            if (concurrencyOffered(concurrencies, first[i])) {
                found = true;
                if (setAttribute(SQL_ATTR_CONCURRENCY, pointerOf(first[i]), 0)) {
                    return 1;
                }
            }
        }
        // With SQL_UNSPECIFIED requested, the replacement equals the value and no warning is
        // posted. The sensitivity is then stored with the rest at the end; the nested calls worked
        // on their own copy of the value.
        if (!found) {
            // Without a concurrency that sees other changes the cursor is not sensitive.
            changed(SQL_UNSPECIFIED);
        }
        break;
    }
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
        // Swapping a descriptor changes the statement's current descriptors, not the attribute
        // block, so the work is handed over entirely and does not reach the store below.
        return setApplicationDescriptor(attribute, value);
    case SQL_ATTR_USE_BOOKMARKS:
        // An unknown value keeps the present setting and warns instead of failing. A known one
        // other than off is tested against the cursor type in force now, so an application has to
        // choose the cursor type before it turns bookmarks on.
        if (v > SQL_UB_VARIABLE) {
            v = attributes.useBookmarks;
            postSqlStateWarning(ZuSqlStateIndex::S01S02);
        } else if (v != SQL_UB_OFF && !(connection->getCursorTypeSupport(std::uint32_t(attributes.cursorType)) &
                                        (DriverBookmarks | FrameworkBookmarks))) {
            changed(SQL_UB_OFF);
        }
        break;
    default:
        break;
    }
    return attributes.set(attribute, v, length, *this);
}

// ---------------------------------------------------------------- SQLGetStmtAttrW

SQLRETURN BaseStatement::getStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                     SQLINTEGER* stringLength) {
    BaseStatementCall call(*this, ApiGetStmtAttr);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // These two describe the current row of an open cursor, not a setting, and so have conditions
    // of their own. A rowsetStart of 0 or -1 means there is no rowset to stand in.
    if (attribute == SQL_ATTR_ROW_NUMBER || attribute == SQL_GET_BOOKMARK) {
        if (state != BaseStmtState::CursorOpen || rowsetStart == 0 || rowsetStart == -1) {
            postSqlStateError(ZuSqlStateIndex::S24000);
            return call.finish(SQL_ERROR);
        }
        if (rowInRowset < 0) {
            postSqlStateError(ZuSqlStateIndex::SHY109);
            return call.finish(SQL_ERROR);
        }
        // rowInRowset counts from 0, so in a rowset that starts at row 11 an offset of 2 is row
        // 13.
        const SQLLEN row = rowsetStart + rowInRowset;
        if (attribute == SQL_ATTR_ROW_NUMBER) {
            if (value) {
                // A row number of 0 is the standard's answer for "not known", given when the
                // statement lacks the Constructed flag. A null buffer is no error: the call
                // succeeds and writes nothing.
                writeNumber(value, stringLength, SQLULEN((flagsA & Constructed) ? row : 0));
            }
            return call.finish(SQL_SUCCESS);
        }
        if (attributes.useBookmarks == SQL_UB_OFF) {
            postSqlStateError(ZuSqlStateIndex::SHY011);
            return call.finish(SQL_ERROR);
        }
        // Where the framework keeps the bookmarks itself, the row number is the bookmark.
        if (connection->getCursorTypeSupport(std::uint32_t(attributes.cursorType)) & FrameworkBookmarks) {
            if (value) {
                // Bookmarks of ODBC 2 are 32-bit.
                auto bookmark = static_cast<std::uint32_t>(row);
                copyBytes(value, &bookmark, sizeof bookmark);
            }
            return call.finish(SQL_SUCCESS);
        }
    }
    return call.finish(getAttribute(attribute, value, bufferLength, stringLength) ? SQL_ERROR : SQL_SUCCESS);
}

int BaseStatement::getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* stringLength) {
    // The first test asks just whether the attribute is known, so no limit is requested. Both
    // tests come before the null check: an unsupported attribute is an error even when the
    // application gives no buffer.
    if (!connection->getStmtAttrDefault(attribute, nullptr) ||
        (attribute == SQL_ATTR_ASYNC_ENABLE && (connection->capabilitiesC & NoAsyncStatements))) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    }
    if (!value) {
        return 0;
    }
    std::uintptr_t answer = attributes.get(attribute, *this);
    // Bookmarks take the narrow path because writeNumber stores a whole SQLULEN and would run past
    // a 4-byte buffer in a 64-bit build.
    if (attribute == SQL_GET_BOOKMARK) {
        auto bookmark = static_cast<std::uint32_t>(answer);
        copyBytes(value, &bookmark, sizeof bookmark);
        return 0;
    }
    writeNumber(value, stringLength, SQLULEN(answer));
    return 0;
}

// ---------------------------------------------------------------- result persistence and export

namespace {

static_assert(sizeof(BaseStatement::ExportOptions) == 20, "attribute 1056 points at a 20-byte record");

// Connections of this driver number keep their application code page during an export.
constexpr std::uint32_t ExportKeepsCodePageDriver = 16;
// Code pages as the connection keeps them.
constexpr std::uint32_t CodePageUtf8 = BaseEncodingUtf8;
constexpr std::uint32_t CodePageUtf16LE = BaseEncodingUtf16LE;
constexpr std::uint32_t CodePageUtf16BE = BaseEncodingUtf16BE;

// Saving as XML, choosing the XML format and exporting to a file share this condition; a statement
// in another state answers 24000.
bool hasExecutedResult(BaseStmtState state) {
    return state == BaseStmtState::Executed || state == BaseStmtState::CursorOpen;
}

// The application's record, read without assuming its alignment.
BaseStatement::ExportOptions readExportOptions(const BaseStatement::ExportOptions* options) {
    BaseStatement::ExportOptions out{};
    copyBytes(&out, options, sizeof out);
    return out;
}

// The units of a wide attribute value: SQL_NTS (any negative length) counts to the
// terminator, otherwise the length counts bytes.
std::uint32_t wideValueUnits(const char16_t* text, SQLINTEGER length) {
    // An odd byte count loses its last byte: 7 bytes are 3 units. A length of 0 gives an empty
    // value, and nothing is read from the text.
    return length < 0 ? std::uint32_t(strLenW(text)) : std::uint32_t(length) / 2;
}

} // namespace

// Derives the log's name from the exported file's: "a.csv" and "a.CSV" become "a.log", and "a.txt"
// becomes "a.txt.log". A name that is nothing but ".csv" has no stem to keep and becomes
// ".csv.log". Returns 1 when the name cannot be built.
int baseExportLogFileName(const char16_t* fileName, std::uint32_t length, ZuStringW& out) {
    std::uint32_t kept = length;
    if (length > 4 && equalNoCaseNW(fileName + length - 4, 4, u".csv", 4)) {
        kept -= 4;
    }
    if (out.assign(fileName, kept) || out.append(u".log", 4)) {
        return 1;
    }
    // Appending leaves the terminator's room unwritten.
    out.buffer()[out.length] = 0;
    return 0;
}

// Handles the four attributes that concern saving a result. The first three finish inside the
// switch; the export, the longest, follows it. Saving as XML and choosing its format both require
// a static cursor and an executed statement, whereas the export options can be set in any state.
int BaseStatement::setPersistenceAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    switch (attribute) {
    case PersistAsXmlAttribute: {
        const auto* fileName = static_cast<const char16_t*>(value);
        if (!fileName) {
            postSqlStateError(ZuSqlStateIndex::SHY009);
            return 1;
        }
        // Recorded before the checks, as the persistence is asked for: the copy is what a
        // failover replays, since the application's buffer may be gone by then.
        if (recordsFailoverEvents(*connection)) {
            ZuStringW copy;
            if (length == 0 ? copy.assign(u"InternalError") : copy.assign(fileName, wideValueUnits(fileName, length))) {
                return 1;
            }
            // Room for the terminator is included, since the event is recorded with SQL_NTS: a
            // name of 8 units takes 18 bytes.
            auto* kept = static_cast<char16_t*>(zuMalloc((std::size_t(copy.length) + 1) * sizeof(char16_t)));
            if (!kept) {
                return 1;
            }
            copyBytes(kept, copy.data, (std::size_t(copy.length) + 1) * sizeof(char16_t));
            // Once recorded, the copy stays with the event and must not be freed here. If
            // recording fails it still belongs to this method, which releases it.
            if (!connection->recordEvent(BaseBufferedEvent::StatementAttribute, attribute, kept, SQL_NTS, true, this)) {
                zuFree(kept);
                return 1;
            }
        }
        if (attributes.cursorType != SQL_CURSOR_STATIC) {
            postErrorMessage(ZuSqlStateIndex::SHY000, MsgPersistNeedsStaticCursor);
            return 1;
        }
        if (!hasExecutedResult(state)) {
            postSqlStateError(ZuSqlStateIndex::S24000);
            return 1;
        }
        return persistResultAsXml(fileName, length);
    }
    case XmlFormatAttribute:
        if (attributes.cursorType != SQL_CURSOR_STATIC) {
            postErrorMessage(ZuSqlStateIndex::SHY000, MsgPersistNeedsStaticCursor);
            return 1;
        }
        if (!hasExecutedResult(state)) {
            postSqlStateError(ZuSqlStateIndex::S24000);
            return 1;
        }
        // Kept as given: the writer refuses a format it does not know.
        xmlPersistFormat = std::uint32_t(numberOf(value));
        return 0;
    case ExportOptionsAttribute:
        // ODBC marks a binary attribute by a negative length, -100 less the size, so the 20-byte
        // record has to come with -120. A plain 20 is refused.
        if (length != SQL_LEN_BINARY_ATTR(SQLINTEGER(sizeof(ExportOptions)))) {
            postSqlStateError(ZuSqlStateIndex::SHY090);
            return 1;
        }
        if (!value) {
            postSqlStateError(ZuSqlStateIndex::SHY009);
            return 1;
        }
        // Kept even when refused: the export checks the version again.
        exportOptions = static_cast<const ExportOptions*>(value);
        // What was kept is the application's pointer, not the record's contents. The record has to
        // stay in place until the export, which reads it again and sees changes made in the
        // meantime.
        if (readExportOptions(exportOptions).version != ExportOptionsVersion) {
            postSqlStateError(ZuSqlStateIndex::SHY092);
            return 1;
        }
        return 0;
    default:
        break;
    }

    // Attribute 1055: the export.
    const auto* name = static_cast<const char16_t*>(value);
    // The options attribute must have been set before the file name. Without it there is no record
    // to read, and the answer is the same HY009 as for a missing name.
    if (!name || !exportOptions) {
        postSqlStateError(ZuSqlStateIndex::SHY009);
        return 1;
    }
    if (length < 1 && length != SQL_NTS) {
        postSqlStateError(ZuSqlStateIndex::SHY090);
        return 1;
    }
    // Read once into a local copy, so the version that is checked and the fields the export uses
    // come from the same reading.
    const ExportOptions options = readExportOptions(exportOptions);
    if (options.version != ExportOptionsVersion) {
        postSqlStateError(ZuSqlStateIndex::SHY092);
        return 1;
    }
    std::uint16_t columns = 0;
    if (!hasExecutedResult(state)) {
        postSqlStateError(ZuSqlStateIndex::S24000);
        return 1;
    }
    if (visibleResultColumns(&columns)) {
        return 1;
    }
    // A statement that ran but gave no columns, such as an update, has nothing to write and counts
    // as having no open cursor.
    if (columns == 0) {
        postSqlStateError(ZuSqlStateIndex::S24000);
        return 1;
    }
    // The export reads names to their terminator; the application's need not have one.
    ZuStringW fileName, logFileName;
    if (fileName.assign(name, wideValueUnits(name, length)) ||
        (options.writeLog && baseExportLogFileName(fileName.data, fileName.length, logFileName))) {
        return 1;
    }
    // The code page belongs to the connection and is shared with its other statements, so the
    // export borrows it and puts it back below.
    const std::uint32_t savedCodePage = connection->codePage;
    // UTF-8 output is fetched as UTF-8. Both UTF-16 byte orders are fetched as little-endian: for
    // a big-endian file the connection is set to CodePageUtf16LE, while exportToFile is still told
    // the big-endian page. A request for another code page leaves the connection's as it is.
    if (!connection->environment || connection->environment->driverNumber != ExportKeepsCodePageDriver) {
        if (options.codePage == CodePageUtf8) {
            connection->codePage = CodePageUtf8;
        } else if ((options.codePage == CodePageUtf16LE || options.codePage == CodePageUtf16BE) &&
                   connection->codePage != CodePageUtf16LE) {
            connection->codePage = CodePageUtf16LE;
        }
    }
    // The conversions are settled once per result: made again for the export and after it.
    const bool switched = connection->codePage != savedCodePage;
    // Conversions made for the old code page would otherwise be used for the export. When nothing
    // was switched they are still right and are kept.
    if (switched) {
        cvtContextMade = false;
    }
    // The result is held instead of returned at once, because the code page and the conversions
    // must be restored after a failed export too.
    const int failed = exportToFile(nullptr, fileName.data, options.codePage, options.first, options.second, 0,
                                    options.writeLog ? logFileName.data : nullptr);
    connection->codePage = savedCodePage;
    // The conversions now match the export's code page, so they are dropped once more; later
    // fetches make them again for the restored one.
    if (switched) {
        cvtContextMade = false;
    }
    return failed;
}
