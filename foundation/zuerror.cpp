/*
 * Routes diagnostics to the calling thread's current error list and builds the records kept there.
 * Thread records form a linked list that is walked without a lock but appended to and freed under
 * one, and a thread-local cache with a generation number saves the walk. Posting loads a numbered
 * text, has the current list create the record and hands it to that list; the caller then fills in
 * placeholders and SQLSTATE on the returned record, which is a shared, inert one whenever posting
 * failed. Lists nest by remembering the list they displaced from slot 0, so they must be popped in
 * reverse order of pushing. A pending out-of-memory is only a flag on the list, yet it counts in
 * errorCount. createThreadInfoList has to run first, since without it no list can be installed.
 */
#include "zuerror.h"

#include "zuansi.h"
#include "zunumber.h"
#include "zusqlstate.h"
#include "zustate.h"

#include <unistd.h>

ZU_IDENT("zuerror.cpp", "1.1", "2026-12-27");

namespace {

const char16_t outOfMemoryText[] = u"Out Of Memory";
const char16_t unknownParam[] = u"<unknown>";

// ---- thread records ----

std::atomic<ZuThreadInfo*> listHead{nullptr};
// Read and written only under the thread list lock. It is null exactly while no list is attached,
// which is how findThreadInfo notices a detach that happened after its unlocked search.
ZuThreadInfo* listTail = nullptr;
// Bumped whenever the list is freed, so that a thread's cached record is never reused
// across a detach and a new attach.
std::atomic<unsigned> listGeneration{1};
thread_local ZuThreadInfo* cachedInfo = nullptr;
thread_local unsigned cachedGeneration = 0;

ZuThreadInfo* newThreadInfo(pid_t id) {
    auto* info = new ZuThreadInfo;
    if (info) {
        info->threadId = id;
    }
    return info;
}

// ---- message texts ----

ZuMessageLoader messageLoader = nullptr;

// Goes through the list's virtual nullError, so a derived list can supply its own null record; the
// static one serves threads without a list.
ZuError* nullOfCurrent() {
    ZuErrorList* list = currentErrorList();
    return list ? list->nullError() : zuStaticNullError();
}

// Groups of the reporting order: the lower group is reported first.
int stateGroup(const char16_t* s) {
    // Compares five units and stops at the first difference, so an empty or short state simply
    // fails to match.
    auto is = [s](const char16_t* t) {
        for (int i = 0; i < 5; ++i) {
            if (s[i] != t[i]) {
                return false;
            }
        }
        return true;
    };
    // The two exact states are tested before the class ranges, which would otherwise place them
    // elsewhere: 08S01 would land in group 2 and 01S01 in group 4.
    if (is(u"08S01")) {
        return 0;
    }
    if (is(u"01S01")) {
        return 1;
    }
    // Compare the two-character class, so that every HZ state counts as an error class.
    char16_t c0 = s[0], c1 = s[1];
    // Examples: 42000 passes both tests, as '4' lies between '0' and 'H', and HY000 passes because
    // 'Y' is not above 'Z'; both are group 2. 01004 fails the lower bound since '1' is below '3',
    // and IM002 fails the upper one since 'I' is above 'H'.
    bool atLeast03 = c0 > u'0' || (c0 == u'0' && c1 >= u'3');
    bool atMostHZ = c0 < u'H' || (c0 == u'H' && c1 <= u'Z');
    if (atLeast03 && atMostHZ) {
        return 2;
    }
    if (c0 == u'I' && c1 == u'M') {
        return 3;
    }
    // What remains is mostly classes 01 and 02, so 01004 and 02000 are reported after the errors.
    return 4;
}

} // namespace

// ---------------------------------------------------------------- thread records

int createThreadInfoList() {
    // Attaching again while a list exists is a success that changes nothing.
    if (listHead.load(std::memory_order_acquire)) {
        return 0;
    }
    // The attaching thread's own record becomes the head, so an attached list is never empty and a
    // null head can stand for "not attached".
    ZuThreadInfo* head = newThreadInfo(gettid());
    if (!head) {
        return 1;
    }
    ZuLock lock(zuThreadListLock());
    listTail = head;
    // The release store pairs with the acquire loads of the unlocked walks: a thread that sees the
    // head also sees its threadId.
    listHead.store(head, std::memory_order_release);
    return 0;
}

