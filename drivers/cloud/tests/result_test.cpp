// Requests encoded and replies decoded against the hand-written frames in fixtures/, the
// refusal of frames that lie about their counts, and the row block's reuse and allocations.
#include "fixture.h"
#include "hsqlbytearrayinputstream.h"
#include "hsqlbytearrayoutputstream.h"
#include "result.h"
#include "resultdata.h"
#include "resultmetadata.h"
#include "rowinputbinary.h"
#include "rowoutputbinary.h"
#include "sforcetypes.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

const DriverTypeRow* wideTable() { return sforceTypeTable(true, nullptr); }

// A text the record owns, as the connection gives it one.
char16_t* dup(const char16_t* text) {
    std::size_t n = strLenW(text) + 1;
    auto* copy = static_cast<char16_t*>(zuMalloc(n * sizeof(char16_t)));
    std::memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}

std::u16string str(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

// ---------------------------------------------------------------- requests

class RowsOf : public ResultRowWriter {
public:
    explicit RowsOf(std::function<int(HsqlByteArrayOutputStream&, std::uint32_t*)> write) : write(std::move(write)) {}
    int writeRows(HsqlByteArrayOutputStream& out, const ResultMetaData&, std::uint32_t* rows) override {
        return write(out, rows);
    }
    std::function<int(HsqlByteArrayOutputStream&, std::uint32_t*)> write;
};

void setParameters(Result& request, ResultMetaData& parameters, std::initializer_list<std::int16_t> rawTypes) {
    ASSERT_EQ(parameters.allocate(static_cast<std::uint32_t>(rawTypes.size())), 0);
    std::uint32_t i = 0;
    for (std::int16_t t : rawTypes) {
        parameters.rawTypes[i] = t;
        parameters.types[i++] = hsqlMappedType(t);
    }
    request.metadata = &parameters;
}

class RequestTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ASSERT_EQ(out.init(), 0);
    }
    void expectFixture(Result& request, const char* name) {
        out.reset();
        ASSERT_EQ(request.write(out), 0) << name;
        EXPECT_EQ(hexOf(Bytes(out.data, out.data + out.count)), hexOf(loadFixture(name))) << name;
        EXPECT_EQ(list.errorCount, 0u) << name;
    }
    // Words the previous request of the connection left behind.
    static void stale(Result& r) {
        r.statementId = 99;
        r.argument = 7;
        r.fetchSize = 500;
    }
    HsqlByteArrayOutputStream out;
};

TEST_F(RequestTest, EveryRequestWithoutRowsIsEncodedByteForByte) {
    struct Case {
        const char* fixture;
        std::function<void(Result&)> fill;
    } cases[] = {
        {"req-connect.hex",
         [](Result& r) {
             r.sessionId1 = r.sessionId2 = 0;
             r.argument = 6;
             r.statementId = 99;
             r.text1 = dup(u"password=abc;");
             r.text2 = dup(u"cloudschema=SFORCE;");
             r.text3 = dup(u"db");
             r.callLimit = 5;
             r.callLimitBehavior = 1;
             r.readOnly = 1;
         }},
        {"req-disconnect.hex", [](Result&) {}},
        {"req-endtran.hex", [](Result& r) { r.argument = 1; }},
        {"req-execdirect.hex",
         [](Result& r) {
             r.argument = 30;
             r.statementId = 99; // stale: a direct execution sends 0
             r.text1 = dup(u"SELECT '\u00e9'");
             r.callLimitBehavior = 1;
         }},
        {"req-prepare.hex",
         [](Result& r) {
             r.argument = 7; // stale option word
             r.text1 = dup(u"SELECT ?");
         }},
        {"req-close.hex", [](Result& r) { r.statementId = 7; }},
        {"req-fetch.hex",
         [](Result& r) {
             r.statementId = 7;
             r.fetchSize = 100;
             r.callLimit = 5;
             r.callLimitBehavior = 2;
         }},
        {"req-bulkprepare.hex",
         [](Result& r) {
             r.argument = 7;
             r.text1 = dup(u"BULK INSERT T");
         }},
        {"req-bulkend.hex",
         [](Result& r) {
             r.argument = 2;
             r.statementId = 9;
         }},
        {"req-setattr.hex", [](Result& r) { r.argument = 102; }},
        {"req-setattr-savepoint.hex",
         [](Result& r) {
             r.argument = HsqlMode::SavepointNameAttribute;
             r.text1 = dup(u"sp1-a");
         }},
        {"req-execute-noparams.hex",
         [](Result& r) {
             r.argument = 10;
             r.statementId = 4;
             r.fetchSize = 50;
             r.readOnly = 1;
         }},
    };
    for (const Case& c : cases) {
        Bytes expected = loadFixture(c.fixture);
        Result request(
            static_cast<std::int32_t>((expected[4] << 24) | (expected[5] << 16) | (expected[6] << 8) | expected[7]));
        request.sessionId1 = 1;
        request.sessionId2 = 2;
        c.fill(request);
        expectFixture(request, c.fixture);
    }
}

