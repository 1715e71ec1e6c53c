#include "basesql.h"

#include "baseerr.h"
#include "zucharcv.h"
#include "zutext.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <new>
#include <type_traits>

ZU_IDENT("basesql.cpp", "1.1", "2026-12-28");

namespace {

bool isWordToken(const ZuTokenW& t) { return t.type == ZuTokenWord || t.type == ZuTokenName; }

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Keywords are ASCII: an equal-length compare folding a-z is all a keyword test needs, and
// it copies nothing.
bool isKeyword(const ZuSubStringW& t, const char16_t* keyword) {
    std::uint32_t i = 0;
    for (; keyword[i]; ++i) {
        if (i >= t.length || asciiUpper(t.data[i]) != keyword[i]) {
            return false;
        }
    }
    return i == t.length;
}

bool isWord(const ZuTokenW& t, const char16_t* keyword) { return isWordToken(t) && isKeyword(t, keyword); }

std::uint32_t tokenEnd(const ZuTokenW& t) { return t.start + t.length; }

void setUpScanner(ZuScannerW& s, const char16_t quotes[3], std::uint32_t bracketQuoting) {
    s.quoteChars[0] = quotes[0];
    s.quoteChars[1] = quotes[1];
    s.quoteChars[2] = quotes[2];
    s.returnComments = 1;
    s.bracketQuoting = bracketQuoting ? 1 : 0;
}

// The next token that is not a comment.
std::uint32_t nextSignificant(ZuScannerW& s, ZuTokenW& t, std::int32_t mode = ZuScanNames) {
    do {
        s.nextToken(t, mode);
    } while (t.type == ZuTokenComment);
    return t.type;
}

bool isPlainOrdinal(const ZuTokenW& t) {
    if (t.type != ZuTokenNumber || t.length == 0) {
        return false;
    }
    for (std::uint32_t i = 0; i < t.length; ++i) {
        if (t.data[i] < u'0' || t.data[i] > u'9') {
            return false;
        }
    }
    return true;
}

// Where a position of the text lands after an edit that replaced [start, start + removed)
// by added units. A position inside the replaced range keeps its offset from the start.
std::uint32_t movedBy(std::uint32_t p, std::uint32_t start, std::uint32_t removed, std::uint32_t added) {
    if (p < start) {
        return p;
    }
    if (p >= start + removed) {
        return p - removed + added;
    }
    return p;
}

template <class View, class Unit>
void repointView(View& v, const Unit* oldText, std::uint32_t oldLength, const Unit* newText) {
    if (v.data && oldText && v.data >= oldText && v.data <= oldText + oldLength) {
        v.data = newText + (v.data - oldText);
    }
}

} // namespace

// ---- conversions ------------------------------------------------------------------------

namespace {

std::uint32_t converterId(ZuCharSetMode mode, std::uint32_t codePage) {
    return mode == ZuCharSetUtf16 ? zucp::Utf16LE : mode == ZuCharSetUtf8 ? zucp::Utf8 : codePage;
}

// A converter of the pool, given back when the borrower ends.
class PooledConverter {
public:
    PooledConverter(ZuConverterPool* pool, std::uint32_t id) : pool(pool), id(id) {
        if (pool) {
            converter = pool->acquire(id, &context);
        } else {
            UErrorCode error = U_ZERO_ERROR;
            const char* name = ianaNameOf(id);
            converter = name ? ucnv_open(name, &error) : nullptr;
            if (!converter) {
                postIcuStatus(U_FAILURE(error) ? error : U_FILE_ACCESS_ERROR);
            }
        }
    }
    ~PooledConverter() {
        if (!converter) {
            return;
        }
        if (pool) {
            pool->release(id, converter, context);
        } else {
            ucnv_close(converter);
        }
    }
    PooledConverter(const PooledConverter&) = delete;
    PooledConverter& operator=(const PooledConverter&) = delete;

    ZuConverterPool* pool;
    std::uint32_t id;
    UConverter* converter = nullptr;
    ZuSubstitutionContext* context = nullptr;
};

bool failed(UErrorCode error) {
    if (U_FAILURE(error)) {
        postIcuStatus(error);
        return true;
    }
    return false;
}

} // namespace