// Head, tail and generation are all changed before the first delete. A findThreadInfo waiting for
// the lock then finds no tail and gives up, and records cached under the earlier generation no
// longer match.
void freeThreadInfoList() {
    ZuLock lock(zuThreadListLock());
    ZuThreadInfo* info = listHead.exchange(nullptr, std::memory_order_acq_rel);
    listTail = nullptr;
    listGeneration.fetch_add(1, std::memory_order_acq_rel);
    while (info) {
        ZuThreadInfo* next = info->next.load(std::memory_order_acquire);
        delete info;
        info = next;
    }
}

// Searches without the lock, allocates outside it and takes it only to append. There is no second
// search under the lock; this relies on each thread asking for its own id, as currentThreadInfo
// does with gettid(), so that nobody else appends the same id in between.
ZuThreadInfo* findThreadInfo(pid_t id) {
    ZuThreadInfo* info = listHead.load(std::memory_order_acquire);
    if (!info) {
        return nullptr;
    }
    for (; info; info = info->next.load(std::memory_order_acquire)) {
        if (info->threadId == id) {
            return info;
        }
    }
    ZuThreadInfo* fresh = newThreadInfo(id);
    if (!fresh) {
        return nullptr;
    }
    ZuLock lock(zuThreadListLock());
    if (!listTail) {
        delete fresh; // detached meanwhile
        return nullptr;
    }
    // Linked only once threadId is set, and with release order, because other threads may be
    // walking the list at this moment.
    listTail->next.store(fresh, std::memory_order_release);
    listTail = fresh;
    return fresh;
}

namespace {
// The calling thread's record. Only installing a list creates one: looking up the current
// list must allocate nothing, since the out-of-memory handler does it.
ZuThreadInfo* threadInfo(bool create) {
    // Read before the lookup, not after. If the list is freed in between, the record is cached
    // under the old number and the next call looks again instead of trusting it.
    unsigned generation = listGeneration.load(std::memory_order_acquire);
    if (cachedInfo && cachedGeneration == generation) {
        return cachedInfo;
    }
    ZuThreadInfo* info = nullptr;
    if (create) {
        info = findThreadInfo(gettid());
    } else {
        pid_t id = gettid();
        for (info = listHead.load(std::memory_order_acquire); info && info->threadId != id;
             info = info->next.load(std::memory_order_acquire)) {
        }
    }
    // A miss is not cached, so a thread without a record repeats the walk on each lookup until a
    // list is installed for it.
    if (info) {
        cachedInfo = info;
        cachedGeneration = generation;
    }
    return info;
}
} // namespace

ZuThreadInfo* currentThreadInfo() { return threadInfo(true); }

// n is not checked and must lie in 0 to SlotCount - 1. Null means either an empty slot or a thread
// without a record.
void* getThreadSlot(int n) {
    ZuThreadInfo* info = threadInfo(false);
    return info ? info->slots[n] : nullptr;
}

// Creates the record if needed. The address points into that record and so becomes invalid when
// freeThreadInfoList runs.
void** threadSlotAddress(int n) {
    ZuThreadInfo* info = currentThreadInfo();
    return info ? &info->slots[n] : nullptr;
}

// The value is dropped silently when the thread has no record and none can be made.
void setThreadSlot(int n, void* value) {
    if (ZuThreadInfo* info = currentThreadInfo()) {
        info->slots[n] = value;
    }
}

// ---------------------------------------------------------------- messages

void setMessageLoader(ZuMessageLoader loader) { messageLoader = loader; }
ZuMessageLoader currentMessageLoader() { return messageLoader; }

// The buffer must hold ZuMessageBufferUnits units. It ends up empty when there is no loader or the
// loader returns nonzero, and the last unit is forced to NUL, so a longer text is cut to 511
// units.
void loadMessageText(char16_t* buffer, std::uint16_t number) {
    buffer[0] = 0;
    if (messageLoader && messageLoader(number, buffer, ZuMessageBufferUnits) != 0) {
        buffer[0] = 0;
    }
    buffer[ZuMessageBufferUnits - 1] = 0;
}