TEST_F(RequestTest, ParameterSetsCarryRawTypesAndTheRowsSent) {
    // Thirteen parameters of every encoding in one row.
    ResultMetaData parameters;
    Result execute(HsqlMode::ExecutePrepared);
    execute.sessionId1 = 1;
    execute.sessionId2 = 2;
    execute.statementId = 3;
    execute.fetchSize = 100;
    setParameters(execute, parameters, {4, 12, 3, 5, -7, 16, -5, 8, -3, 91, 92, 93, 100});
    RowsOf one([](HsqlByteArrayOutputStream& o, std::uint32_t* rows) {
        const unsigned char decimal[] = {0x00, 0x80};
        const unsigned char binary[] = {0x0A, 0x0B};
        *rows = 1;
        return o.writeByte(1) || o.writeInt(static_cast<std::uint32_t>(-3)) || o.writeByte(1) ||
               RowOutputBinary::writeString(o, u"\u00e9z", -3) || o.writeByte(1) ||
               RowOutputBinary::writeByteArray(o, decimal, 2) || o.writeInt(2) || o.writeByte(1) ||
               o.writeShort(0x1234) || o.writeByte(1) || o.writeByte(1) || o.writeByte(1) || o.writeByte(0) ||
               o.writeByte(1) || o.writeLong(0x0102030405060708ull) || o.writeByte(1) || o.writeDouble(1.5) ||
               o.writeByte(1) || RowOutputBinary::writeByteArray(o, binary, 2) || o.writeByte(1) ||
               RowOutputBinary::writeDate(o, 2024, 2, 29) || o.writeByte(1) ||
               RowOutputBinary::writeTime(o, 23, 59, 58) || o.writeByte(1) ||
               RowOutputBinary::writeTimestamp(o, 2000, 1, 1, 0, 0, 1, 1000) || o.writeByte(0);
    });
    execute.rowWriter = &one;
    expectFixture(execute, "req-execute.hex");
    execute.metadata = nullptr;

    // Three sets, the second marked to be ignored: the count says two.
    ResultMetaData two;
    Result batch(HsqlMode::BatchExecute);
    batch.sessionId1 = 1;
    batch.sessionId2 = 2;
    batch.statementId = 5;
    batch.fetchSize = 20;
    setParameters(batch, two, {4, 12});
    RowsOf sets([](HsqlByteArrayOutputStream& o, std::uint32_t* rows) {
        struct Set {
            bool ignored;
            bool null;
            std::uint32_t number;
            const char16_t* text;
        } all[] = {{false, false, 1, u"a"}, {true, false, 2, u"zzz"}, {false, true, 0, u"bc"}};
        *rows = 0;
        for (const Set& s : all) {
            if (s.ignored) {
                continue;
            }
            ++*rows;
            if ((s.null ? o.writeByte(0) : o.writeByte(1) || o.writeInt(s.number)) || o.writeByte(1) ||
                RowOutputBinary::writeString(o, s.text, -3)) {
                return 1;
            }
        }
        return 0;
    });
    batch.rowWriter = &sets;
    expectFixture(batch, "req-batch.hex");
    batch.metadata = nullptr;

    // Bulk rows send no row limit or block size, whatever the record still holds.
    ResultMetaData bulkColumns;
    Result bulk(HsqlMode::BulkRows);
    bulk.sessionId1 = 1;
    bulk.sessionId2 = 2;
    stale(bulk);
    bulk.statementId = 9;
    setParameters(bulk, bulkColumns, {12});
    RowsOf x([](HsqlByteArrayOutputStream& o, std::uint32_t* rows) {
        *rows = 1;
        return o.writeByte(1) || RowOutputBinary::writeString(o, u"x", -3);
    });
    bulk.rowWriter = &x;
    expectFixture(bulk, "req-bulkrows.hex");
    bulk.metadata = nullptr;
}

TEST_F(RequestTest, AModeWithoutARequestBodyIsRefused) {
    for (std::int32_t mode : {0, 3, 16, 26, 99}) {
        list.clear();
        Result reply(mode);
        out.reset();
        EXPECT_EQ(reply.write(out), 1) << mode;
        EXPECT_EQ(textOf(), u"General error Result::write) invalid message mode: " + u16(std::to_string(mode).c_str()));
    }
}

TEST_F(RequestTest, TruncatedFractionsAreSentAsZero) {
    out.truncateFractions = 1;
    ASSERT_EQ(RowOutputBinary::writeTimestamp(out, 2024, 7, 4, 13, 5, 59, 123456789), 0);
    EXPECT_EQ(hexOf(Bytes(out.data, out.data + out.count)), hexOf(hexBytes("14 18 07 04 0D 05 3B 00000000")));
    // The dropped fraction is said; a fraction of zero loses nothing.
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(), "01S07");
    ASSERT_EQ(RowOutputBinary::writeTimestamp(out, 2024, 7, 4, 13, 5, 59, 0), 0);
    EXPECT_EQ(list.count, 1u);
}

// ---------------------------------------------------------------- replies