int baseWideToNarrow(const char16_t* text, std::uint32_t n, ZuCharSetMode mode, std::uint32_t codePage,
                     ZuConverterPool* pool, ZuString& out) {
    if (mode == ZuCharSetUtf16) {
        if (out.allocate(n * 2, ZuCharSetUtf16)) {
            return 1;
        }
        if (n) {
            std::memcpy(out.buffer(), text, std::size_t(n) * 2);
        }
        out.length = out.assignedLength = n * 2;
        out.buffer()[out.length] = 0;
        return 0;
    }
    std::int32_t need = 0;
    UErrorCode error = U_ZERO_ERROR;
    if (mode == ZuCharSetUtf8) {
        u_strToUTF8(nullptr, 0, &need, text, static_cast<std::int32_t>(n), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
            error = U_ZERO_ERROR;
        }
        if (failed(error) || out.allocate(static_cast<std::uint32_t>(need), ZuCharSetUtf8)) {
            return 1;
        }
        u_strToUTF8(out.buffer(), need + 1, &need, text, static_cast<std::int32_t>(n), &error);
        if (failed(error)) {
            return 1;
        }
    } else {
        PooledConverter c(pool, converterId(mode, codePage));
        if (!c.converter) {
            return 1;
        }
        need = ucnv_fromUChars(c.converter, nullptr, 0, text, static_cast<std::int32_t>(n), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
            error = U_ZERO_ERROR;
        }
        if (failed(error) || out.allocate(static_cast<std::uint32_t>(need), mode)) {
            return 1;
        }
        ucnv_fromUChars(c.converter, out.buffer(), need + 1, text, static_cast<std::int32_t>(n), &error);
        if (failed(error)) {
            return 1;
        }
    }
    out.length = out.assignedLength = static_cast<std::uint32_t>(need);
    out.charSetMode = mode;
    out.buffer()[out.length] = 0;
    return 0;
}

int baseNarrowToWide(const char* text, std::uint32_t n, ZuCharSetMode mode, std::uint32_t codePage,
                     ZuConverterPool* pool, ZuStringW& out) {
    if (mode == ZuCharSetUtf16) {
        std::uint32_t units = n / 2;
        if (out.allocate(units)) {
            return 1;
        }
        if (units) {
            std::memcpy(out.buffer(), text, std::size_t(units) * 2);
        }
        out.length = units;
        out.buffer()[units] = 0;
        return 0;
    }
    std::int32_t need = 0;
    UErrorCode error = U_ZERO_ERROR;
    if (mode == ZuCharSetUtf8) {
        u_strFromUTF8(nullptr, 0, &need, text, static_cast<std::int32_t>(n), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
            error = U_ZERO_ERROR;
        }
        if (failed(error) || out.allocate(static_cast<std::uint32_t>(need))) {
            return 1;
        }
        u_strFromUTF8(out.buffer(), need + 1, &need, text, static_cast<std::int32_t>(n), &error);
        if (failed(error)) {
            return 1;
        }
    } else {
        PooledConverter c(pool, converterId(mode, codePage));
        if (!c.converter) {
            return 1;
        }
        need = ucnv_toUChars(c.converter, nullptr, 0, text, static_cast<std::int32_t>(n), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
            error = U_ZERO_ERROR;
        }
        if (failed(error) || out.allocate(static_cast<std::uint32_t>(need))) {
            return 1;
        }
        ucnv_toUChars(c.converter, out.buffer(), need + 1, text, static_cast<std::int32_t>(n), &error);
        if (failed(error)) {
            return 1;
        }
    }
    out.length = static_cast<std::uint32_t>(need);
    out.buffer()[out.length] = 0;
    return 0;
}

// ---- classification ---------------------------------------------------------------------

BaseSqlStringW::~BaseSqlStringW() = default;

BaseSqlStatementKind BaseSqlStringW::classifyStatement() {
    if (kind != BaseSqlStatementKind::Unclassified) {
        return kind;
    }
    ZuScannerW s(data, length);
    setUpScanner(s, quoteChars, bracketQuoting);
    s.returnComments = 0;
    s.skipComments = 1;
    ZuTokenW t;
    do {
        s.nextToken(t, ZuScanNames);
    } while (t.type == '(');
    if (!isWordToken(t)) {
        kind = BaseSqlStatementKind::None;
        objectKind = BaseSqlObjectKind::None;
        return kind;
    }
    verb.set(t.data, t.length);
    static constexpr struct {
        const char16_t* word;
        BaseSqlStatementKind kind;
    } verbs[] = {
        {u"SELECT", BaseSqlStatementKind::Select}, {u"INSERT", BaseSqlStatementKind::Insert},
        {u"UPDATE", BaseSqlStatementKind::Update}, {u"DELETE", BaseSqlStatementKind::Delete},
        {u"CREATE", BaseSqlStatementKind::Create}, {u"ALTER", BaseSqlStatementKind::Alter},
        {u"DROP", BaseSqlStatementKind::Drop},     {u"GRANT", BaseSqlStatementKind::Grant},
        {u"REVOKE", BaseSqlStatementKind::Revoke}, {u"WITH", BaseSqlStatementKind::Select},
        {u"XQUERY", BaseSqlStatementKind::XQuery},
    };
    kind = BaseSqlStatementKind::Other;
    for (const auto& v : verbs) {
        if (isKeyword(verb, v.word)) {
            kind = v.kind;
            break;
        }
    }
    s.nextToken(t, ZuScanNames);
    if (!isWordToken(t)) {
        objectKind = BaseSqlObjectKind::None;
        return kind;
    }
    objectWord.set(t.data, t.length);
    objectKind = isKeyword(objectWord, u"TABLE")     ? BaseSqlObjectKind::Table
                 : isKeyword(objectWord, u"INDEX")   ? BaseSqlObjectKind::Index
                 : isKeyword(objectWord, u"VIEW")    ? BaseSqlObjectKind::View
                 : isKeyword(objectWord, u"SYNONYM") ? BaseSqlObjectKind::Synonym
                                                     : BaseSqlObjectKind::Other;
    return kind;
}

