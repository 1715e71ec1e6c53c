#include "unithelp.h"

#include "basesql.h"
#include "zucharcv.h"
#include "zusqlstate.h"

#include <unicode/ucnv.h>

#include <string>
#include <vector>

namespace {

using Kind = BaseSqlStatementKind;
using Object = BaseSqlObjectKind;

constexpr std::uint32_t GroupBy = 1 << 0;
constexpr std::uint32_t Union = 1 << 1;
constexpr std::uint32_t Intersect = 1 << 2;
constexpr std::uint32_t Having = 1 << 3;
constexpr std::uint32_t MultipleTables = 1 << 4;
constexpr std::uint32_t With = 1 << 5;
constexpr std::uint32_t Compute = 1 << 6;

std::uint32_t clausesOf(const BaseSqlStringW& s) {
    return (s.hasGroupBy ? GroupBy : 0u) | (s.hasUnion ? Union : 0u) | (s.hasIntersect ? Intersect : 0u) |
           (s.hasHaving ? Having : 0u) | (s.hasMultipleTables ? MultipleTables : 0u) | (s.hasWith ? With : 0u) |
           (s.hasCompute ? Compute : 0u);
}

std::u16string textOf(const ZuSubStringW& v) { return v.data ? std::u16string(v.data, v.length) : u""; }
std::string textOf(const ZuSubString& v) { return v.data ? std::string(v.data, v.length) : ""; }

std::vector<std::uint32_t> markersOf(const BaseSqlStringW& s) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < s.markerCount(); ++i) {
        out.push_back(s.markerAt(i));
    }
    return out;
}
std::vector<std::uint32_t> markersOf(const BaseSqlString& s) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < s.markerCount(); ++i) {
        out.push_back(s.markerAt(i));
    }
    return out;
}

constexpr std::uint32_t Scan = BaseSqlScan::CollectMarkers | BaseSqlScan::FindClauses;
constexpr std::uint32_t Rewrite = Scan | BaseSqlScan::RewriteOrderBy;

struct SqlCase {
    const char* name;
    const char16_t* sql;
    std::uint32_t flags;
    int rc;
    Kind kind;
    Object objectKind;
    const char16_t* objectWord;
    std::vector<std::uint32_t> markers;
    std::uint32_t clauses;
    std::uint32_t forUpdatePos;
    std::uint32_t currentOfPos;
    std::uint32_t currentOfLength;
    const char16_t* cursorName;
    const char16_t* rewritten; // null: the text stays as it was
    std::uint16_t orderByCount = 0;
    std::uint16_t message = 0; // the 42000 message of a failing scan
    std::uint32_t bracketQuoting = 0;
};