class ReplyTest : public ListTest {
protected:
    // Parses a whole fixture as the socket fill leaves it: the position behind the length.
    int decode(const char* name, Result& reply) {
        bytes = loadFixture(name);
        copy = std::make_unique<ExactCopy>(bytes, bytes.size());
        in.attach(copy->block.get(), copy->size);
        std::uint32_t length = 0;
        EXPECT_EQ(in.readInt(&length), 0);
        EXPECT_EQ(length, bytes.size()) << name << ": the length word";
        int rc = reply.process(in);
        if (rc == 0) {
            EXPECT_EQ(in.remaining(), 0u) << name << ": bytes left over";
        }
        return rc;
    }
    template <typename T> T value(Result& r, std::uint32_t row, std::uint32_t column) {
        T v;
        std::memcpy(&v, r.rows->slot(row, column), sizeof v);
        return v;
    }
    std::string indirectText(Result& r, std::uint32_t row, std::uint32_t column) {
        const unsigned char* p = r.rows->indirect(row, column);
        return p ? std::string(reinterpret_cast<const char*>(p), r.rows->length(row, column)) : "<null>";
    }
    std::string slotBytes(Result& r, std::uint32_t row, std::uint32_t column) {
        const unsigned char* p = r.rows->slot(row, column);
        return hexOf(Bytes(p, p + r.rows->length(row, column)));
    }
    Bytes bytes;
    std::unique_ptr<ExactCopy> copy;
    HsqlByteArrayInputStream in;
};