void sqlStateOfIndex(std::uint16_t index, char16_t out[6]) {
    out[0] = 0;
    if (index == 0) {
        return;
    }
    char16_t buffer[ZuMessageBufferUnits];
    loadMessageText(buffer, index);
    // Only a text of exactly five units is accepted as a state; anything else falls through to the
    // built-in table. The copy of six units includes the terminator.
    if (strLenW(buffer) == 5) {
        copyBytes(out, buffer, 6 * sizeof(char16_t));
        return;
    }
    // Without a resource library the libraries still know every index's state.
    if (const char* state = zuSqlStateOdbc3(index)) {
        // Copies the terminator as well, which requires the table's states to be five characters
        // long.
        for (int i = 0; i < 6; ++i) {
            out[i] = static_cast<unsigned char>(state[i]);
        }
    }
}

// ---------------------------------------------------------------- records

ZuError::ZuError(std::uint16_t number, const char16_t* initial, bool warning, std::uint16_t stateIndex,
                 std::int32_t native)
    : nativeError(native), messageNumber(number), sqlStateIndex(stateIndex),
      flags(warning ? std::uint32_t(Warning) : 0u) {
    // An empty message needs no buffer: getText answers "" without one.
    if (initial && *initial) {
        text.setText(initial);
    }
}

// The only constructor that sets textMode, which later decides how addParamA reads its argument
// and how getTextA converts the message.
ZuError::ZuError(std::uint16_t number, const char* initial, ZuCharSetMode mode, bool warning, std::uint16_t stateIndex,
                 std::int32_t native)
    : nativeError(native), messageNumber(number), sqlStateIndex(stateIndex), textMode(mode),
      flags(warning ? std::uint32_t(Warning) : 0u) {
    // In UTF-16 mode the first byte may be zero although the text is not empty: U+0100 is stored
    // as 00 01 on a little-endian machine. Only two zero bytes mean an empty text there.
    if (initial && (initial[0] || (mode == ZuCharSetUtf16 && initial[1]))) {
        text.setTextFromNarrow(initial, mode);
    }
}

// The converter serves this text only. textMode keeps its default, so narrow parameters added
// later are read as UTF-8.
ZuError::ZuError(std::uint16_t number, const char* initial, UConverter* converter, bool warning,
                 std::uint16_t stateIndex, std::int32_t native)
    : nativeError(native), messageNumber(number), sqlStateIndex(stateIndex),
      flags(warning ? std::uint32_t(Warning) : 0u) {
    if (initial && *initial) {
        text.setTextWithConverter(initial, converter);
    }
}

ZuError::ZuError(std::uint16_t number, const char* initial, std::uint32_t codePage, bool warning,
                 std::uint16_t stateIndex, std::int32_t native)
    : nativeError(native), messageNumber(number), sqlStateIndex(stateIndex),
      flags(warning ? std::uint32_t(Warning) : 0u) {
    if (initial && *initial) {
        text.setTextFromCodePage(initial, codePage);
    }
}

// Neither shared record stores a text or state. The OutOfMemory flag alone makes getText and
// effectiveSqlState answer, so reporting it needs no allocation; the null record reads as an empty
// message with HY000. Static is what the lists check before deleting a removed record.
ZuError::ZuError(StaticKind kind) {
    if (kind == StaticKind::OutOfMemory) {
        flags = Static | OutOfMemory | ParamsIgnored;
        messageNumber = 30190;
    } else {
        flags = Static | ParamsIgnored;
    }
}

// Frees the copies made by remember(); entries from params onward were never filled.
ZuError::~ZuError() {
    for (std::uint32_t i = 0; i < params; ++i) {
        zuFree(paramTexts[i]);
    }
}

const char16_t* ZuError::getText() const {
    if (flags & OutOfMemory) {
        return outOfMemoryText;
    }
    return text.data ? text.data : u"";
}

// The out-of-memory test comes first because that record is usually static too and would otherwise
// answer "".
const char* ZuError::getTextA() {
    if (flags & OutOfMemory) {
        return "Out Of Memory";
    }
    // Static records are shared by every thread: they keep no narrow copy.
    if (isStatic()) {
        return "";
    }
    return text.toNarrow(textMode);
}