// ---- the clause scan --------------------------------------------------------------------

int BaseSqlStringW::analyzeClauses(std::uint32_t flags, std::uint16_t* orderByCount) {
    if (orderByCount) {
        *orderByCount = 0;
    }
    classifyStatement();
    const bool collect = flags & BaseSqlScan::CollectMarkers;
    const bool clauses = flags & BaseSqlScan::FindClauses;
    const bool select = kind == BaseSqlStatementKind::Select;
    const bool positionedKind = kind == BaseSqlStatementKind::Update || kind == BaseSqlStatementKind::Delete;
    bool rewrite = select && (flags & BaseSqlScan::RewriteOrderBy);
    if (collect) {
        markerPositions.count = 0;
    }
    auto record = [&](std::uint32_t position) { return markerPositions.appendValue(position); };

    ZuScannerW s(data, length);
    setUpScanner(s, quoteChars, bracketQuoting);
    ZuTokenW t;
    bool pending = false;
    std::uint32_t previousEnd = 0;
    // Parentheses are counted, not nested by the scanner: the select list, FROM and ORDER BY
    // of the statement itself are those at the depth of its first word.
    std::uint32_t depth = 0;
    std::uint32_t topDepth = 0;
    bool firstWordSeen = false;
    bool inFromList = false;
    // The ORDER BY rewrite: the first top-level FROM, the top-level commas of the select
    // list before it, and the extent of the top-level ORDER BY list.
    constexpr std::uint32_t None = 0xFFFFFFFFu;
    std::uint32_t fromPos = None;
    std::uint32_t selectCommas = 0;
    enum { BeforeOrderBy, InOrderBy, AfterOrderBy } order = BeforeOrderBy;
    std::uint32_t listStart = 0;
    std::uint32_t listEnd = 0;
    bool firstSelectWord = false;

    for (;;) {
        if (!pending) {
            s.nextToken(t, ZuScanNames);
        }
        pending = false;
        if (t.type == ZuTokenEnd) {
            break;
        }
        if (t.type == ZuTokenComment) {
            continue;
        }
        const bool top = depth == topDepth;
        if (t.type == '(') {
            if (!firstWordSeen) {
                ++topDepth;
            }
            ++depth;
        } else if (t.type == ')') {
            if (depth) {
                --depth;
            }
            if (order == InOrderBy && depth < topDepth) {
                order = AfterOrderBy;
            }
        }
        const bool word = isWordToken(t);
        const bool firstWord = word && !firstWordSeen;
        if (word) {
            firstWordSeen = true;
        }

        if (select && word) {
            if (firstWord && isKeyword(t, u"WITH")) {
                // A leading common table expression: each body is read as one token, so its
                // clauses are not taken for the statement's; its markers still count.
                hasWith = 1;
                s.parenNesting = 1;
                bool bodyRead = false;
                bool sawAs = false;
                for (;;) {
                    nextSignificant(s, t);
                    if (t.type == ZuTokenEnd) {
                        break;
                    }
                    if (t.type == '?') {
                        if (collect && record(t.start)) {
                            return 1;
                        }
                        continue;
                    }
                    if (t.type == ZuTokenQuoted && t.length && t.data[0] == u'(') {
                        if (collect) {
                            ZuScannerW body(t.data, t.length);
                            setUpScanner(body, quoteChars, bracketQuoting);
                            ZuTokenW b;
                            while (body.nextToken(b, ZuScanNames) != ZuTokenEnd) {
                                if (b.type == '?' && record(t.start + b.start)) {
                                    return 1;
                                }
                            }
                        }
                        bodyRead = sawAs;
                        continue;
                    }
                    if (bodyRead && t.type == ',') {
                        bodyRead = sawAs = false;
                        continue;
                    }
                    if (bodyRead) {
                        break;
                    }
                    sawAs = isWord(t, u"AS");
                }
                s.parenNesting = 0;
                previousEnd = t.start;
                pending = true;
                continue;
            }
            if (isKeyword(t, u"START")) {
                // START WITH of a hierarchical query: nothing to do with a table expression.
                previousEnd = tokenEnd(t);
                continue;
            }
            if (top && fromPos == None && isKeyword(t, u"SELECT")) {
                // The select list of the statement itself begins here (after any table
                // expressions): its commas are what the ordinals count.
                selectCommas = 0;
                firstSelectWord = true;
                previousEnd = tokenEnd(t);
                continue;
            }
            if (firstSelectWord && isKeyword(t, u"DISTINCT")) {
                rewrite = false;
            }
            firstSelectWord = false;
            if (isKeyword(t, u"FROM")) {
                inFromList = true;
                if (top && fromPos == None) {
                    fromPos = t.start;
                }
            } else if (isKeyword(t, u"WHERE") || isKeyword(t, u"ORDER") || isKeyword(t, u"MINUS")) {
                inFromList = false;
            }
            if (isKeyword(t, u"FOR")) {
                std::uint32_t at = previousEnd;
                if (s.matchPhrase(t, u"FOR UPDATE")) {
                    forUpdatePos = at;
                    break;
                }
            } else if (isKeyword(t, u"UNION")) {
                hasUnion = 1;
                inFromList = false;
            } else if (isKeyword(t, u"INTERSECT")) {
                hasIntersect = 1;
                inFromList = false;
            } else if (isKeyword(t, u"HAVING")) {
                hasHaving = 1;
                inFromList = false;
            } else if (isKeyword(t, u"COMPUTE")) {
                hasCompute = 1;
                inFromList = false;
            } else if (isKeyword(t, u"GROUP")) {
                if (s.matchPhrase(t, u"GROUP BY")) {
                    hasGroupBy = 1;
                    inFromList = false;
                }
            } else if (top && (isKeyword(t, u"EXCEPT") || isKeyword(t, u"MINUS"))) {
                rewrite = false;
            }
        } else if (select && inFromList && t.type == ',') {
            hasMultipleTables = 1;
        }

        if (t.type == '?') {
            if (collect && record(t.start)) {
                return 1;
            }
            if (order == InOrderBy) {
                listEnd = tokenEnd(t);
            }
            previousEnd = tokenEnd(t);
            continue;
        }
        if (!(flags & BaseSqlScan::RewriteOrderBy) && !(clauses && word)) {
            previousEnd = tokenEnd(t);
            continue;
        }

        if (positionedKind && word && isKeyword(t, u"WHERE")) {
            const std::uint32_t whereStart = t.start;
            if (s.matchPhrase(t, u"WHERE CURRENT OF")) {
                ZuTokenW name;
                nextSignificant(s, name, ZuScanNormal);
                if (name.type == ZuTokenEnd) {
                    postErrorMessage(ZuSqlStateIndex::S42000, BaseSqlMessage::NoCursorName)
                        ->setSqlState(ZuSqlStateIndex::S42000);
                    return 1;
                }
                // The start of CURRENT rather than WHERE plus one blank: any white space may
                // stand between the words.
                ZuScannerW words(data + whereStart, length - whereStart);
                ZuTokenW w;
                words.nextToken(w, ZuScanNames);
                words.nextToken(w, ZuScanNames);
                currentOfPos = whereStart + w.start;
                cursorName.set(name.data, name.length);
                currentOfLength = tokenEnd(name) - currentOfPos;
                break;
            }
        }

        if (rewrite) {
            if (order == BeforeOrderBy) {
                if (t.type == ',' && top && fromPos == None) {
                    ++selectCommas;
                } else if (word && top && fromPos != None && isKeyword(t, u"ORDER") && s.matchPhrase(t, u"ORDER BY")) {
                    order = InOrderBy;
                    listStart = listEnd = tokenEnd(t);
                }
            } else if (order == InOrderBy) {
                if (top && word && (isKeyword(t, u"LIMIT") || isKeyword(t, u"OFFSET") || isKeyword(t, u"FETCH"))) {
                    order = AfterOrderBy;
                } else if (depth >= topDepth) {
                    listEnd = tokenEnd(t);
                }
            }
        }
        previousEnd = tokenEnd(t);
    }

    if (rewrite && !hasUnion && !hasIntersect && order != BeforeOrderBy && listEnd > listStart) {
        return rewriteOrderBy(fromPos, selectCommas, listStart, listEnd, orderByCount);
    }
    return 0;
}