TEST_F(ReplyTest, ADataReplyDecodesEveryStoredType) {
    Result reply;
    reply.typeTable = wideTable();
    ASSERT_EQ(decode("rep-data.hex", reply), 0) << std::string(textOf().begin(), textOf().end());
    EXPECT_EQ(reply.mode, 3);
    EXPECT_EQ(reply.sessionId1, 1);
    EXPECT_EQ(reply.sessionId2, 2);
    EXPECT_EQ(reply.fetchSize, 1u);

    // The warning, with its four-character SQLSTATE left as the general warning.
    ASSERT_EQ(list.count, 1u);
    EXPECT_TRUE(record()->isWarning());
    EXPECT_EQ(textOf(), u"note");
    EXPECT_EQ(stateOf(), "01000");

    ResultMetaData& d = *reply.metadata;
    ASSERT_EQ(d.columnCount, 16u);
    const std::int16_t raw[] = {4, 12, 3, 93, 100, -6, 16, -3, 1, -1, -4, -2, 91, 92, -5, 8};
    const std::int16_t mapped[] = {4, 12, 3, 93, 12, 5, -7, -3, 1, -1, -4, -2, 91, 92, -5, 8};
    // Sizes of 0: TEXT 255 for VARCHAR, CHAR and raw 100; 256 for VARBINARY and BINARY;
    // LONGTEXTAREA 32768 and BINARY 5242880 from the type table.
    const std::uint32_t sizes[] = {10, 255, 18, 19, 255, 3, 1, 256, 255, 32768, 5242880, 256, 10, 8, 19, 15};
    const std::uint32_t nullability[] = {0, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::uint32_t fieldTypes[] = {13, 21, 6, 8, 0, 0, 4, 3, 0, 14, 3, 0, 7, 23, 0, 16};
    for (std::uint32_t c = 0; c < 16; ++c) {
        EXPECT_EQ(d.rawTypes[c], raw[c]) << c;
        EXPECT_EQ(d.types[c], mapped[c]) << c;
        EXPECT_EQ(d.columnSizes[c], sizes[c]) << c;
        EXPECT_EQ(d.nullability[c], nullability[c]) << c;
        EXPECT_EQ(d.fieldTypeCodes[c], fieldTypes[c]) << c;
        EXPECT_EQ(reply.rows->columnTypes[c], mapped[c]) << c;
    }
    EXPECT_EQ(d.scales[2], 2u);
    EXPECT_EQ(str(d.labels[0]), u"ID");
    EXPECT_EQ(str(d.tableNames[0]), u"T");
    EXPECT_EQ(str(d.columnNames[0]), u"ID");
    EXPECT_EQ(str(d.labels[10]), u"LB");
    EXPECT_EQ(str(d.tableNames[1]), u"");
    EXPECT_EQ(str(d.extraText1[1]), u"x");
    EXPECT_EQ(str(d.extraText2[1]), u"y");
    EXPECT_EQ(d.flagBit5[0], 1);
    EXPECT_EQ(d.flagBit4[0], 0);
    EXPECT_EQ(d.flagBit4[1], 1);
    EXPECT_FALSE(d.hasParameterModes);

    ResultData& b = *reply.rows;
    ASSERT_EQ(b.rowCapacity, 3u);
    // CHAR(255): 256 characters of three bytes.
    EXPECT_EQ(b.columnSizes[8], 768u);
    // Row 0.
    EXPECT_EQ(value<std::int32_t>(reply, 0, 0), 7);
    EXPECT_EQ(b.length(0, 0), 4);
    EXPECT_EQ(indirectText(reply, 0, 1), "\xC3\xA9z");
    auto zero = value<HsqlNumeric>(reply, 0, 2);
    EXPECT_EQ(zero.byteCount, 1);
    EXPECT_EQ(zero.scale, 2);
    EXPECT_EQ(zero.sign, 1);
    EXPECT_EQ(zero.magnitude[0], 0);
    auto ts = value<HsqlTimestamp>(reply, 0, 3);
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.month, 7);
    EXPECT_EQ(ts.day, 4);
    EXPECT_EQ(ts.hour, 13);
    EXPECT_EQ(ts.minute, 5);
    EXPECT_EQ(ts.second, 59);
    EXPECT_EQ(ts.fraction, 123456789u);
    EXPECT_EQ(b.length(0, 3), 16);
    EXPECT_EQ(indirectText(reply, 0, 4), "abc");
    EXPECT_EQ(value<std::int16_t>(reply, 0, 5), 127);
    EXPECT_EQ(b.length(0, 5), 2);
    EXPECT_EQ(value<std::uint32_t>(reply, 0, 6), 1u);
    EXPECT_EQ(b.length(0, 6), 4);
    EXPECT_EQ(indirectText(reply, 0, 7), "\x0A\x0B");
    EXPECT_EQ(slotBytes(reply, 0, 8), "6869");
    EXPECT_EQ(indirectText(reply, 0, 9), "long");
    EXPECT_EQ(indirectText(reply, 0, 10), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(slotBytes(reply, 0, 11), "DEAD");
    auto date = value<HsqlDate>(reply, 0, 12);
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
    auto time = value<HsqlTime>(reply, 0, 13);
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 58);
    EXPECT_EQ(value<std::int64_t>(reply, 0, 14), 0x0102030405060708ll);
    EXPECT_EQ(value<double>(reply, 0, 15), 1.5);
    EXPECT_EQ(b.length(0, 15), 8);
    // Row 1: -1 as one byte FF is magnitude 1, sign 0.
    EXPECT_EQ(value<std::int32_t>(reply, 1, 0), INT32_MIN);
    EXPECT_EQ(b.length(1, 1), -1);
    auto minusOne = value<HsqlNumeric>(reply, 1, 2);
    EXPECT_EQ(minusOne.byteCount, 1);
    EXPECT_EQ(minusOne.sign, 0);
    EXPECT_EQ(minusOne.magnitude[0], 1);
    EXPECT_EQ(minusOne.magnitude[1], 0);
    EXPECT_EQ(minusOne.scale, 0);
    EXPECT_EQ(value<std::int16_t>(reply, 1, 5), -128);
    EXPECT_EQ(value<std::uint32_t>(reply, 1, 6), 0u);
    for (std::uint32_t c : {3u, 4u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        EXPECT_EQ(b.length(1, c), -1) << c;
        EXPECT_EQ(b.length(2, c), -1) << c;
    }
    // Row 2: an empty text is present; 128 arrives as 00 80.
    EXPECT_EQ(b.length(2, 0), -1);
    EXPECT_EQ(b.length(2, 1), 0);
    ASSERT_NE(b.indirect(2, 1), nullptr);
    EXPECT_EQ(b.indirect(2, 1)[0], 0);
    auto big = value<HsqlNumeric>(reply, 2, 2);
    EXPECT_EQ(big.byteCount, 2);
    EXPECT_EQ(big.sign, 1);
    EXPECT_EQ(big.magnitude[0], 0x80);
    EXPECT_EQ(big.magnitude[1], 0);
    // A VARCHAR value of a few bytes in a fresh column: the hint 255 rounded up to 256.
    EXPECT_EQ(b.indirectSizes[0 * 16 + 1], 256u);
    EXPECT_EQ(b.columnSizes[1], 256u);
}

TEST_F(ReplyTest, ADecimalKeepsItsScaleSignedNegativeOnesIncluded) {
    Result reply;
    ASSERT_EQ(decode("rep-decimal-scales.hex", reply), 0) << std::string(textOf().begin(), textOf().end());
    struct Expected {
        std::int8_t scale;
        std::uint8_t sign;
        std::uint8_t byteCount;
        Bytes magnitude; // least significant byte first
    } rows[] = {
        {-3, 1, 1, {0x01}}, {-5, 0, 1, {0x0C}}, {2, 1, 2, {0x39, 0x30}}, {127, 1, 1, {0x07}}, {-128, 0, 1, {0x01}},
    };
    ASSERT_EQ(reply.rows->rowCapacity, std::size(rows));
    for (std::uint32_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(r);
        auto v = value<HsqlNumeric>(reply, r, 0);
        EXPECT_EQ(v.scale, rows[r].scale);
        EXPECT_EQ(v.sign, rows[r].sign);
        EXPECT_EQ(v.byteCount, rows[r].byteCount);
        Bytes expected = rows[r].magnitude;
        expected.resize(sizeof v.magnitude);
        EXPECT_EQ(hexOf(Bytes(v.magnitude, v.magnitude + sizeof v.magnitude)), hexOf(expected));
    }
}

TEST_F(ReplyTest, TruncatedFractionsAreReadAsZero) {
    Result reply;
    in.truncateFractions = 1;
    ASSERT_EQ(decode("rep-data.hex", reply), 0);
    // Zero, marked as cut for the fetch that hands it out to say so.
    EXPECT_EQ(value<HsqlTimestamp>(reply, 0, 3).fraction, RowInputBinary::FractionCut);
    EXPECT_EQ(value<HsqlTimestamp>(reply, 0, 3).second, 59);
}

TEST_F(ReplyTest, ShortRepliesDecodeTheirWords) {
    Result count;
    ASSERT_EQ(decode("rep-updatecount.hex", count), 0);
    EXPECT_EQ(count.mode, 1);
    EXPECT_EQ(count.argument, 3);
    ASSERT_EQ(list.count, 1u);
    EXPECT_TRUE(record()->isWarning());
    EXPECT_EQ(textOf(), u"w");
    EXPECT_EQ(stateOf(), "01S07");
    EXPECT_EQ(record()->nativeError, -5);

    list.clear();
    Result error;
    ASSERT_EQ(decode("rep-error.hex", error), 0);
    EXPECT_EQ(error.mode, 2);
    EXPECT_EQ(str(error.text1), u"gone");
    EXPECT_EQ(str(error.text2), u"42S02");
    EXPECT_EQ(str(error.text3), u"");
    EXPECT_EQ(error.statementId, 17);
    EXPECT_EQ(list.count, 0u);

    Result connect2;
    ASSERT_EQ(decode("rep-connect2.hex", connect2), 0);
    EXPECT_EQ(connect2.mode, 17);
    EXPECT_EQ(str(connect2.text1), u"m");
    EXPECT_EQ(str(connect2.text2), u"08001");
    EXPECT_EQ(connect2.statementId, 1000);

    Result ack;
    ASSERT_EQ(decode("rep-connectack.hex", ack), 0);
    EXPECT_EQ(ack.mode, 16);
    EXPECT_EQ(ack.sessionId1, 3);
    EXPECT_EQ(ack.sessionId2, 4);
    EXPECT_EQ(str(ack.text1), u"d");
    EXPECT_EQ(str(ack.text2), u"02.07");
    EXPECT_EQ(str(ack.text3), u"1.2.3");
    EXPECT_EQ(ack.readOnly, 1);

    for (auto [name, mode, id] : {std::tuple{"rep-stmtid.hex", 4, 5}, std::tuple{"rep-stmtid22.hex", 22, 6}}) {
        Result r;
        ASSERT_EQ(decode(name, r), 0) << name;
        EXPECT_EQ(r.mode, mode);
        EXPECT_EQ(r.statementId, id);
    }
    for (auto [name, mode] : {std::pair{"rep-ack7.hex", 7}, std::pair{"rep-ack10.hex", 10},
                              std::pair{"rep-ack18.hex", 18}, std::pair{"rep-ack25.hex", 25}}) {
        Result r;
        ASSERT_EQ(decode(name, r), 0) << name;
        EXPECT_EQ(r.mode, mode);
        EXPECT_EQ(r.sessionId1, 3);
        EXPECT_EQ(r.sessionId2, 4);
        EXPECT_EQ(r.metadata, nullptr);
        EXPECT_EQ(r.rows, nullptr);
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ReplyTest, AParameterDescriptionKeepsTheParameterModes) {
    Result reply;
    ASSERT_EQ(decode("rep-paramdesc.hex", reply), 0);
    EXPECT_EQ(reply.mode, 5);
    ASSERT_TRUE(reply.metadata->hasParameterModes);
    EXPECT_EQ(reply.metadata->parameterModes[0], 1u);
    EXPECT_EQ(reply.metadata->columnSizes[0], 20u);
    EXPECT_EQ(reply.metadata->nullability[0], 2u);
    // No rows: a description and an empty block.
    ASSERT_NE(reply.rows, nullptr);
    EXPECT_EQ(reply.rows->rowCapacity, 0u);
}

TEST_F(ReplyTest, BatchDataRemapsItsTypesAndReadsItsRows) {
    Result reply;
    ASSERT_EQ(decode("rep-batchdata.hex", reply), 0);
    EXPECT_EQ(reply.mode, 9);
    EXPECT_EQ(reply.statementId, 5);
    EXPECT_EQ(reply.fetchSize, 0u);
    ASSERT_EQ(reply.metadata->columnCount, 2u);
    EXPECT_EQ(reply.metadata->rawTypes[1], 100);
    EXPECT_EQ(reply.metadata->types[1], 12);
    EXPECT_EQ(value<std::int32_t>(reply, 0, 0), 1);
    EXPECT_EQ(indirectText(reply, 0, 1), "a");
    EXPECT_EQ(reply.rows->length(1, 0), -1);
    EXPECT_EQ(indirectText(reply, 1, 1), "bc");
}

TEST_F(ReplyTest, AMultiReplyChainsItsMessages) {
    Result reply;
    reply.typeTable = wideTable();
    ASSERT_EQ(decode("rep-multi.hex", reply), 0);
    EXPECT_EQ(reply.mode, 26);
    EXPECT_EQ(reply.sessionId1, 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(textOf(), u"multi");
    EXPECT_EQ(stateOf(), "01000");
    Result* id = reply.next;
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->mode, 4);
    EXPECT_EQ(id->statementId, 5);
    Result* data = id->next;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mode, 3);
    EXPECT_EQ(data->typeTable, wideTable());
    EXPECT_EQ(str(data->metadata->labels[0]), u"X");
    EXPECT_EQ(data->rows->rowCapacity, 0u);
    Result* params = data->next;
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->mode, 5);
    EXPECT_EQ(params->metadata->parameterModes[0], 1u);
    EXPECT_EQ(params->next, nullptr);

    // The next reply into the same record drops the chain first.
    list.clear();
    ASSERT_EQ(decode("rep-multi-empty.hex", reply), 0);
    EXPECT_EQ(reply.next, nullptr);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(textOf(), u"none");
    EXPECT_EQ(record()->nativeError, 7);
}

