// The road from the persistence and export statement attributes to the services behind them,
// on a statement whose services only record what they were handed: the log file name of an
// export, the code page the export runs under and the one restored after it, the format word,
// and the failover event that keeps its own copy of the persisted file name.
#include "attrhelp.h"

#include "basestmt.h"

#include <sqlext.h>

#include <string>

namespace {

std::u16string wide(const char* text) {
    std::u16string out;
    for (; *text; ++text) {
        out.push_back(char16_t(static_cast<unsigned char>(*text)));
    }
    return out;
}

struct LogNameCase {
    const char* file;
    const char* log;
};

const LogNameCase logNameCases[] = {
    {"data.CSV", "data.log"},
    {"x.csv", "x.log"},
    {"a.csv", "a.log"},
    {"report.CsV", "report.log"},
    {".csv", ".csv.log"},
    {"csv", "csv.log"},
    {"data.txt", "data.txt.log"},
    {"data.csv.csv", "data.csv.log"},
    {"data.csvx", "data.csvx.log"},
    {"/tmp/out.csv/part", "/tmp/out.csv/part.log"},
    {"", ".log"},
};

TEST(ExportLogFileName, OnlyAFinalCsvExtensionOfALongerNameGoes) {
    for (const LogNameCase& c : logNameCases) {
        std::u16string file = wide(c.file);
        ZuStringW out;
        ASSERT_EQ(baseExportLogFileName(file.c_str(), std::uint32_t(file.size()), out), 0) << c.file;
        EXPECT_EQ(std::u16string(out.data, out.length), wide(c.log)) << c.file;
        EXPECT_EQ(out.data[out.length], u'\0') << c.file;
    }
}

// A statement whose persistence and export services succeed and keep what reached them.
class Probe : public BaseStatement {
public:
    explicit Probe(BaseConnection* connection) : BaseStatement(connection) {}
    int persistResultAsXml(const char16_t* fileName, SQLINTEGER length) override {
        ++persisted;
        persistedName = fileName;
        persistedLength = length;
        return 0;
    }
    int exportToFile(const char16_t* table, const char16_t* fileName, std::uint32_t codePage, std::uint32_t first,
                     std::uint32_t second, std::uint32_t reserved, const char16_t* logFileName) override {
        ++exported;
        tableGiven = table != nullptr;
        exportedName = fileName;
        exportCodePage = codePage;
        values[0] = first;
        values[1] = second;
        values[2] = reserved;
        logGiven = logFileName != nullptr;
        logName = logFileName ? logFileName : u"";
        codePageDuringExport = connection->codePage;
        return 0;
    }
    int persisted = 0;
    const char16_t* persistedName = nullptr;
    SQLINTEGER persistedLength = 0;
    int exported = 0;
    bool tableGiven = true;
    std::u16string exportedName;
    std::uint32_t exportCodePage = 0;
    std::uint32_t values[3] = {};
    bool logGiven = false;
    std::u16string logName;
    std::uint32_t codePageDuringExport = 0;
};

class PersistRoad : public ::testing::Test {
protected:
    explicit PersistRoad(const std::string& script = "") : open(script) {
        probe = new Probe(open.connection);
        EXPECT_EQ(probe->initialize(), 0);
    }
    ~PersistRoad() override { delete probe; }

    // A static cursor over one described column.
    void openStaticResult() {
        probe->attributes.cursorType = SQL_CURSOR_STATIC;
        probe->resultColumnCount = 1;
        probe->flagsA |= BaseStatement::ResultDescribed;
        probe->setState(BaseStmtState::CursorOpen);
    }
    SQLRETURN set(SQLINTEGER attribute, const void* value, SQLINTEGER length) {
        return probe->setStmtAttr(attribute, const_cast<void*>(value), length);
    }
    std::u16string firstState() {
        char16_t state[6] = {};
        probe->errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
        return state;
    }