namespace {

// One item of an ORDER BY list: its extent, where its ASC, DESC or NULLS part begins, and
// whether it must stay where it is (an ordinal, or an item with a marker).
struct OrderItem {
    static constexpr std::uint32_t None = 0xFFFFFFFFu;
    std::uint32_t start = None;
    std::uint32_t end = 0;
    std::uint32_t expressionEnd = None;
    bool stays = false;
};

// Reads the item at t (the scanner's current token) up to its top-level comma, which is
// left in t.
void readOrderItem(ZuScannerW& s, ZuTokenW& t, OrderItem& item) {
    item = OrderItem();
    std::uint32_t depth = 0;
    std::uint32_t expressionTokens = 0;
    bool ordinal = false;
    bool marker = false;
    for (; t.type != ZuTokenEnd; s.nextToken(t, ZuScanNames)) {
        if (t.type == ZuTokenComment) {
            continue;
        }
        if (t.type == ',' && depth == 0) {
            break;
        }
        if (t.type == '(') {
            ++depth;
        } else if (t.type == ')' && depth) {
            --depth;
        } else if (t.type == '?') {
            marker = true;
        }
        if (item.start == OrderItem::None) {
            item.start = t.start;
        }
        if (depth == 0 && item.expressionEnd == OrderItem::None && isWordToken(t) &&
            (isKeyword(t, u"ASC") || isKeyword(t, u"DESC") || isKeyword(t, u"NULLS"))) {
            item.expressionEnd = expressionTokens ? item.end : t.start;
        }
        if (item.expressionEnd == OrderItem::None) {
            if (expressionTokens == 0) {
                ordinal = isPlainOrdinal(t);
            }
            ++expressionTokens;
        }
        item.end = tokenEnd(t);
    }
    if (item.start == OrderItem::None) {
        item.start = item.end = t.start;
    }
    if (item.expressionEnd == OrderItem::None) {
        item.expressionEnd = item.end;
    }
    item.stays = (ordinal && expressionTokens == 1) || marker || item.expressionEnd == item.start;
}

} // namespace