TEST_F(ReplyTest, MultiRepliesNestOnlySoDeep) {
    // n multi frames inside each other around one acknowledgement.
    auto nested = [](int n) {
        Bytes frame = hexBytes("00000010 00000007 00000001 00000002");
        for (int i = 0; i < n; ++i) {
            Bytes outer = hexBytes("00000000 0000001A 00000001 00000002 00000000 00000001");
            outer.insert(outer.end(), frame.begin(), frame.end());
            std::uint32_t length = static_cast<std::uint32_t>(outer.size());
            for (int k = 0; k < 4; ++k) {
                outer[k] = static_cast<unsigned char>(length >> (24 - 8 * k));
            }
            frame = outer;
        }
        return frame;
    };
    for (auto [levels, rc] : {std::pair{Result::MaxNesting, 0}, std::pair{Result::MaxNesting + 1, 1}}) {
        list.clear();
        Bytes frame = nested(levels);
        ExactCopy exact(frame, frame.size());
        in.attach(exact.block.get(), exact.size);
        in.skipBytes(4);
        Result reply;
        EXPECT_EQ(reply.process(in), rc) << levels;
        if (rc) {
            EXPECT_EQ(textOf(), u"General error Result::processMulti multi replies nested too deep");
        } else {
            // The nested chains join in order.
            int length = 0;
            for (Result* r = reply.next; r; r = r->next) {
                ++length;
            }
            EXPECT_EQ(length, levels);
        }
    }
}