    OpenConnection open;
    Probe* probe = nullptr;
    BaseStatement::ExportOptions options{BaseStatement::ExportOptionsVersion, 0, 1, 7, 9};
};

// The code page the connection's application text is in while the export runs, for each
// code page an export may ask for, and the one it has again afterwards.
TEST_F(PersistRoad, TheExportRunsUnderItsCodePageAndTheOldOneComesBack) {
    const struct {
        std::uint32_t before;
        std::uint32_t asked;
        std::uint32_t during;
    } cases[] = {
        {2252, 106, 106},   {2252, 1014, 1014}, {2252, 1013, 1014}, {106, 1014, 1014},
        {2252, 2252, 2252}, {2252, 4, 2252},    {106, 1252, 106},
    };
    openStaticResult();
    std::u16string file = u"out.csv";
    for (const auto& c : cases) {
        open.connection->codePage = c.before;
        options.codePage = c.asked;
        ASSERT_EQ(set(BaseStatement::ExportOptionsAttribute, &options, SQL_LEN_BINARY_ATTR(20)), SQL_SUCCESS);
        ASSERT_EQ(set(BaseStatement::ExportToFileAttribute, file.c_str(), SQL_NTS), SQL_SUCCESS) << c.asked;
        EXPECT_EQ(probe->codePageDuringExport, c.during) << c.before << " " << c.asked;
        EXPECT_EQ(open.connection->codePage, c.before) << c.asked;
        EXPECT_EQ(probe->exportCodePage, c.asked);
    }
}

TEST_F(PersistRoad, TheExportIsHandedATerminatedNameTheValuesAndTheLogName) {
    openStaticResult();
    ASSERT_EQ(set(BaseStatement::ExportOptionsAttribute, &options, SQL_LEN_BINARY_ATTR(20)), SQL_SUCCESS);
    // Eight bytes: the first four units of a name the application did not terminate there.
    const char16_t name[] = u"DataXYZ";
    ASSERT_EQ(set(BaseStatement::ExportToFileAttribute, name, 8), SQL_SUCCESS);
    EXPECT_EQ(probe->exported, 1);
    EXPECT_FALSE(probe->tableGiven);
    EXPECT_EQ(probe->exportedName, u"Data");
    EXPECT_EQ(probe->values[0], 7u);
    EXPECT_EQ(probe->values[1], 9u);
    EXPECT_EQ(probe->values[2], 0u);
    EXPECT_TRUE(probe->logGiven);
    EXPECT_EQ(probe->logName, u"Data.log");

    options.writeLog = 0;
    std::u16string csv = u"rows.Csv";
    ASSERT_EQ(set(BaseStatement::ExportToFileAttribute, csv.c_str(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(probe->exportedName, u"rows.Csv");
    EXPECT_FALSE(probe->logGiven);
    options.writeLog = 1;
    ASSERT_EQ(set(BaseStatement::ExportToFileAttribute, csv.c_str(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(probe->logName, u"rows.log");
}

TEST_F(PersistRoad, TheFormatIsKeptAndThePersistenceTakesTheApplicationsName) {
    EXPECT_EQ(probe->xmlPersistFormat, 1u);
    openStaticResult();
    EXPECT_EQ(set(BaseStatement::XmlFormatAttribute, reinterpret_cast<void*>(std::uintptr_t(2)), 0), SQL_SUCCESS);
    EXPECT_EQ(probe->xmlPersistFormat, 2u);
    // A closed cursor keeps the format it was given.
    probe->setState(BaseStmtState::Prepared);
    EXPECT_EQ(set(BaseStatement::XmlFormatAttribute, reinterpret_cast<void*>(std::uintptr_t(1)), 0), SQL_ERROR);
    EXPECT_EQ(firstState(), u"24000");
    EXPECT_EQ(probe->xmlPersistFormat, 2u);

    probe->setState(BaseStmtState::Executed);
    std::u16string file = u"result.xml";
    EXPECT_EQ(set(BaseStatement::PersistAsXmlAttribute, file.c_str(), 20), SQL_SUCCESS);
    EXPECT_EQ(probe->persisted, 1);
    EXPECT_EQ(probe->persistedName, file.c_str());
    EXPECT_EQ(probe->persistedLength, 20);
}

class FailoverPersistRoad : public PersistRoad {
protected:
    FailoverPersistRoad() : PersistRoad("failover 1") {}
    // The statement's recorded events of an attribute, in order.
    std::vector<BaseBufferedEvent*> events(SQLINTEGER attribute) {
        std::vector<BaseBufferedEvent*> out;
        ZuDNode* node = open.connection->bufferedEvents.head();
        for (std::uint32_t n = open.connection->bufferedEvents.count; n > 0; --n, node = node->next) {
            auto* event = static_cast<BaseBufferedEvent*>(node);
            if (event->target == probe && event->attribute == attribute) {
                out.push_back(event);
            }
        }
        return out;
    }
};

// The persisted name is copied as the call names it: to its terminator, a count of bytes, or
// the fixed name of a zero length. The application's buffer is never recorded.
TEST_F(FailoverPersistRoad, APersistenceIsRecordedOnceWithItsOwnCopyOfTheName) {
    ASSERT_EQ(open.connection->activeFailoverMode, 1u);
    openStaticResult();
    const struct {
        SQLINTEGER length;
        const char16_t* copy;
    } cases[] = {{SQL_NTS, u"out.xml"}, {-7, u"out.xml"}, {6, u"out"}, {0, u"InternalError"}};
    char16_t name[] = u"out.xml";
    std::size_t expected = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(set(BaseStatement::PersistAsXmlAttribute, name, c.length), SQL_SUCCESS);
        std::vector<BaseBufferedEvent*> recorded = events(BaseStatement::PersistAsXmlAttribute);
        ASSERT_EQ(recorded.size(), ++expected) << c.length;
        BaseBufferedEvent* event = recorded.back();
        EXPECT_TRUE(event->owned);
        EXPECT_NE(event->value, static_cast<void*>(name));
        EXPECT_EQ(event->length, SQL_NTS);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(event->value)), c.copy) << c.length;
    }
    // Recorded when asked for, before the cursor is checked.
    probe->attributes.cursorType = SQL_CURSOR_FORWARD_ONLY;
    EXPECT_EQ(set(BaseStatement::PersistAsXmlAttribute, name, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(firstState(), u"HY000");
    EXPECT_EQ(events(BaseStatement::PersistAsXmlAttribute).size(), expected + 1);
    // Other attributes of the family are recorded after they succeed, as every attribute is.
    probe->attributes.cursorType = SQL_CURSOR_STATIC;
    EXPECT_EQ(set(BaseStatement::XmlFormatAttribute, reinterpret_cast<void*>(std::uintptr_t(2)), 0), SQL_SUCCESS);
    EXPECT_EQ(events(BaseStatement::XmlFormatAttribute).size(), 1u);
    probe->setState(BaseStmtState::Allocated);
    EXPECT_EQ(set(BaseStatement::XmlFormatAttribute, reinterpret_cast<void*>(std::uintptr_t(1)), 0), SQL_ERROR);
    EXPECT_EQ(events(BaseStatement::XmlFormatAttribute).size(), 1u);
}

} // namespace