// clang-format off
const SqlCase sqlCases[] = {
    // Classification.
    {"Empty", u"", Scan, 0, Kind::None, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"ParenAlone", u"(", Scan, 0, Kind::None, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"NumberFirst", u"123 abc", Scan, 0, Kind::None, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"ParenthesisedSelect", u"((SELECT 1))", Scan, 0, Kind::Select, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"SelectStar", u"select * from t", Scan, 0, Kind::Select, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"CreateTable", u"CREATE TABLE t (a int)", Scan, 0, Kind::Create, Object::Table, u"TABLE", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"CreateIndex", u"create index i on t(a)", Scan, 0, Kind::Create, Object::Index, u"index", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"DropView", u"Drop View v", Scan, 0, Kind::Drop, Object::View, u"View", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"CreateSynonym", u"CREATE SYNONYM s FOR t", Scan, 0, Kind::Create, Object::Synonym, u"SYNONYM", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"Grant", u"GRANT select ON t TO u", Scan, 0, Kind::Grant, Object::Other, u"select", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"Revoke", u"REVOKE ALL ON t FROM u", Scan, 0, Kind::Revoke, Object::Other, u"ALL", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"Alter", u"ALTER TABLE t ADD c int", Scan, 0, Kind::Alter, Object::Table, u"TABLE", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"XQuery", u"XQUERY /a/b", Scan, 0, Kind::XQuery, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"OtherWord", u"call p(?)", Scan, 0, Kind::Other, Object::Other, u"p", {7}, 0, 0, 0, 0, nullptr, nullptr},
    {"CommentBeforeVerb", u"/* note */ -- more\n update t set a = 1", Scan, 0, Kind::Update, Object::Other, u"t", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"Insert", u"INSERT INTO t VALUES (?, ?)", Scan, 0, Kind::Insert, Object::Other, u"INTO", {22, 25}, 0, 0, 0, 0, nullptr, nullptr},
    {"VerbInQuotes", u"'SELECT' a", Scan, 0, Kind::None, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},

    // Markers and clause flags.
    {"WithBodies", u"with x as (select ?) select * from x where y = ?", Scan, 0, Kind::Select, Object::Other, u"x", {18, 47}, With, 0, 0, 0, nullptr, nullptr},
    {"TwoTableExpressions", u"WITH a AS (SELECT ? FROM u), b AS (SELECT ? FROM v) SELECT * FROM a WHERE c = ?", Scan, 0, Kind::Select, Object::Other, u"a", {18, 42, 78}, With, 0, 0, 0, nullptr, nullptr},
    {"StartWithIsNoTableExpression", u"SELECT a FROM t START WITH p IS NULL CONNECT BY PRIOR id = p", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"TableHintIsNoTableExpression", u"SELECT a FROM t WITH (NOLOCK) WHERE b = ?", Scan, 0, Kind::Select, Object::Other, u"a", {40}, 0, 0, 0, 0, nullptr, nullptr},
    {"MultipleTables", u"SELECT a FROM t1, t2", Scan, 0, Kind::Select, Object::Other, u"a", {}, MultipleTables, 0, 0, 0, nullptr, nullptr},
    {"CommaAfterWhere", u"SELECT a FROM t WHERE b IN (1, 2)", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"CommaInQuotedTable", u"SELECT a FROM \"t, u\"", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"GroupByHaving", u"SELECT a FROM t GROUP BY a HAVING count(*) > 1", Scan, 0, Kind::Select, Object::Other, u"a", {}, GroupBy | Having, 0, 0, 0, nullptr, nullptr},
    {"UnionIntersect", u"SELECT a FROM t UNION SELECT b FROM u INTERSECT SELECT c FROM v", Scan, 0, Kind::Select, Object::Other, u"a", {}, Union | Intersect, 0, 0, 0, nullptr, nullptr},
    {"Compute", u"SELECT a FROM t COMPUTE sum(a)", Scan, 0, Kind::Select, Object::Other, u"a", {}, Compute, 0, 0, 0, nullptr, nullptr},
    {"KeywordsInLiterals", u"SELECT 'GROUP BY', \"UNION\" FROM t WHERE a = 'x, y'", Scan, 0, Kind::Select, Object::None, nullptr, {}, 0, 0, 0, 0, nullptr, nullptr},
    {"MarkersInLiteralsAndComments", u"SELECT '?', \"?\", `?` FROM t WHERE a = ? -- ?\n AND b = /* ? */ ?", Scan, 0, Kind::Select, Object::None, nullptr, {38, 62}, 0, 0, 0, 0, nullptr, nullptr},
    {"MarkerAfterSlashBeforeComment", u"SELECT 4//*?*/2 FROM t WHERE a = ?", Scan, 0, Kind::Select, Object::None, nullptr, {33}, 0, 0, 0, 0, nullptr, nullptr},
    {"CommentInTableExpression", u"WITH x AS (SELECT 1 FROM t /* ) ? */ WHERE a = ?) SELECT * FROM x", Scan, 0, Kind::Select, Object::Other, u"x", {47}, With, 0, 0, 0, nullptr, nullptr},
    {"MarkerInBrackets", u"SELECT [a?] FROM t WHERE x = ?", Scan, 0, Kind::Select, Object::None, nullptr, {29}, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 1},
    {"BracketsOff", u"SELECT [a?] FROM t WHERE x = ?", Scan, 0, Kind::Select, Object::None, nullptr, {9, 29}, 0, 0, 0, 0, nullptr, nullptr},
    {"MarkersOnly", u"UPDATE t SET a = ? WHERE CURRENT OF c1", BaseSqlScan::CollectMarkers, 0, Kind::Update, Object::Other, u"t", {17}, 0, 0, 0, 0, nullptr, nullptr},

    // FOR UPDATE and positioned statements.
    {"ForUpdate", u"SELECT a FROM t FOR UPDATE OF a", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 15, 0, 0, nullptr, nullptr},
    {"ForUpdateInLiteral", u"SELECT a FROM t WHERE b = 'FOR UPDATE'", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"PositionedUpdate", u"UPDATE t SET a = ? WHERE CURRENT OF c1", Scan, 0, Kind::Update, Object::Other, u"t", {17}, 0, 0, 25, 13, u"c1", nullptr},
    {"PositionedOverLines", u"UPDATE t SET a = ? WHERE\n  CURRENT OF c1", Scan, 0, Kind::Update, Object::Other, u"t", {17}, 0, 0, 27, 13, u"c1", nullptr},
    {"QuotedCursorName", u"DELETE FROM t WHERE CURRENT OF \"my cursor\" ", Scan, 0, Kind::Delete, Object::Other, u"FROM", {}, 0, 0, 20, 22, u"\"my cursor\"", nullptr},
    {"NoCursorName", u"DELETE FROM t WHERE CURRENT OF", BaseSqlScan::FindClauses, 1, Kind::Delete, Object::Other, u"FROM", {}, 0, 0, 0, 0, nullptr, nullptr, 0, BaseSqlMessage::NoCursorName},
    {"NoCursorNameAfterComment", u"DELETE FROM t WHERE CURRENT OF -- none", BaseSqlScan::FindClauses, 1, Kind::Delete, Object::Other, u"FROM", {}, 0, 0, 0, 0, nullptr, nullptr, 0, BaseSqlMessage::NoCursorName},
    {"CurrentOfInLiteral", u"UPDATE t SET a = 'WHERE CURRENT OF c' WHERE b = ?", Scan, 0, Kind::Update, Object::Other, u"t", {48}, 0, 0, 0, 0, nullptr, nullptr},

    // The ORDER BY rewrite.
    {"OrderByTwoItems", u"SELECT a, b FROM t ORDER BY x DESC, y", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a, b ,x,y FROM t ORDER BY 3 DESC,4 ", 2},
    {"OrderByCommaInCall", u"SELECT f(a, b), c FROM t ORDER BY d", Rewrite, 0, Kind::Select, Object::Other, u"f", {}, 0, 0, 0, 0, nullptr, u"SELECT f(a, b), c ,d FROM t ORDER BY 3 ", 1},
    {"OrderByOrdinalStays", u"SELECT a, b FROM t ORDER BY 2, 1 DESC", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr, 0},
    {"OrderByOrdinalAndExpression", u"SELECT a, b FROM t ORDER BY 2, c", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a, b ,c FROM t ORDER BY 2,3 ", 1},
    {"OrderByKeepsSeparators", u"SELECT a FROM t ORDER BY a COLLATE nocase DESC", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,a COLLATE nocase FROM t ORDER BY 2 DESC ", 1},
    {"OrderByCase", u"SELECT a FROM t ORDER BY CASE WHEN b = 1 THEN 0 ELSE 1 END, c DESC NULLS LAST", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,CASE WHEN b = 1 THEN 0 ELSE 1 END,c FROM t ORDER BY 2,3 DESC NULLS LAST ", 2},
    {"OrderByMarkerItemStays", u"SELECT a FROM t WHERE b = ? ORDER BY c, d + ?", Rewrite, 0, Kind::Select, Object::Other, u"a", {29, 46}, 0, 0, 0, 0, nullptr, u"SELECT a ,c FROM t WHERE b = ? ORDER BY 2,d + ? ", 1},
    {"OrderByLiteralMarkerMoves", u"SELECT a FROM t ORDER BY 'x?'", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,'x?' FROM t ORDER BY 2 ", 1},
    {"OrderByLineComment", u"SELECT a FROM t ORDER BY b -- sort\n", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,b FROM t ORDER BY 2  -- sort\n", 1},
    {"OrderByCommentInItem", u"SELECT a FROM t ORDER BY b -- x\n + 1", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,b  \n + 1 FROM t ORDER BY 2 ", 1},
    {"OrderByForUpdate", u"SELECT a FROM t ORDER BY b FOR UPDATE", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 30, 0, 0, nullptr, u"SELECT a ,b FROM t ORDER BY 2  FOR UPDATE", 1},
    {"OrderByLimit", u"SELECT a FROM t ORDER BY b LIMIT 10", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"SELECT a ,b FROM t ORDER BY 2  LIMIT 10", 1},
    {"OrderByAfterTableExpression", u"WITH x AS (SELECT p, q FROM u ORDER BY p) SELECT a, b FROM x ORDER BY c", Rewrite, 0, Kind::Select, Object::Other, u"x", {}, With, 0, 0, 0, nullptr, u"WITH x AS (SELECT p, q FROM u ORDER BY p) SELECT a, b ,c FROM x ORDER BY 3 ", 1},
    {"OrderByDistinct", u"SELECT DISTINCT a FROM t ORDER BY b", Rewrite, 0, Kind::Select, Object::Other, u"DISTINCT", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"OrderByUnion", u"SELECT a FROM t UNION SELECT b FROM u ORDER BY c", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, Union, 0, 0, 0, nullptr, nullptr},
    {"OrderByInSubquery", u"SELECT a FROM t WHERE b IN (SELECT c FROM u ORDER BY c)", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"OrderByInWindow", u"SELECT rank() OVER (ORDER BY b) FROM t", Rewrite, 0, Kind::Select, Object::Other, u"rank", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"OrderByInParentheses", u"(SELECT a FROM t ORDER BY b)", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, u"(SELECT a ,b FROM t ORDER BY 2 )", 1},
    {"OrderByInLiteral", u"SELECT a FROM t WHERE b = 'ORDER BY c'", Rewrite, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
    {"OrderByWithoutFlag", u"SELECT a, b FROM t ORDER BY x DESC, y", Scan, 0, Kind::Select, Object::Other, u"a", {}, 0, 0, 0, 0, nullptr, nullptr},
};
// clang-format on

class SqlScan : public ListTest, public ::testing::WithParamInterface<SqlCase> {};

TEST_P(SqlScan, FindsKindMarkersAndClauses) {
    const SqlCase& c = GetParam();
    std::u16string caller = c.sql;
    BaseSqlStringW sql(caller.c_str(), SQL_NTS);
    sql.bracketQuoting = c.bracketQuoting;
    std::uint16_t count = 99;
    ASSERT_EQ(sql.analyzeClauses(c.flags, &count), c.rc);
    EXPECT_EQ(sql.kind, c.kind);
    EXPECT_EQ(sql.classifyStatement(), c.kind);
    EXPECT_EQ(sql.objectKind, c.objectKind);
    if (c.objectWord) {
        EXPECT_EQ(textOf(sql.objectWord), c.objectWord);
    }
    if (c.rc) {
        ASSERT_EQ(list.recordCount(), 1u);
        EXPECT_EQ(list.getRecord(1)->messageNumber, c.message);
        EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::S42000));
        return;
    }
    EXPECT_EQ(list.recordCount(), 0u);
    EXPECT_EQ(markersOf(sql), c.markers);
    EXPECT_EQ(clausesOf(sql), c.clauses);
    EXPECT_EQ(sql.forUpdatePos, c.forUpdatePos);
    EXPECT_EQ(sql.currentOfPos, c.currentOfPos);
    EXPECT_EQ(sql.currentOfLength, c.currentOfLength);
    EXPECT_EQ(textOf(sql.cursorName), c.cursorName ? c.cursorName : u"");
    EXPECT_EQ(count, c.orderByCount);
    EXPECT_EQ(std::u16string(sql.data, sql.length), c.rewritten ? c.rewritten : c.sql);
    // A text that was not rewritten is still the caller's.
    EXPECT_EQ(sql.data == caller.c_str(), c.rewritten == nullptr);
    if (c.rewritten) {
        EXPECT_EQ(sql.data[sql.length], 0);
    }
    // Markers point at markers, and the views at the words they name, after any rewrite.
    for (std::uint32_t p : markersOf(sql)) {
        EXPECT_EQ(sql.data[p], u'?') << p;
    }
    BaseSqlStringW original(c.sql, SQL_NTS);
    original.classifyStatement();
    EXPECT_EQ(textOf(sql.verb), textOf(original.verb));
    EXPECT_EQ(textOf(sql.objectWord), textOf(original.objectWord));
    if (c.forUpdatePos) {
        EXPECT_EQ(std::u16string(sql.data + sql.forUpdatePos, 11).substr(0, 4), u" FOR");
    }

    // The 8-bit form of an ASCII text has the same positions.
    BaseSqlString narrow;
    ASSERT_EQ(narrow.fromWide(sql, ZuCharSetUtf8, 0, nullptr), 0);
    EXPECT_EQ(narrow.length, sql.length);
    EXPECT_EQ(markersOf(narrow), markersOf(sql));
    EXPECT_EQ(narrow.kind, sql.kind);
    EXPECT_EQ(narrow.objectKind, sql.objectKind);
    EXPECT_EQ(narrow.forUpdatePos, sql.forUpdatePos);
    EXPECT_EQ(narrow.currentOfPos, sql.currentOfPos);
    EXPECT_EQ(narrow.currentOfLength, sql.currentOfLength);
    std::string cursor;
    for (char16_t u : textOf(sql.cursorName)) {
        cursor.push_back(static_cast<char>(u));
    }
    EXPECT_EQ(textOf(narrow.cursorName), cursor);
    EXPECT_EQ(narrow.verb.length, sql.verb.length);
}

INSTANTIATE_TEST_SUITE_P(Table, SqlScan, ::testing::ValuesIn(sqlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ClassificationIsCachedAndQuotesAreTheObjects) {
    BaseSqlStringW sql(u"#SELECT# a", SQL_NTS);
    sql.quoteChars[0] = u'#';
    EXPECT_EQ(sql.classifyStatement(), Kind::None);
    BaseSqlStringW plain(u"SELECT a", SQL_NTS);
    EXPECT_EQ(plain.classifyStatement(), Kind::Select);
    plain.kind = Kind::Drop;
    EXPECT_EQ(plain.classifyStatement(), Kind::Drop);
    BaseSqlStringW none;
    EXPECT_EQ(none.analyzeClauses(Rewrite, nullptr), 0);
    EXPECT_EQ(none.kind, Kind::None);
    EXPECT_EQ(none.objectKind, Object::None);
}

// ---- edits ------------------------------------------------------------------------------

TEST_F(ListTest, OwnTextCopiesTheCallersTextAndRepointsTheViews) {
    std::u16string caller = u"UPDATE t SET a = ? WHERE CURRENT OF c1";
    BaseSqlStringW sql(caller.data(), static_cast<std::int32_t>(caller.size()));
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    ASSERT_EQ(sql.ownText(), 0);
    EXPECT_NE(sql.data, caller.data());
    caller.assign(caller.size(), u'x');
    EXPECT_EQ(textOf(sql.verb), u"UPDATE");
    EXPECT_EQ(textOf(sql.objectWord), u"t");
    EXPECT_EQ(textOf(sql.cursorName), u"c1");
    EXPECT_EQ(sql.data[sql.length], 0);
}

TEST_F(ListTest, ReplacingTheCursorNameMovesWhatFollowsAndKeepsTheCurrentOfRange) {
    BaseSqlStringW sql(u"UPDATE t SET a = ? WHERE CURRENT OF c1", SQL_NTS);
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    ASSERT_EQ(sql.replaceKeepingClauses(sql.cursorName, u"SQL_CUR0001"), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"UPDATE t SET a = ? WHERE CURRENT OF SQL_CUR0001");
    EXPECT_EQ(textOf(sql.cursorName), u"SQL_CUR0001");
    EXPECT_EQ(sql.currentOfPos, 25u);
    EXPECT_EQ(sql.currentOfLength, 22u);
    EXPECT_EQ(std::u16string(sql.data + sql.currentOfPos, sql.currentOfLength), u"CURRENT OF SQL_CUR0001");

    // A longer table name moves the marker, the positioned range and the cursor name.
    ASSERT_EQ(sql.replaceKeepingClauses(sql.objectWord, u"s.t2"), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"UPDATE s.t2 SET a = ? WHERE CURRENT OF SQL_CUR0001");
    EXPECT_EQ(markersOf(sql), std::vector<std::uint32_t>{20});
    EXPECT_EQ(sql.currentOfPos, 28u);
    EXPECT_EQ(sql.currentOfLength, 22u);
    EXPECT_EQ(textOf(sql.objectWord), u"s.t2");
    EXPECT_EQ(textOf(sql.cursorName), u"SQL_CUR0001");
    EXPECT_EQ(textOf(sql.verb), u"UPDATE");
}

TEST_F(ListTest, ForUpdateIsAddedAndStripped) {
    BaseSqlStringW sql(u"SELECT a FROM t", SQL_NTS);
    ASSERT_EQ(sql.appendForUpdate(), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT a FROM t FOR UPDATE");
    EXPECT_EQ(sql.forUpdatePos, 15u);
    sql.stripForUpdate();
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT a FROM t");

    BaseSqlStringW scanned(u"SELECT a FROM t  FOR UPDATE OF a NOWAIT", SQL_NTS);
    ASSERT_EQ(scanned.analyzeClauses(Scan, nullptr), 0);
    scanned.stripForUpdate();
    EXPECT_EQ(std::u16string(scanned.data, scanned.length), u"SELECT a FROM t");
}

TEST_F(ListTest, CopyTakesTextAndAnalysisButNoViews) {
    BaseSqlStringW sql(u"SELECT a FROM t1, t2 WHERE b = ? GROUP BY a", SQL_NTS);
    sql.quoteChars[2] = 0;
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    BaseSqlStringW kept;
    ASSERT_EQ(kept.copyFrom(sql), 0);
    EXPECT_EQ(std::u16string(kept.data, kept.length), std::u16string(sql.data, sql.length));
    EXPECT_NE(kept.data, sql.data);
    EXPECT_EQ(markersOf(kept), std::vector<std::uint32_t>{31});
    EXPECT_EQ(clausesOf(kept), MultipleTables | GroupBy);
    EXPECT_EQ(kept.kind, Kind::Select);
    EXPECT_EQ(kept.quoteChars[2], 0);
    EXPECT_EQ(kept.verb.data, nullptr);
}

// ---- the 8-bit hand-over ----------------------------------------------------------------

std::vector<std::uint32_t> unitPositions(const std::u16string& text, char16_t marker) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == marker) {
            out.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return out;
}

// Where each unit position lands in the encoded text, measured by encoding the prefix as a
// whole (the code under test steps character by character).
std::uint32_t encodedLength(const std::u16string& text, std::uint32_t units, ZuCharSetMode mode,
                            std::uint32_t codePage) {
    if (mode == ZuCharSetUtf16) {
        return units * 2;
    }
    UErrorCode error = U_ZERO_ERROR;
    UConverter* c = ucnv_open(mode == ZuCharSetUtf8 ? "UTF-8" : ianaNameOf(codePage), &error);
    EXPECT_TRUE(U_SUCCESS(error));
    char out[512];
    std::int32_t n = ucnv_fromUChars(c, out, sizeof out, text.data(), static_cast<std::int32_t>(units), &error);
    ucnv_close(c);
    return static_cast<std::uint32_t>(n);
}

struct HandOverCase {
    const char* name;
    const char16_t* sql;
    ZuCharSetMode mode;
    std::uint32_t codePage;
};

const HandOverCase handOverCases[] = {
    {"Utf8Accents", u"UPDATE tä SET a = ?, b = 'é' WHERE CURRENT OF cü", ZuCharSetUtf8, 0},
    {"Utf8NonBmp", u"UPDATE t\U0001F600 SET a = '\U0001F600', b = ? WHERE CURRENT OF c\U0001F600", ZuCharSetUtf8, 0},
    {"Utf16", u"UPDATE t\U0001F600 SET a = ?, b = ? WHERE CURRENT OF c1", ZuCharSetUtf16, 0},
    {"Latin1SameLength", u"UPDATE tä SET a = ?, b = 'é' WHERE CURRENT OF cü", ZuCharSetAnsi, zucp::Latin1},
    {"ShiftJis", u"UPDATE \u8868 SET a = '\u3042\u3044', b = ? WHERE CURRENT OF \u30AB", ZuCharSetAnsi, zucp::ShiftJis},
};

class HandOver : public ListTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOver, PositionsBecomeByteOffsetsAndComeBack) {
    const HandOverCase& c = GetParam();
    const std::u16string text = c.sql;
    BaseSqlStringW sql(text.c_str(), SQL_NTS);
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    ASSERT_EQ(markersOf(sql), unitPositions(text, u'?'));
    ASSERT_NE(sql.currentOfPos, 0u);

    BaseSqlString narrow;
    ASSERT_EQ(narrow.fromWide(sql, c.mode, c.codePage, nullptr), 0);
    EXPECT_EQ(narrow.length, encodedLength(text, sql.length, c.mode, c.codePage));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t p : markersOf(sql)) {
        expected.push_back(encodedLength(text, p, c.mode, c.codePage));
    }
    EXPECT_EQ(markersOf(narrow), expected);
    for (std::uint32_t p : markersOf(narrow)) {
        EXPECT_EQ(narrow.data[p], '?');
    }
    const std::uint32_t currentOf = encodedLength(text, sql.currentOfPos, c.mode, c.codePage);
    EXPECT_EQ(narrow.currentOfPos, currentOf);
    EXPECT_EQ(narrow.currentOfLength,
              encodedLength(text, sql.currentOfPos + sql.currentOfLength, c.mode, c.codePage) - currentOf);
    const auto cursorAt = static_cast<std::uint32_t>(sql.cursorName.data - sql.data);
    EXPECT_EQ(narrow.cursorName.data, narrow.data + encodedLength(text, cursorAt, c.mode, c.codePage));
    EXPECT_EQ(narrow.objectWord.length, encodedLength(text, 7 + sql.objectWord.length, c.mode, c.codePage) -
                                            encodedLength(text, 7, c.mode, c.codePage));

    // Back from the driver: the same text and positions as before.
    BaseSqlStringW back;
    ASSERT_EQ(back.updateFromNarrow(narrow, c.mode, c.codePage, nullptr), 0);
    EXPECT_EQ(std::u16string(back.data, back.length), text);
    EXPECT_EQ(markersOf(back), markersOf(sql));
    EXPECT_EQ(back.currentOfPos, sql.currentOfPos);
    EXPECT_EQ(back.currentOfLength, sql.currentOfLength);
    EXPECT_EQ(textOf(back.cursorName), textOf(sql.cursorName));
    EXPECT_EQ(textOf(back.objectWord), textOf(sql.objectWord));
    EXPECT_EQ(back.kind, Kind::Update);
}

INSTANTIATE_TEST_SUITE_P(Table, HandOver, ::testing::ValuesIn(handOverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, DriverEditsOfTheNarrowTextComeBackWithTheirPositions) {
    BaseSqlStringW sql(u"SELECT 'é' FROM t WHERE a = ?", SQL_NTS);
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    BaseSqlString narrow;
    ASSERT_EQ(narrow.fromWide(sql, ZuCharSetUtf8, 0, nullptr), 0);
    ASSERT_EQ(markersOf(narrow), std::vector<std::uint32_t>{29});
    // The driver puts a two-byte character in front and moves the marker with it.
    ASSERT_EQ(narrow.ownText(), 0);
    ASSERT_EQ(narrow.replace(0, 0, "\xC3\xBC ", 3), 0);
    narrow.markerPositions.data[0] = reinterpret_cast<void*>(std::uintptr_t(32));
    BaseSqlStringW back;
    ASSERT_EQ(back.updateFromNarrow(narrow, ZuCharSetUtf8, 0, nullptr), 0);
    EXPECT_EQ(std::u16string(back.data, back.length), u"ü SELECT 'é' FROM t WHERE a = ?");
    EXPECT_EQ(markersOf(back), std::vector<std::uint32_t>{30});
}

TEST_F(ListTest, AnUnpairedSurrogateFailsTheHandOver) {
    const char16_t text[] = {u'S', u'E', u'L', u'E', u'C', u'T', u' ', 0xD800, u'?', 0};
    BaseSqlStringW sql(text, SQL_NTS);
    ASSERT_EQ(sql.analyzeClauses(Scan, nullptr), 0);
    BaseSqlString narrow;
    EXPECT_EQ(narrow.fromWide(sql, ZuCharSetUtf8, 0, nullptr), 1);
    EXPECT_GE(list.recordCount(), 1u);
}

} // namespace

namespace {

// Every allocation of the rewrite may fail: the scan then fails with the out-of-memory record
// and leaves the caller's text as it was, or it succeeds with the whole rewrite.
TEST_F(ListTest, RewriteFailsWholeOrSucceedsWhole) {
    const char16_t* text = u"SELECT a FROM t WHERE b = ? ORDER BY c, d + ? FOR UPDATE";
    bool succeeded = false;
    int failures = 0;
    for (long n = 0; n < 64 && !succeeded; ++n) {
        BaseSqlStringW sql(text, SQL_NTS);
        std::uint16_t count = 0;
        zutest::zuFailAllocationAfter(n);
        int rc = sql.analyzeClauses(Rewrite, &count);
        zutest::zuStopFailingAllocations();
        if (rc) {
            EXPECT_TRUE(list.oomPending) << n;
            EXPECT_EQ(std::u16string(sql.data, sql.length), text);
            for (std::uint32_t p : markersOf(sql)) {
                EXPECT_EQ(sql.data[p], u'?') << n;
            }
            list.clearDiagnostics();
            ++failures;
            continue;
        }
        succeeded = true;
        EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT a ,c FROM t WHERE b = ? ORDER BY 2,d + ?  FOR UPDATE");
        EXPECT_EQ(markersOf(sql), (std::vector<std::uint32_t>{29, 46}));
        EXPECT_EQ(sql.forUpdatePos, 48u);
        EXPECT_EQ(count, 1);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GE(failures, 3);
}

} // namespace