TEST_F(ReplyTest, ACharValueIsCutWhereACharacterEnds) {
    Result reply;
    ASSERT_EQ(decode("rep-charcut.hex", reply), 0);
    // CHAR(2) keeps 12 bytes; the euro sign starts at byte 10 and stays out whole.
    EXPECT_EQ(reply.rows->columnSizes[0], 12u);
    EXPECT_EQ(reply.rows->length(0, 0), 10);
    EXPECT_EQ(slotBytes(reply, 0, 0), hexOf(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    ASSERT_EQ(list.count, 1u);
    EXPECT_TRUE(record()->isWarning());
    EXPECT_EQ(stateOf(), "01004");
}

TEST_F(ReplyTest, ABlockIsReusedOnlyForTheDescriptionItWasLaidOutFor) {
    Result reply;
    ASSERT_EQ(decode("rep-data.hex", reply), 0);
    const unsigned char* buffer = reply.rows->buffer;
    const unsigned char* text = reply.rows->indirect(0, 1);
    ResultData* block = reply.rows;
    ASSERT_EQ(decode("rep-data.hex", reply), 0);
    EXPECT_EQ(reply.rows, block);
    EXPECT_EQ(reply.rows->buffer, buffer);
    EXPECT_EQ(reply.rows->indirect(0, 1), text);
    EXPECT_EQ(indirectText(reply, 0, 1), "\xC3\xA9z");

    // A CHAR(2) block cannot take a CHAR(100) row: the block is laid out anew for it.
    Result fetch;
    ASSERT_EQ(decode("rep-charcut.hex", fetch), 0);
    const std::uint32_t narrowSize = fetch.rows->columnSizes[0];
    list.clear();
    EXPECT_EQ(decode("rep-widechar.hex", fetch), 0);
    EXPECT_GT(fetch.rows->columnSizes[0], narrowSize);
    EXPECT_EQ(list.errorCount, 0u);
}

TEST_F(ReplyTest, RefusedModesSayWhy) {
    Result zero;
    EXPECT_EQ(decode("rep-mode0.hex", zero), 1);
    EXPECT_EQ(list.count, 0u);
    for (const char* name : {"rep-mode6.hex", "bad-mode-big.hex"}) {
        list.clear();
        Result r;
        EXPECT_EQ(decode(name, r), 1) << name;
        EXPECT_EQ(textOf(), u"General error Result::process) invalid message mode: 6") << name;
    }
}

TEST_F(ReplyTest, FramesThatLieAboutTheirContentsAreRefused) {
    struct Case {
        const char* fixture;
        const char* text;
    } cases[] = {
        {"bad-colcount-negative.hex", " ResultMetaData::read invalid column count: -1"},
        {"bad-colcount-huge.hex", " ResultMetaData::read invalid column count: 2147483647"},
        {"bad-rowcount-huge.hex", " Result::process invalid row count: 2147483647"},
        {"bad-rowcount-negative.hex", " Result::process invalid row count: -2"},
        {"bad-warncount.hex", " Result::readWarnings invalid warning count: 2147483647"},
        {"bad-multicount.hex", " Result::processMulti invalid message count: -1"},
        {"bad-strlen.hex", " EOF"},
        {"bad-varlen.hex", " EOF"},
        {"bad-charsize.hex", " ResultData::init column size out of range: 2147483647"},
        {"bad-decimal-long.hex", " decimal too long"},
        {"bad-decimal-negzero17.hex", " decimal too long"},
        {"bad-decimal-scale-high.hex", " decimal scale out of range: 128"},
        {"bad-decimal-scale-low.hex", " decimal scale out of range: -129"},
        {"bad-utf8.hex", " UTF8 to UTF16 failed; 4"},
        {"bad-type.hex", " ResultData::init unsupported data type"},
    };
    EXPECT_EQ(fixtureNames("bad-").size(), std::size(cases) + 1) << "every bad fixture has its case";
    for (const Case& c : cases) {
        list.clear();
        Result reply;
        zutest::zuFailAllocationAfter(-1);
        EXPECT_EQ(decode(c.fixture, reply), 1) << c.fixture;
        // Nothing near the sizes the frame announces was allocated.
        EXPECT_LT(zutest::zuAllocationsSeen(), 100) << c.fixture;
        ASSERT_GE(list.count, 1u) << c.fixture;
        EXPECT_EQ(textOf(), u"General error" + u16(c.text)) << c.fixture;
        EXPECT_EQ(stateOf(), "HY000") << c.fixture;
        EXPECT_FALSE(record()->isWarning()) << c.fixture;
        reply.clear();
    }
}

TEST_F(ReplyTest, EveryReplyCutShortAtEveryByteFailsCleanly) {
    const std::u16string allowed[] = {
        u"General error EOF",
        u"General error Result::process invalid row count: ",
        u"General error ResultMetaData::read invalid column count: ",
        u"General error Result::process invalid column count: ",
        u"General error Result::readWarnings invalid warning count: ",
        u"General error Result::processMulti invalid message count: ",
    };
    std::vector<std::string> names = fixtureNames("rep-");
    ASSERT_GE(names.size(), 18u);
    for (const std::string& name : names) {
        if (name == "rep-mode0.hex" || name == "rep-mode6.hex") {
            continue;
        }
        Bytes whole = loadFixture(name);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            list.clear();
            ExactCopy cut(whole, n);
            HsqlByteArrayInputStream stream;
            stream.attach(cut.block.get(), cut.size);
            Result reply;
            reply.typeTable = wideTable();
            std::uint32_t length;
            int rc = stream.readInt(&length) || reply.process(stream);
            ASSERT_EQ(rc, 1) << name << " cut at " << n;
            ZuError* last = record();
            ASSERT_NE(last, nullptr) << name << " cut at " << n;
            EXPECT_FALSE(last->isWarning()) << name << " cut at " << n;
            EXPECT_EQ(stateOf(), "HY000") << name << " cut at " << n;
            std::u16string text = last->getText();
            bool known = false;
            for (const std::u16string& prefix : allowed) {
                known = known || text.rfind(prefix, 0) == 0;
            }
            EXPECT_TRUE(known) << name << " cut at " << n << ": " << std::string(text.begin(), text.end());
            EXPECT_LE(stream.position, stream.count);
        }
    }
}

// ---------------------------------------------------------------- allocations

// A data reply of (INTEGER, VARCHAR, DECIMAL, TIMESTAMP) with the given number of rows.
Bytes blockReply(std::uint32_t rows) {
    Bytes b = hexBytes("00000000 00000003 00000001 00000002 00000000 00000001 00000004"
                       "0004 0000000A 00000000 00000000 00000001 49 00000000 00000000 00000000 00000001 00000000"
                       "000C 00000028 00000000 00000000 00000001 56 00000000 00000000 00000000 00000001 00000000"
                       "0003 00000012 00000002 00000000 00000001 44 00000000 00000000 00000000 00000001 00000000"
                       "005D 00000013 00000000 00000000 00000001 54 00000000 00000000 00000000 00000001 00000000");
    auto word = [&b](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<unsigned char>(v >> (24 - 8 * k)));
        }
    };
    word(rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "row %u", r);
        b.push_back(1);
        word(r);
        b.push_back(1);
        word(static_cast<std::uint32_t>(n));
        b.insert(b.end(), text, text + n);
        b.push_back(1);
        word(2);
        b.push_back(static_cast<unsigned char>(r >> 8));
        b.push_back(static_cast<unsigned char>(r));
        word(2);
        Bytes ts = hexBytes("14 18 07 04 0D 05 3B 075BCD15");
        b.push_back(1);
        b.insert(b.end(), ts.begin(), ts.end());
    }
    std::uint32_t length = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) {
        b[k] = static_cast<unsigned char>(length >> (24 - 8 * k));
    }
    return b;
}