// Rebuilds the ORDER BY list [listStart, listEnd) and adds the moved items before fromPos.
int BaseSqlStringW::rewriteOrderBy(std::uint32_t fromPos, std::uint32_t selectCommas, std::uint32_t listStart,
                                   std::uint32_t listEnd, std::uint16_t* orderByCount) {
    const char16_t* base = data + listStart;
    const std::uint32_t oldListLength = listEnd - listStart;
    ZuScannerW s(base, oldListLength);
    setUpScanner(s, quoteChars, bracketQuoting);
    ZuTokenW t;
    OrderItem item;

    // A first pass only decides: a list of ordinals and marker items is left as written.
    std::uint32_t movable = 0;
    for (s.nextToken(t, ZuScanNames); t.type != ZuTokenEnd;) {
        readOrderItem(s, t, item);
        movable += item.stays ? 0 : 1;
        if (t.type == ',') {
            s.nextToken(t, ZuScanNames);
        }
    }
    if (movable == 0) {
        return 0;
    }

    ZuStringW addition;
    ZuStringW list;
    // Markers of kept items move with them: their offsets in the new list first, their final
    // places once the addition's length is known.
    std::uint32_t firstListMarker = markerPositions.count;
    std::uint32_t listMarkerEnd = 0;
    for (std::uint32_t i = 0; i < markerPositions.count; ++i) {
        std::uint32_t p = markerAt(i);
        if (p >= listStart && p < listEnd) {
            firstListMarker = firstListMarker < i ? firstListMarker : i;
            listMarkerEnd = i + 1;
        }
    }
    ZuArrayZUSIZE_T newListOffsets;
    std::uint32_t markerIndex = firstListMarker;
    std::uint32_t moved = 0;
    bool firstItem = true;
    if (list.appendChar(u' ')) {
        return 1;
    }
    s.setText(base, oldListLength);
    for (s.nextToken(t, ZuScanNames); t.type != ZuTokenEnd;) {
        readOrderItem(s, t, item);
        if (!firstItem && list.appendChar(u',')) {
            return 1;
        }
        firstItem = false;
        if (item.stays) {
            for (; markerIndex < listMarkerEnd && markerAt(markerIndex) < listStart + item.end; ++markerIndex) {
                std::uint32_t p = markerAt(markerIndex) - listStart - item.start;
                if (newListOffsets.appendValue(list.length + p)) {
                    return 1;
                }
            }
            if (list.append(base + item.start, item.end - item.start)) {
                return 1;
            }
        } else {
            // The item's own text goes into the select list, its comments made blanks (a
            // line comment there would swallow the rest of the line).
            if (addition.appendChar(u',')) {
                return 1;
            }
            ZuScannerW words(base + item.start, item.expressionEnd - item.start);
            setUpScanner(words, quoteChars, bracketQuoting);
            ZuTokenW w;
            std::uint32_t gapStart = 0;
            while (words.nextToken(w, ZuScanNames) != ZuTokenEnd) {
                if (addition.append(base + item.start + gapStart, w.start - gapStart) ||
                    (w.type == ZuTokenComment ? addition.appendChar(u' ') : addition.append(w.data, w.length))) {
                    return 1;
                }
                gapStart = tokenEnd(w);
            }
            if (list.appendUnsigned(selectCommas + 2 + moved) ||
                (item.expressionEnd < item.end &&
                 list.append(base + item.expressionEnd, item.end - item.expressionEnd))) {
                return 1;
            }
            ++moved;
        }
        if (t.type == ',') {
            s.nextToken(t, ZuScanNames);
        }
    }
    if (list.appendChar(u' ') || addition.appendChar(u' ') || ownText()) {
        return 1;
    }
    const std::uint32_t added = addition.length;
    std::uint32_t verbAt = verb.data ? static_cast<std::uint32_t>(verb.data - data) : 0;
    std::uint32_t objectAt = objectWord.data ? static_cast<std::uint32_t>(objectWord.data - data) : 0;
    // Room for both edits first, so that a failure leaves the text and its positions as
    // they were.
    const std::uint64_t after = std::uint64_t(length) - oldListLength + list.length + added;
    const std::uint64_t room = (after > length ? after : length) + 1;
    if (room > 0xFFFFFFFFu || (capacity < room && reserve(static_cast<std::uint32_t>(room)))) {
        return 1;
    }
    if (replace(listStart, oldListLength, list.data, list.length) || replace(fromPos, 0, addition.data, added)) {
        return 1;
    }
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < markerPositions.count; ++i) {
        std::uint32_t p = markerAt(i);
        if (i >= firstListMarker && i < listMarkerEnd) {
            p = listStart + added + static_cast<std::uint32_t>(newListOffsets.valueAt(kept++));
        } else {
            p = movedBy(p, listStart, oldListLength, list.length);
            p = p >= fromPos ? p + added : p;
        }
        markerPositions.data[i] = reinterpret_cast<void*>(std::uintptr_t(p));
    }
    auto place = [&](ZuSubStringW& v, std::uint32_t at) {
        if (v.data) {
            at = movedBy(at, listStart, oldListLength, list.length);
            v.data = data + (at >= fromPos ? at + added : at);
        }
    };
    place(verb, verbAt);
    place(objectWord, objectAt);
    if (forUpdatePos) {
        forUpdatePos = movedBy(forUpdatePos, listStart, oldListLength, list.length) + added;
    }
    if (orderByCount) {
        *orderByCount = static_cast<std::uint16_t>(moved);
    }
    return 0;
}

