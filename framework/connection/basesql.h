// An SQL text with what a light scan of it found: the statement kind and its first two words,
// the positions of the parameter markers, a few clause flags and the positions of
// "FOR UPDATE" and "WHERE CURRENT OF". The scan walks tokens; it does not parse SQL, so
// literals, quoted identifiers and comments are single tokens that match nothing.
//
// BaseSqlStringW borrows the caller's text until an edit needs its own copy (ownText). The
// views (verb, objectWord, cursorName) point into the text and are re-pointed by every edit
// of this class; an edit made by anyone else leaves them stale.
//
// BaseSqlString is the 8-bit form handed to a driver that takes 8-bit SQL: the same fields
// with byte offsets, made from the wide object (fromWide) and taken back after the driver
// changed it (BaseSqlStringW::updateFromNarrow).
#pragma once

#include "basestr.h"
#include "zuarray.h"
#include "zuscanne.h"

#include <cstdint>

class ZuConverterPool;

enum class BaseSqlStatementKind : std::uint32_t {
    Unclassified = 0,
    Alter = 1,
    Create = 2,
    Delete = 3,
    Drop = 4,
    Grant = 5,
    Insert = 6,
    Revoke = 7,
    Select = 8, // also a text that begins with WITH
    Update = 9,
    XQuery = 10,
    Other = 11,
    None = 12, // empty, or a first token that is not a word
};

// What the second word names.
enum class BaseSqlObjectKind : std::uint32_t {
    Unclassified = 0,
    Table = 1,
    Index = 2,
    View = 3,
    Synonym = 4,
    Other = 5,
    None = 6,
};

// Flags of analyzeClauses.
namespace BaseSqlScan {
constexpr std::uint32_t CollectMarkers = 0x1;
constexpr std::uint32_t FindClauses = 0x2;
constexpr std::uint32_t RewriteOrderBy = 0x80000000;
} // namespace BaseSqlScan

namespace BaseSqlMessage {
constexpr std::uint16_t NoCursorName = 6051;
} // namespace BaseSqlMessage

class BaseSqlString;

class BaseSqlStringW : public BaseInStringW {
public:
    BaseSqlStringW() : BaseInStringW(nullptr, 0) { markerPositions.growBy = 16; }
    BaseSqlStringW(const char16_t* text, std::int32_t length) : BaseInStringW(text, length) {
        markerPositions.growBy = 16;
    }
    ~BaseSqlStringW() override;
    BaseSqlStringW(const BaseSqlStringW&) = delete;
    BaseSqlStringW& operator=(const BaseSqlStringW&) = delete;

    // Classifies on the first call and answers the stored kind afterwards.
    BaseSqlStatementKind classifyStatement();

    // One pass over the text (BaseSqlScan flags). orderByCount (may be null) is set to 0 and
    // receives the number of columns the ORDER BY rewrite added to the select list, which
    // the application must not see. 0, or 1 after posting.
    //
    // The rewrite moves each ORDER BY item that is an expression into the select list and
    // sorts by its ordinal instead. Items that are already ordinals stay as they are, and so
    // do items that hold a parameter marker: moving one would change the order in which
    // parameters are numbered. Statements with DISTINCT, UNION or INTERSECT are left alone,
    // since an extra select column changes their result. Marker positions, the views and
    // forUpdatePos follow the edit.
    int analyzeClauses(std::uint32_t flags, std::uint16_t* orderByCount);

    // Copies a borrowed text into own storage and re-points the views; 0, or 1 after the
    // out-of-memory handler (the borrowed text then stays).
    int ownText();
    // Cuts the text where " FOR UPDATE" begins.
    void stripForUpdate();
    int appendForUpdate();
    // Replaces what view (a view into this text) covers. Views that start before it stay, a
    // view that starts where it starts covers the replacement, later views, markers and
    // positions move by the difference, and currentOfLength grows or shrinks when the range
    // lies inside the "CURRENT OF" part. 1 when the text cannot grow.
    int replaceKeepingClauses(const ZuSubStringW& view, const char16_t* text, std::uint32_t n);
    int replaceKeepingClauses(const ZuSubStringW& view, const char16_t* text);
    // An owned copy of other's text with its analysis (the views are not copied).
    int copyFrom(const BaseSqlStringW& other);

    // Takes back the text of an 8-bit object made by BaseSqlString::fromWide and possibly
    // changed by the driver, with its positions converted to UTF-16 units. The text is
    // decoded the way fromWide encoded it. 0, or 1 after posting.
    int updateFromNarrow(const BaseSqlString& narrow, ZuCharSetMode mode, std::uint32_t codePage,
                         ZuConverterPool* pool);