class AllocationTest : public ReplyTest {
protected:
    // Allocations of decoding the reply into reply (a fresh or a reused block), counted by the
    // foundation's allocator, through which every allocation of the protocol code goes.
    long allocationsOf(const Bytes& frame, Result& reply) {
        ExactCopy exact(frame, frame.size());
        in.attach(exact.block.get(), exact.size);
        in.skipBytes(4);
        zutest::zuFailAllocationAfter(-1);
        int rc = reply.process(in);
        long seen = zutest::zuAllocationsSeen();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(in.remaining(), 0u);
        return seen;
    }
};

// A one-column data reply: the column's type and declared size, then rows of one value each
// (null for a NULL).
Bytes oneColumnReply(const char* typeAndSize, const std::vector<const char*>& values) {
    Bytes b = hexBytes(std::string("00000000 00000003 00000001 00000002 00000000 00000000 00000001") + typeAndSize +
                       "00000000 00000000 00000001 43 00000000 00000000 00000000 00000001 00000000");
    auto word = [&b](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<unsigned char>(v >> (24 - 8 * k)));
        }
    };
    word(static_cast<std::uint32_t>(values.size()));
    for (const char* v : values) {
        b.push_back(v ? 1 : 0);
        if (v) {
            word(static_cast<std::uint32_t>(std::strlen(v)));
            b.insert(b.end(), v, v + std::strlen(v));
        }
    }
    std::uint32_t length = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) {
        b[k] = static_cast<unsigned char>(length >> (24 - 8 * k));
    }
    return b;
}