// ---- edits ------------------------------------------------------------------------------

void BaseSqlStringW::repointViews(const char16_t* oldText) {
    std::uint32_t n = length;
    repointView(verb, oldText, n, data);
    repointView(objectWord, oldText, n, data);
    repointView(cursorName, oldText, n, data);
}

int BaseSqlStringW::ownText() {
    if (ownsBuffer && data) {
        return 0;
    }
    const char16_t* old = data;
    std::uint32_t n = length;
    std::uint32_t oldCapacity = capacity;
    std::uint32_t owns = ownsBuffer;
    if (assign(old ? old : u"", n)) {
        data = old;
        length = n;
        capacity = oldCapacity;
        ownsBuffer = owns;
        return 1;
    }
    repointViews(old);
    return 0;
}

void BaseSqlStringW::stripForUpdate() {
    if (!forUpdatePos || forUpdatePos > length) {
        return;
    }
    length = forUpdatePos;
    if (ownsBuffer && capacity > length) {
        buffer()[length] = 0;
    }
}

int BaseSqlStringW::appendForUpdate() {
    if (ownText()) {
        return 1;
    }
    static constexpr char16_t phrase[] = u" FOR UPDATE";
    std::uint32_t at = length;
    if (replace(at, 0, phrase, 11)) {
        return 1;
    }
    forUpdatePos = at;
    return 0;
}