    std::uint32_t markerCount() const { return markerPositions.count; }
    std::uint32_t markerAt(std::uint32_t i) const { return static_cast<std::uint32_t>(markerPositions.valueAt(i)); }

    BaseSqlStatementKind kind = BaseSqlStatementKind::Unclassified;
    ZuSubStringW verb;
    BaseSqlObjectKind objectKind = BaseSqlObjectKind::Unclassified;
    ZuSubStringW objectWord;
    ZuSubStringW cursorName;
    ZuArrayZUSIZE_T markerPositions;
    char16_t quoteChars[3] = {u'\'', u'"', u'`'};
    // Where " FOR UPDATE" begins (the white space before the words); 0 = none.
    std::uint32_t forUpdatePos = 0;
    // Where "CURRENT OF" begins; 0 = not a positioned statement.
    std::uint32_t currentOfPos = 0;
    // Units from currentOfPos to the end of the cursor name.
    std::uint32_t currentOfLength = 0;
    std::uint32_t hasGroupBy = 0;
    std::uint32_t hasUnion = 0;
    std::uint32_t hasIntersect = 0;
    std::uint32_t hasHaving = 0;
    std::uint32_t hasMultipleTables = 0;
    std::uint32_t hasWith = 0;
    std::uint32_t hasCompute = 0;
    std::uint32_t bracketQuoting = 0;
    // Set by the escape translation: a CREATE PROCEDURE text holds more than one statement.
    std::uint32_t createProcedure = 0;

private:
    void repointViews(const char16_t* oldText);
    int rewriteOrderBy(std::uint32_t fromPos, std::uint32_t selectCommas, std::uint32_t listStart,
                       std::uint32_t listEnd, std::uint16_t* orderByCount);
};

class BaseSqlString : public BaseInString {
public:
    BaseSqlString() : BaseInString(nullptr, 0) {}
    BaseSqlString(const char* text, std::int32_t length) : BaseInString(text, length) {}
    ~BaseSqlString() override;
    BaseSqlString(const BaseSqlString&) = delete;
    BaseSqlString& operator=(const BaseSqlString&) = delete;

    int ownText();

    // The wide object's text in the connection's encoding (mode 2 UTF-16LE, mode 3 UTF-8,
    // otherwise codePage through a converter of the pool) with every position converted to
    // a byte offset. 0, or 1 after posting (a converter that cannot be had, or a character
    // it cannot convert).
    int fromWide(const BaseSqlStringW& wide, ZuCharSetMode mode, std::uint32_t codePage, ZuConverterPool* pool);

    std::uint32_t markerCount() const { return markerPositions.count; }
    std::uint32_t markerAt(std::uint32_t i) const { return static_cast<std::uint32_t>(markerPositions.valueAt(i)); }

    BaseSqlStatementKind kind = BaseSqlStatementKind::Unclassified;
    ZuSubString verb;
    BaseSqlObjectKind objectKind = BaseSqlObjectKind::Unclassified;
    ZuSubString objectWord;
    ZuSubString cursorName;
    ZuArrayZUSSIZE_T markerPositions;
    char quoteChars[3] = {'\'', '"', '`'};
    std::uint32_t forUpdatePos = 0;
    std::uint32_t currentOfPos = 0;
    std::uint32_t currentOfLength = 0;
    std::uint32_t hasGroupBy = 0;
    std::uint32_t hasUnion = 0;
    std::uint32_t hasIntersect = 0;
    std::uint32_t hasHaving = 0;
    std::uint32_t hasMultipleTables = 0;
    std::uint32_t hasWith = 0;
    std::uint32_t hasCompute = 0;
    std::uint32_t bracketQuoting = 0;
    std::uint32_t createProcedure = 0;

private:
    void repointViews(const char* oldText);
};

// Text conversions between UTF-16 and a connection's 8-bit encoding (mode 2 UTF-16LE bytes,
// mode 3 UTF-8, otherwise codePage through a pooled converter), shared by the SQL hand-over
// and the 8-bit escape hook. Both replace out's text; 0, or 1 after posting.
int baseWideToNarrow(const char16_t* text, std::uint32_t n, ZuCharSetMode mode, std::uint32_t codePage,
                     ZuConverterPool* pool, ZuString& out);
int baseNarrowToWide(const char* text, std::uint32_t n, ZuCharSetMode mode, std::uint32_t codePage,
                     ZuConverterPool* pool, ZuStringW& out);