void ZuError::effectiveSqlState(char16_t out[6]) const {
    if (sqlState[0]) {
        copyBytes(out, sqlState, sizeof sqlState);
        return;
    }
    if (sqlStateIndex) {
        sqlStateOfIndex(sqlStateIndex, out);
        // An index without a known state leaves out empty; falling through to the default means
        // the caller always gets a state.
        if (out[0]) {
            return;
        }
    }
    const char16_t* fallback = (flags & OutOfMemory) ? u"HY001" : u"HY000";
    copyBytes(out, fallback, 6 * sizeof(char16_t));
}

// Orders by state group, then by row number; other differences count as equal. A 42000 in row 5
// precedes a 01004 in row 1, as group 2 comes before 4. Within a group, records without a row
// precede numbered rows, since rowNumber defaults to -1.
int ZuError::compare(const ZuObject* other) const {
    const auto* that = static_cast<const ZuError*>(other);
    char16_t mine[6], theirs[6];
    effectiveSqlState(mine);
    that->effectiveSqlState(theirs);
    if (!equalBytes(mine, theirs, sizeof mine)) {
        int a = stateGroup(mine), b = stateGroup(theirs);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (rowNumber != that->rowNumber) {
        return rowNumber < that->rowNumber ? -1 : 1;
    }
    return 0;
}

int ZuError::remember(const char16_t* value, std::uint32_t n) {
    // A full table counts as success: the seventeenth value still goes into the text but is not
    // remembered, so paramCount() stays at 16.
    if (params == MaxParams) {
        return 0;
    }
    auto* copy = static_cast<char16_t*>(zuMalloc((std::size_t(n) + 1) * sizeof(char16_t)));
    if (!copy) {
        return 1;
    }
    copyBytes(copy, value, std::size_t(n) * sizeof(char16_t));
    copy[n] = 0;
    paramTexts[params++] = copy;
    return 0;
}

ZuError* ZuError::substituted(int rc, const char16_t* value, std::uint32_t n) {
    // rc is tested first, so a value that could not enter the text is not remembered either.
    // Either failure marks the text as failed and hands back the null record, which turns the rest
    // of a call chain into no-ops.
    if (rc || remember(value, n)) {
        text.flags |= ZuParamStringW::Failed;
        return nullOfCurrent();
    }
    return this;
}

ZuError* ZuError::addParamN(const char16_t* value, std::uint32_t n) {
    // Static records are shared by every thread and never change after start-up.
    if (frozen()) {
        return this;
    }
    // A null value still uses up its placeholder, as "<unknown>", so that the values after it keep
    // their positions.
    if (!value) {
        value = unknownParam;
        n = static_cast<std::uint32_t>(strLenW(unknownParam));
    }
    return substituted(text.addSubStringParam(ZuSubStringW(value, n)), value, n);
}

ZuError* ZuError::addParam(const char16_t* value) {
    return addParamN(value, value ? static_cast<std::uint32_t>(strLenW(value)) : 0);
}

ZuError* ZuError::addNarrow(const char* value, std::uint32_t n, ZuCharSetMode mode) {
    if (frozen()) {
        return this;
    }
    if (!value) {
        return addParamN(nullptr, 0);
    }
    ZuErrorList* list = currentErrorList();
    // A failed conversion can post records into the very list that holds this record. The count
    // taken beforehand separates those from the ones already there.
    std::uint32_t before = list ? list->count : 0;
    auto dropPostedSince = [list, before] {
        // Stops at a pending out-of-memory, because deleteLast would then clear that flag instead
        // of removing a record.
        while (list && list->count > before && !list->oomPending) {
            list->deleteLast();
        }
    };
    ZuStringW wide;
    int rc = wide.assignFromNarrow(value, n, mode);
    // Retried only when the UTF-8 attempt left a record behind and no memory failure is pending;
    // reading the bytes in another code page would not cure a lack of memory.
    if (rc && mode == ZuCharSetUtf8 && list && list->count > before && !list->oomPending) {
        dropPostedSince();
        if (zuAnsiIsUtf8()) {
            // The ANSI code page is UTF-8 itself and would fail the same way: each byte is
            // read as one character instead.
            wide.reset();
            rc = wide.appendAscii(value, n);
        } else {
            rc = wide.assignFromNarrow(value, n, ZuCharSetAnsi);
        }
        if (rc) {
            dropPostedSince();
        }
    }
    // Text that cannot be converted at all appears as "<unknown>" instead of shifting later
    // parameters into its placeholder.
    if (rc) {
        return addParamN(nullptr, 0);
    }
    // An empty value may have no buffer. Passing its null pointer on would print "<unknown>"
    // instead of nothing.
    return addParamN(wide.data ? wide.data : u"", wide.length);
}

ZuError* ZuError::addParamA(const char* value) {
    return addNarrow(value, value ? static_cast<std::uint32_t>(strLen(value)) : 0, textMode);
}

ZuError* ZuError::addConvertedParam(const ZuSubString& value) {
    return addNarrow(value.data, value.length, value.charSetMode);
}

ZuError* ZuError::addNumberParam(std::uint32_t value) {
    if (frozen()) {
        return this;
    }
    // Holds only the copy to be remembered; the text formats the number itself. Ten digits are
    // enough for 4294967295.
    char16_t digits[33];
    std::uint32_t n = uint32ToStrW(value, digits);
    return substituted(text.addNumberParam(value), digits, n);
}

ZuError* ZuError::addSignedParam(std::int32_t value) {
    if (frozen()) {
        return this;
    }
    char16_t digits[33];
    std::uint32_t n = int32ToStrW(value, digits);
    return substituted(text.addSignedParam(value), digits, n);
}

// The values are remembered but not substituted, because the copied text already contains them.
// Taking over paramCounter lets a later addParam go on where the source stopped: after two of
// three values, the next one fills the third placeholder.
void ZuError::copyParamsFrom(const ZuError& other) {
    if (frozen()) {
        return;
    }
    for (std::uint32_t i = 0; i < other.params; ++i) {
        const char16_t* value = other.paramTexts[i];
        if (remember(value, static_cast<std::uint32_t>(strLenW(value)))) {
            text.flags |= ZuParamStringW::Failed;
            break;
        }
    }
    text.paramCounter = other.text.paramCounter;
}

ZuError* ZuError::setSqlState(ZuSqlStateIndex index) {
    if (isStatic()) {
        return this;
    }
    sqlStateIndex = zuIndex(index);
    // An old state text must go first, since effectiveSqlState prefers the text to the index. If
    // the new index has no table entry, the text stays empty and the index is resolved on demand.
    sqlState[0] = 0;
    if (const char* state = zuSqlStateOdbc3(sqlStateIndex)) {
        for (int i = 0; i < 5 && state[i]; ++i) {
            sqlState[i] = static_cast<unsigned char>(state[i]);
        }
        sqlState[5] = 0;
    }
    return this;
}

ZuError* ZuError::setSqlStateText(const char* state) {
    if (isStatic() || !state) {
        return this;
    }
    // Takes at most five characters. An empty string clears both text and index, so the record
    // falls back to its default state.
    int i = 0;
    for (; i < 5 && state[i]; ++i) {
        sqlState[i] = static_cast<unsigned char>(state[i]);
    }
    sqlState[i] = 0;
    sqlStateIndex = 0;
    return this;
}

ZuError* ZuError::appendText(const char16_t* more) {
    if (isStatic() || !more) {
        return this;
    }
    text.paramCounter = 0;
    if (text.appendText(more)) {
        text.flags |= ZuParamStringW::Failed;
    } else if (text.data) {
        // getText hands out this buffer as a terminated string, so the NUL is written at the new
        // length.
        text.buffer()[text.length] = 0;
    }
    return this;
}

ZuError* ZuError::appendTextA(const char* more) {
    if (isStatic() || !more) {
        return this;
    }
    text.paramCounter = 0;
    if (text.appendAscii(more, static_cast<std::uint32_t>(strLen(more)))) {
        text.flags |= ZuParamStringW::Failed;
    } else if (text.data) {
        text.buffer()[text.length] = 0;
    }
    return this;
}

// Moves the record from one counter of its list to the other. The early return for warnings keeps
// a repeated call from counting it twice; a record in no list only changes its flag.
void ZuError::demoteToWarning() {
    if (isWarning() || isStatic()) {
        return;
    }
    flags |= Warning;
    if (owner) {
        --owner->errorCount;
        ++owner->warningCount;
    }
}

// ---------------------------------------------------------------- lists

ZuErrorList::ZuErrorList(ZuObject* listOwner, bool keep) : owner(listOwner), keepAll(keep ? 1 : 0) {
    // last(), deleteLast() and removeLast() depend on the newest record being at the end until
    // sortRecords() is called.
    sortFlags = AppendOnly | AppendOnlyToo;
    flags = 0; // records are deleted by clear(), which spares the static ones
    growBy = 16;
}

ZuErrorList::~ZuErrorList() {
    clear();
    // Restores the previous list only while this one is still current; if the slot holds another
    // list, it is left alone.
    if (installedSlot && *installedSlot == this) {
        popCurrent();
    }
}

void ZuErrorList::clear() {
    while (count) {
        ZuError* record = detach(count - 1);
        if (!record->isStatic()) {
            delete record;
        }
    }
    // detach() has already uncounted every record. What can be left is the error counted for a
    // pending out-of-memory, which has no record.
    errorCount = warningCount = 0;
    oomPending = 0;
    cursor = 0;
}

ZuError* ZuErrorList::outOfMemoryError() { return zuStaticOutOfMemoryError(); }
ZuError* ZuErrorList::nullError() { return zuStaticNullError(); }

ZuError* ZuErrorList::newError(std::uint16_t number, const char16_t* text, bool warning, std::uint16_t stateIndex,
                               std::int32_t native) {
    return new ZuError(number, text, warning, stateIndex, native);
}

ZuError* ZuErrorList::newErrorConverted(std::uint16_t number, const char* text, UConverter* converter, bool warning,
                                        std::uint16_t stateIndex, std::int32_t native) {
    return new ZuError(number, text, converter, warning, stateIndex, native);
}

ZuError* ZuErrorList::newErrorInCodePage(std::uint16_t number, const char* text, std::uint32_t codePage, bool warning,
                                         std::uint16_t stateIndex, std::int32_t native) {
    return new ZuError(number, text, codePage, warning, stateIndex, native);
}

ZuError* ZuErrorList::newErrorInMode(std::uint16_t number, const char* text, ZuCharSetMode mode, bool warning,
                                     std::uint16_t stateIndex, std::int32_t native) {
    return new ZuError(number, text, mode, warning, stateIndex, native);
}

// On success the list owns the record and will delete it. On failure owner and counters are
// untouched and the caller must still release it.
int ZuErrorList::add(ZuError* record) {
    if (ZuSortedArray::add(record)) {
        return 1;
    }
    record->owner = this;
    if (record->isWarning()) {
        ++warningCount;
    } else {
        ++errorCount;
    }
    return 0;
}

// Takes over the record in every case, so callers must go on with the returned one. Without
// keepAll, anything after the first error is dropped, warnings included, while warnings posted
// before it stay.
ZuError* ZuErrorList::addToCurrent(ZuError* record) {
    if (!keepAll && errorCount != 0) {
        delete record;
        return nullError();
    }
    if (!record) {
        return nullError();
    }
    if (add(record)) {
        // Not listed: nobody else holds it, so it is released here. The caller gets the
        // null record, on which further parameters do nothing.
        delete record;
        return nullError();
    }
    return record;
}

// index must be below count. Ownership passes to the caller, and clearing owner keeps a later
// demoteToWarning from changing this list's counters. Positions shift, so iteration starts over.
ZuError* ZuErrorList::detach(std::uint32_t index) {
    auto* record = static_cast<ZuError*>(detachAt(index));
    record->owner = nullptr;
    if (record->isWarning()) {
        --warningCount;
    } else {
        --errorCount;
    }
    cursor = 0;
    return record;
}

// The out-of-memory comes out before any record and only once: with the flag and two records,
// three calls return something and the fourth returns null. The caller deletes what it gets unless
// isStatic().
ZuError* ZuErrorList::removeFirst() {
    if (oomPending) {
        oomPending = 0;
        --errorCount;
        return outOfMemoryError();
    }
    return count ? detach(0) : nullptr;
}

ZuError* ZuErrorList::removeLast() {
    // Seen from the back, the flag counts as the newest entry, so it is taken before the last
    // record.
    if (oomPending) {
        oomPending = 0;
        --errorCount;
        return outOfMemoryError();
    }
    return count ? detach(count - 1) : nullptr;
}

ZuError* ZuErrorList::last() {
    if (oomPending) {
        return outOfMemoryError();
    }
    return count ? static_cast<ZuError*>(ZuArray::at(count - 1)) : nullptr;
}

void ZuErrorList::deleteLast() {
    ZuError* record = removeLast();
    if (record && !record->isStatic()) {
        delete record;
    }
}

ZuError* ZuErrorList::first() {
    cursor = 0;
    return next();
}

// cursor is the index of the record to return next. Iteration covers stored records only; a
// pending out-of-memory is not visited.
ZuError* ZuErrorList::next() {
    if (cursor >= count) {
        return nullptr;
    }
    return static_cast<ZuError*>(ZuArray::at(cursor++));
}

ZuError* ZuErrorList::at(std::uint32_t index) {
    if (index >= count) {
        return nullptr;
    }
    // Lets next() continue behind this record: after at(2) it returns index 3. An index out of
    // range leaves the cursor alone.
    cursor = index + 1;
    return static_cast<ZuError*>(ZuArray::at(index));
}

// 0 is an empty list, 1 mixed, 2 errors only, 3 warnings only. A pending out-of-memory makes it 2
// even without a stored record.
int ZuErrorList::contentKind() const {
    if (errorCount && warningCount) {
        return 1;
    }
    if (errorCount) {
        return 2;
    }
    return warningCount ? 3 : 0;
}

void ZuErrorList::demoteAllToWarnings() {
    if (oomPending) {
        // A warning of its own that still says HY001. When it cannot be made, the flagged
        // error stays: the list must not lose the out-of-memory.
        ZuError* record = newError(2, outOfMemoryText, true, 0, 0);
        oomPending = 0;
        --errorCount;
        if (record) {
            record->flags |= ZuError::OutOfMemory;
        }
        if (!record || add(record)) {
            delete record;
            // The out-of-memory handler may have flagged this list again while add() failed;
            // testing the flag keeps the error from being counted twice.
            if (!oomPending) {
                oomPending = 1;
                ++errorCount;
            }
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        static_cast<ZuError*>(ZuArray::at(i))->demoteToWarning();
    }
}

void ZuErrorList::demoteFrom(std::uint32_t index) {
    // Starts behind index, or at the unvisited records when index is out of range. With five
    // records, index 1 demotes 2 to 4; index 9 with the cursor at 3 demotes 3 and 4.
    std::uint32_t from = index < count ? index + 1 : cursor;
    for (std::uint32_t i = from; i < count; ++i) {
        static_cast<ZuError*>(ZuArray::at(i))->demoteToWarning();
    }
    cursor = count;
}

void ZuErrorList::moveLastTo(std::uint32_t index) {
    if (count == 0 || index >= count) {
        return;
    }
    // Uses detachAt, not detach(), because the record stays in this list: owner and counters must
    // not change. Moving the last of A B C D to 1 gives A D B C.
    ZuObject* record = detachAt(count - 1);
    // The slot just freed guarantees room: this insertion cannot fail.
    insertAt(record, index);
}

void ZuErrorList::appendCopiesOf(ZuErrorList& source) {
    // The flag is passed on as a flag and counted once, even if both lists have it.
    if (source.oomPending && !oomPending) {
        ++errorCount;
        oomPending = 1;
    }
    for (std::uint32_t i = 0; i < source.count; ++i) {
        auto* from = static_cast<ZuError*>(source.ZuArray::at(i));
        ZuError* copy =
            newError(from->messageNumber, from->getText(), from->isWarning(), from->sqlStateIndex, from->nativeError);
        if (!copy) {
            // A record that cannot be copied is skipped and the remaining ones are still tried.
            continue;
        }
        // A state set from text has no index, so newError alone would lose it.
        if (from->sqlState[0]) {
            copyBytes(copy->sqlState, from->sqlState, sizeof copy->sqlState);
        }
        copy->copyParamsFrom(*from);
        if (add(copy)) {
            delete copy;
        }
    }
}

int ZuErrorList::sortRecords() { return count >= 2 ? sort() : 0; }

void ZuErrorList::pushCurrent() { pushCurrentOf(currentThreadInfo()); }

// There is room for one previous list, so a list must be popped before it is pushed again;
// otherwise it would become its own predecessor. With a null thread nothing is installed and
// popCurrent does nothing.
void ZuErrorList::pushCurrentOf(ZuThreadInfo* thread) {
    if (!thread) {
        return;
    }
    previousList = static_cast<ZuErrorList*>(thread->slots[0]);
    thread->slots[0] = this;
    installedSlot = &thread->slots[0];
}

void ZuErrorList::popCurrent() {
    if (installedSlot) {
        *installedSlot = previousList;
        // Makes a second pop, or the destructor after a pop, leave the slot alone.
        installedSlot = nullptr;
    }
}

// ---------------------------------------------------------------- current list

ZuErrorList* currentErrorList() { return static_cast<ZuErrorList*>(getThreadSlot(0)); }

// Removes whichever list is on top without creating a thread record; null when none is installed.
ZuErrorList* popCurrentErrorList() {
    ZuThreadInfo* info = threadInfo(false);
    if (!info || !info->slots[0]) {
        return nullptr;
    }
    auto* list = static_cast<ZuErrorList*>(info->slots[0]);
    info->slots[0] = list->previousList;
    return list;
}

ZuObject* currentErrorListOwner() {
    ZuErrorList* list = currentErrorList();
    return list ? list->owner : nullptr;
}

// While an out-of-memory is pending this is normally the shared static record, on which appended
// text has no effect.
ZuError* currentError() {
    ZuErrorList* list = currentErrorList();
    return list ? list->last() : nullptr;
}

std::uint16_t currentErrorNumber() {
    ZuError* record = currentError();
    return record ? record->messageNumber : 0;
}

void discardCurrentError() {
    if (ZuErrorList* list = currentErrorList()) {
        list->deleteLast();
    }
}

namespace {
// Never returns null, so callers can chain on the result. The record starts with no state index
// and reads as HY000 until the caller sets one; without a loader its text is empty but its number
// is kept.
ZuError* post(std::uint16_t number, bool warning) {
    ZuErrorList* list = currentErrorList();
    if (!list) {
        return zuStaticNullError();
    }
    char16_t buffer[ZuMessageBufferUnits];
    loadMessageText(buffer, number);
    return list->addToCurrent(list->newError(number, buffer, warning, 0, 0));
}
} // namespace

ZuError* postMessageError(std::uint16_t number) { return post(number, false); }
ZuError* postMessageWarning(std::uint16_t number) { return post(number, true); }

void appendTextToCurrentError(const char16_t* more) {
    if (ZuError* record = currentError()) {
        record->appendText(more);
    }
}

void appendTextToCurrentErrorA(const char* more) {
    if (ZuError* record = currentError()) {
        record->appendTextA(more);
    }
}

void appendMessageToCurrentError(std::uint16_t number) {
    char16_t buffer[ZuMessageBufferUnits];
    loadMessageText(buffer, number);
    appendTextToCurrentError(buffer);
}

ZuError* appendMessageToErrorAt(std::uint16_t number, std::uint32_t index) {
    ZuErrorList* list = currentErrorList();
    // at() also moves the list's cursor, so a running first()/next() loop continues behind this
    // record.
    ZuError* record = list ? list->at(index) : nullptr;
    if (!record) {
        return zuStaticNullError();
    }
    char16_t buffer[ZuMessageBufferUnits];
    loadMessageText(buffer, number);
    return record->appendText(buffer);
}

bool outOfMemoryPending() noexcept {
    ZuErrorList* list = currentErrorList();
    return list && list->oomPending;
}

void recordOutOfMemory() noexcept {
    ZuErrorList* list = currentErrorList();
    if (!list) {
        return;
    }
    // A list that keeps only its first error gives that error up for the out-of-memory: errorCount
    // drops from 1 to 0 here and returns to 1 below.
    if (!list->keepAll && list->errorCount != 0 && !list->oomPending) {
        ZuError* last = list->removeLast();
        if (last && !last->isStatic()) {
            delete last;
        }
    }
    // However many allocations fail, the flag is set and counted once until it is taken out.
    if (!list->oomPending) {
        ++list->errorCount;
        list->oomPending = 1;
    }
}