// What a block allocates follows the bytes of its reply, not the sizes its columns declare:
// a wide fixed-size column is kept apart, a narrow one stays in the block, and the values
// read back the same either way (cut at the declared size, a character cut where it ends).
TEST_F(AllocationTest, AWideFixedSizeColumnTakesWhatArrivesNotWhatItDeclares) {
    std::vector<const char*> nulls(4000, nullptr);
    struct Case {
        const char* name;
        Bytes frame;
        bool apart;
        std::uint32_t row;
        const char* expected; // null: the row is NULL
    } cases[] = {
        {"CHAR(80000), 4000 NULL rows", oneColumnReply("0001 00013880", nulls), true, 3999, nullptr},
        // Three rows fit the budget: they stay in the block, where reading is cheapest.
        {"CHAR(80000), three rows", oneColumnReply("0001 00013880", {"abc", nullptr, "de"}), false, 2, "de"},
        {"BINARY(134217728), 64 rows", loadFixture("rep-binary-wide-rows.hex"), true, 63, "\xAA"},
        {"CHAR(10) stays in the block", oneColumnReply("0001 0000000A", {"xyz"}), false, 0, "xyz"},
        // The block's six bytes of a CHAR(1): the second character does not fit whole.
        {"CHAR(1) cut where a character ends", oneColumnReply("0001 00000001", {"abc\xC3\xA9\xC3\xA9"}),
         false, 0, "abc\xC3\xA9"},
    };
    for (Case& c : cases) {
        list.clear();
        Result reply;
        allocationsOf(c.frame, reply);
        ASSERT_NE(reply.rows, nullptr) << c.name;
        EXPECT_LT(reply.rows->footprint(), std::uint64_t(1) << 20) << c.name;
        EXPECT_EQ(reply.rows->storedApart(0), c.apart) << c.name;
        std::int32_t length = reply.rows->length(c.row, 0);
        if (!c.expected) {
            EXPECT_EQ(length, -1) << c.name;
            continue;
        }
        const unsigned char* at = c.apart ? reply.rows->indirect(c.row, 0) : reply.rows->slot(c.row, 0);
        ASSERT_GE(length, 0) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), std::size_t(length)), c.expected) << c.name;
    }
}

TEST_F(AllocationTest, DecodingABlockMakesNoAllocationPerValue) {
    Bytes one = blockReply(1);
    Bytes thousand = blockReply(1000);
    Result small, large;
    long base = allocationsOf(one, small);
    long fresh = allocationsOf(thousand, large);
    // The description's arrays and texts, the block, and a few chunks for the texts.
    EXPECT_LE(fresh - base, 8) << "fresh block: " << fresh << " against " << base << " for one row";
    ASSERT_EQ(large.rows->rowCapacity, 1000u);
    EXPECT_EQ(indirectText(large, 999, 1), "row 999");
    EXPECT_EQ(value<HsqlNumeric>(large, 999, 2).magnitude[0], 999 & 0xFF);
    EXPECT_EQ(value<HsqlNumeric>(large, 999, 2).magnitude[1], 999 >> 8);
    EXPECT_EQ(value<HsqlTimestamp>(large, 999, 3).fraction, 123456789u);

    // The next block of the same statement reuses the buffer and the text storage: only the
    // new description allocates.
    long reused = allocationsOf(thousand, large);
    EXPECT_LT(reused, base) << reused;
    EXPECT_EQ(list.errorCount, 0u);
}

} // namespace