int BaseSqlStringW::replaceKeepingClauses(const ZuSubStringW& view, const char16_t* text, std::uint32_t n) {
    if (!view.data || view.data < data || view.data > data + length) {
        return 0;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(view.data - data);
    const std::uint32_t removed = view.length > length - start ? length - start : view.length;
    auto offsetOf = [&](const ZuSubStringW& v) {
        return v.data ? static_cast<std::uint32_t>(v.data - data) : 0xFFFFFFFFu;
    };
    std::uint32_t at[3] = {offsetOf(verb), offsetOf(objectWord), offsetOf(cursorName)};
    ZuSubStringW* views[3] = {&verb, &objectWord, &cursorName};
    if (ownText()) {
        return 1;
    }
    // A null text with a length opens a gap in replace: an empty replacement deletes.
    if (replace(start, removed, n ? text : nullptr, n)) {
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (at[i] == 0xFFFFFFFFu) {
            continue;
        }
        if (at[i] == start) {
            views[i]->set(data + start, n);
        } else {
            views[i]->data = data + (at[i] > start ? at[i] - removed + n : at[i]);
        }
    }
    const std::uint32_t end = start + removed;
    for (std::uint32_t i = 0; i < markerPositions.count; ++i) {
        std::uint32_t p = markerAt(i);
        if (p >= end && p > start) {
            markerPositions.data[i] = reinterpret_cast<void*>(std::uintptr_t(p - removed + n));
        }
    }
    if (currentOfPos && start >= currentOfPos && end <= currentOfPos + currentOfLength) {
        currentOfLength = currentOfLength - removed + n;
    }
    if (forUpdatePos > start) {
        forUpdatePos = forUpdatePos - removed + n;
    }
    if (currentOfPos > start) {
        currentOfPos = currentOfPos - removed + n;
    }
    return 0;
}

int BaseSqlStringW::replaceKeepingClauses(const ZuSubStringW& view, const char16_t* text) {
    return replaceKeepingClauses(view, text, text ? static_cast<std::uint32_t>(strLenW(text)) : 0);
}

int BaseSqlStringW::copyFrom(const BaseSqlStringW& other) {
    if (&other == this) {
        return 0;
    }
    if (assign(other.data ? other.data : u"", other.length)) {
        return 1;
    }
    markerPositions.count = 0;
    for (std::uint32_t i = 0; i < other.markerPositions.count; ++i) {
        if (markerPositions.appendValue(other.markerPositions.valueAt(i))) {
            return 1;
        }
    }
    kind = other.kind;
    objectKind = other.objectKind;
    verb.set(nullptr, 0);
    objectWord.set(nullptr, 0);
    cursorName.set(nullptr, 0);
    for (int i = 0; i < 3; ++i) {
        quoteChars[i] = other.quoteChars[i];
    }
    forUpdatePos = other.forUpdatePos;
    currentOfPos = other.currentOfPos;
    currentOfLength = other.currentOfLength;
    hasGroupBy = other.hasGroupBy;
    hasUnion = other.hasUnion;
    hasIntersect = other.hasIntersect;
    hasHaving = other.hasHaving;
    hasMultipleTables = other.hasMultipleTables;
    hasWith = other.hasWith;
    hasCompute = other.hasCompute;
    bracketQuoting = other.bracketQuoting;
    createProcedure = other.createProcedure;
    return 0;
}

// ---- the 8-bit hand-over ----------------------------------------------------------------

namespace {

// An offset table from positions of one text to positions of the other: entry i is where
// the character that covers position i begins, negated for positions inside a character.
// Positions are translated by absolute value, so a position inside a character lands on
// that character's start.
class OffsetTable {
public:
    ~OffsetTable() { zuFree(entries); }
    int allocate(std::uint32_t n) {
        entries = static_cast<std::int64_t*>(zuMalloc((std::size_t(n) + 1) * sizeof(std::int64_t)));
        count = n + 1;
        return entries ? 0 : 1;
    }
    std::uint32_t map(std::uint32_t p) const {
        if (!entries) {
            return p;
        }
        std::int64_t v = entries[p < count ? p : count - 1];
        return static_cast<std::uint32_t>(v < 0 ? -v : v);
    }
    std::int64_t* entries = nullptr;
    std::uint32_t count = 0;
};

std::uint32_t utf8Bytes(std::uint32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Bytes of each character of the wide text into table (indexed by unit).
int buildWideTable(OffsetTable& table, const char16_t* text, std::uint32_t n, ZuCharSetMode mode,
                   std::uint32_t codePage, ZuConverterPool* pool) {
    if (table.allocate(n)) {
        return 1;
    }
    PooledConverter* c = nullptr;
    alignas(PooledConverter) unsigned char storage[sizeof(PooledConverter)];
    if (mode != ZuCharSetUtf16 && mode != ZuCharSetUtf8) {
        c = new (storage) PooledConverter(pool, converterId(mode, codePage));
        if (!c->converter) {
            c->~PooledConverter();
            return 1;
        }
    }
    std::int64_t bytes = 0;
    int result = 0;
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t width = zuScanCharWidth(text, i, n);
        std::uint32_t size;
        if (mode == ZuCharSetUtf16) {
            size = width * 2;
        } else if (mode == ZuCharSetUtf8) {
            std::uint32_t cp = width == 2 ? 0x10000 : text[i];
            size = utf8Bytes(cp);
        } else {
            char out[16];
            UErrorCode error = U_ZERO_ERROR;
            std::int32_t got =
                ucnv_fromUChars(c->converter, out, sizeof out, text + i, static_cast<std::int32_t>(width), &error);
            if (failed(error)) {
                result = 1;
                break;
            }
            size = static_cast<std::uint32_t>(got);
        }
        table.entries[i] = bytes;
        if (width == 2) {
            table.entries[i + 1] = -bytes;
        }
        bytes += size;
        i += width;
    }
    table.entries[n] = bytes;
    if (c) {
        c->~PooledConverter();
    }
    return result;
}

// Units of each character of the 8-bit text into table (indexed by byte).
int buildNarrowTable(OffsetTable& table, const char* text, std::uint32_t n, ZuCharSetMode mode, std::uint32_t codePage,
                     ZuConverterPool* pool) {
    if (table.allocate(n)) {
        return 1;
    }
    std::int64_t units = 0;
    if (mode == ZuCharSetUtf16) {
        for (std::uint32_t i = 0; i < n; ++i) {
            table.entries[i] = (i & 1) ? -(units) : units;
            if (i & 1) {
                ++units;
            }
        }
        table.entries[n] = n / 2;
        return 0;
    }
    if (mode == ZuCharSetUtf8) {
        for (std::uint32_t i = 0; i < n;) {
            std::uint32_t width = zuScanCharWidth(text, i, n, ZuCharSetUtf8);
            table.entries[i] = units;
            for (std::uint32_t k = 1; k < width; ++k) {
                table.entries[i + k] = -units;
            }
            units += width == 4 ? 2 : 1;
            i += width;
        }
        table.entries[n] = units;
        return 0;
    }
    PooledConverter c(pool, converterId(mode, codePage));
    if (!c.converter) {
        return 1;
    }
    ucnv_resetToUnicode(c.converter);
    const char* p = text;
    const char* limit = text + n;
    while (p < limit) {
        const char* before = p;
        UErrorCode error = U_ZERO_ERROR;
        UChar32 cp = ucnv_getNextUChar(c.converter, &p, limit, &error);
        if (failed(error)) {
            return 1;
        }
        std::uint32_t at = static_cast<std::uint32_t>(before - text);
        table.entries[at] = units;
        for (const char* q = before + 1; q < p; ++q) {
            table.entries[q - text] = -units;
        }
        units += cp > 0xFFFF ? 2 : 1;
    }
    table.entries[n] = units;
    return 0;
}

char16_t widenQuote(char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); }
char narrowQuote(char16_t c) { return c < 0x80 ? static_cast<char>(c) : '\0'; }
void setQuote(char16_t& to, char from) { to = widenQuote(from); }
void setQuote(char& to, char16_t from) { to = narrowQuote(from); }

template <class Target, class Source> void copyAnalysis(Target& target, const Source& source) {
    target.kind = source.kind;
    target.objectKind = source.objectKind;
    target.hasGroupBy = source.hasGroupBy;
    target.hasUnion = source.hasUnion;
    target.hasIntersect = source.hasIntersect;
    target.hasHaving = source.hasHaving;
    target.hasMultipleTables = source.hasMultipleTables;
    target.hasWith = source.hasWith;
    target.hasCompute = source.hasCompute;
    target.bracketQuoting = source.bracketQuoting;
    target.createProcedure = source.createProcedure;
    for (int i = 0; i < 3; ++i) {
        setQuote(target.quoteChars[i], source.quoteChars[i]);
    }
}

void placeView(ZuSubStringW& out, const ZuStringW& target, std::uint32_t begin, std::uint32_t n) {
    out.set(target.data + begin, n);
}
void placeView(ZuSubString& out, const ZuString& target, std::uint32_t begin, std::uint32_t n) {
    out.setWithMode(target.data + begin, n, target.charSetMode);
}

// Positions of source, translated through table (copied as they are when it has none).
template <class Target, class Source>
int translatePositions(Target& target, const Source& source, const OffsetTable& table) {
    auto viewAt = [&](const auto& view, auto& out) {
        if (!view.data || !source.data) {
            placeView(out, target, 0, 0);
            out.data = nullptr;
            return;
        }
        std::uint32_t start = static_cast<std::uint32_t>(view.data - source.data);
        std::uint32_t begin = table.map(start);
        std::uint32_t end = table.map(start + view.length);
        placeView(out, target, begin, end - begin);
    };
    viewAt(source.verb, target.verb);
    viewAt(source.objectWord, target.objectWord);
    viewAt(source.cursorName, target.cursorName);
    target.markerPositions.count = 0;
    for (std::uint32_t i = 0; i < source.markerPositions.count; ++i) {
        if (target.markerPositions.appendValue(table.map(source.markerAt(i)))) {
            return 1;
        }
    }
    target.forUpdatePos = source.forUpdatePos ? table.map(source.forUpdatePos) : 0;
    if (source.currentOfPos) {
        target.currentOfPos = table.map(source.currentOfPos);
        target.currentOfLength = table.map(source.currentOfPos + source.currentOfLength) - target.currentOfPos;
    } else {
        target.currentOfPos = target.currentOfLength = 0;
    }
    return 0;
}

} // namespace

BaseSqlString::~BaseSqlString() = default;

void BaseSqlString::repointViews(const char* oldText) {
    repointView(verb, oldText, length, data);
    repointView(objectWord, oldText, length, data);
    repointView(cursorName, oldText, length, data);
}

int BaseSqlString::ownText() {
    if (ownsBuffer && data) {
        return 0;
    }
    const char* old = data;
    std::uint32_t n = length;
    std::uint32_t oldCapacity = capacity;
    std::uint32_t owns = ownsBuffer;
    ZuCharSetMode mode = charSetMode;
    if (assignWithMode(old ? old : "", n, mode)) {
        data = old;
        length = assignedLength = n;
        capacity = oldCapacity;
        ownsBuffer = owns;
        return 1;
    }
    repointViews(old);
    return 0;
}

int BaseSqlString::fromWide(const BaseSqlStringW& wide, ZuCharSetMode mode, std::uint32_t codePage,
                            ZuConverterPool* pool) {
    if (baseWideToNarrow(wide.data, wide.length, mode, codePage, pool, *this)) {
        return 1;
    }
    copyAnalysis(*this, wide);
    OffsetTable table;
    const bool unitsAreBytes = length == wide.length;
    if (!unitsAreBytes && buildWideTable(table, wide.data, wide.length, mode, codePage, pool)) {
        return 1;
    }
    return translatePositions(*this, wide, table);
}

int BaseSqlStringW::updateFromNarrow(const BaseSqlString& narrow, ZuCharSetMode mode, std::uint32_t codePage,
                                     ZuConverterPool* pool) {
    ZuStringW text;
    if (baseNarrowToWide(narrow.data, narrow.length, mode, codePage, pool, text)) {
        return 1;
    }
    OffsetTable table;
    if (text.length != narrow.length && buildNarrowTable(table, narrow.data, narrow.length, mode, codePage, pool)) {
        return 1;
    }
    if (assign(text.data, text.length)) {
        return 1;
    }
    copyAnalysis(*this, narrow);
    return translatePositions(*this, narrow, table);
}
