#include "unithelp.h"

#include "baseopt.h"
#include "zuerror.h"
#include "zumembuf.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zutrace.h"
#include "zuvaluep.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// ASCII as it is, U+0080 to U+07FF as UTF-8 (what the installer's files hold).
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        if (u < 0x80) {
            out += char(u);
        } else {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The stored form a setup library writes: the scrambled UTF-16 bytes in hexadecimal after
// the prefix.
std::u16string storedForm(const std::u16string& prefix, const std::u16string& secret) {
    std::u16string scrambled = secret;
    scrambleW(scrambled.data(), scrambled.size(), 3, nullptr);
    std::u16string digits(scrambled.size() * 4, u'0');
    hexifyW(digits.data(), scrambled.data(), scrambled.size() * 2);
    return prefix + digits;
}

class OptionConnection : public UnitConnection {
public:
    using UnitConnection::UnitConnection;
    int getDriverOptionDefaultW(ZuValueParserW** out) override {
        *out = wideDefaults.get();
        return failDefaults;
    }
    int getDriverOptionDefault(ZuValueParser** out) override {
        *out = narrowDefaults.get();
        return failDefaults;
    }
    std::unique_ptr<ZuValueParserW> wideDefaults;
    std::unique_ptr<ZuValueParser> narrowDefaults;
    int failDefaults = 0;
};

// The process's installer tree (unithelp.h), its files written afresh by every test.
class OptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = unitInstallerTree();
        ASSERT_FALSE(dir.empty());
        writeProfiles("", "");
        list.pushCurrent();
        connection.dataSourceName.assign(u"OptDsn");
        ASSERT_EQ(connection.makeConnectionKey(), 0);
        connection.foldConnectionKey(key);
    }
    void TearDown() override {
        parsers.clear();
        list.popCurrent();
        // What a case wrote is no profile of the cases that run after it in this process.
        if (!dir.empty()) {
            writeProfiles("", "");
        }
    }
    // The data source's and the driver's keys, one "key=value" a line.
    void writeProfiles(const std::string& dataSource, const std::string& driver, const std::string& general = "") {
        std::ofstream(dir + "/odbcinst.ini") << "[ODBC]\nTrace=No\n\n[OptDriver]\nDriver=/x/libopt.so\n"
                                             << driver << "\n[OtherDriver]\nDriver=/x/libother.so\nLevel=other\n";
        std::ofstream(dir + "/odbc.ini") << "[OptDsn]\nDriver=OptDriver\n" << dataSource << "\n";
        std::ofstream(dir + "/user.ini") << "[ODBC]\n" << general << "\n";
        // The installer answers a key it was asked before from its cache until something is
        // written: removing a section that is not there empties the cache.
        writeProfileString("ZuNoSuchSection", nullptr, nullptr, "ODBC.INI");
        unbindOdbcInstaller();
    }
    ZuValueParserW* parse(const std::u16string& text) {
        texts.push_back(text);
        const std::u16string& kept = texts.back();
        parsers.emplace_back(
            new ZuValueParserW(ZuSubStringW(kept.data(), std::uint32_t(kept.size())), u';', nullptr, 0));
        EXPECT_EQ(parsers.back()->parse(key), 0);
        return parsers.back().get();
    }
    int read(const std::u16string& text, bool credentials = true) {
        ZuValueParserW* parser = parse(text);
        return readConnectOptions(connection, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser,
                                  credentials);
    }
    std::u16string option(ZuValueParserW* parser, const char16_t* shortKeyword, const char16_t* longKeyword,
                          const char16_t* defaultValue, std::uint16_t* source, int* rc = nullptr, bool decode = false) {
        char16_t* value = nullptr;
        int result =
            getConnectOption(connection, parser, shortKeyword, longKeyword, defaultValue, &value, source, decode);
        if (rc) {
            *rc = result;
        }
        std::u16string out = value ? value : u"<null>";
        zuFree(value);
        return out;
    }
    std::u16string plainOf(ZuMemoryBuffer& store) {
        ZuMemoryBuffer plain;
        if (!store.data) {
            return u"";
        }
        EXPECT_EQ(plain.unprotectFrom(store, key), 0);
        return plain.data ? std::u16string(plain.data, plain.length) : u"";
    }
    std::u16string lastMessage() {
        char16_t text[1024] = {};
        std::int16_t n = 0;
        char16_t state[6] = {};
        list.getDiagRec(std::int16_t(list.recordCount()), state, nullptr, text, 1024, &n);
        return text;
    }
    std::u16string lastState() {
        char16_t text[8] = {};
        char16_t state[6] = {};
        list.getDiagRec(std::int16_t(list.recordCount()), state, nullptr, text, 8, nullptr);
        return state;
    }

    std::string dir;
    UnitEnv env;
    OptionConnection connection{&env};
    BaseErrorList list;
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    // The parsers keep views into their texts: the texts never move.
    std::list<std::u16string> texts;
    std::vector<std::unique_ptr<ZuValueParserW>> parsers;
};

// ---------------------------------------------------------------- getConnectOption

struct SourceCase {
    const char* name;
    const char16_t* connectionString;
    const char* dataSource;
    const char* driver;
    const char16_t* driverDefaults;
    const char16_t* defaultValue;
    const char16_t* expected;
    std::uint16_t source;
};

const SourceCase sourceCases[] = {
    {"string beats everything", u"DSN=OptDsn;Level=s", "Level=d\n", "Level=i\n", u"Level=x", u"b", u"s", 0},
    {"short keyword of the string", u"DSN=OptDsn;LV=s", "Level=d\n", "Level=i\n", u"Level=x", u"b", u"s", 0},
    {"data source beats driver", u"DSN=OptDsn", "Level=d\n", "Level=i\n", u"Level=x", u"b", u"d", 1},
    {"driver beats driver defaults", u"DSN=OptDsn", "", "Level=i\n", u"Level=x", u"b", u"i", 2},
    {"driver defaults beat the default", u"DSN=OptDsn", "", "", u"LV=x", u"b", u"x", 5},
    {"the default", u"DSN=OptDsn", "", "", nullptr, u"b", u"b", 3},
    {"nowhere", u"DSN=OptDsn", "", "", nullptr, nullptr, u"<null>", 4},
    {"an empty string value is a value", u"DSN=OptDsn;Level=", "Level=d\n", "", nullptr, u"b", u"", 0},
    {"quotes are dropped", u"DSN=OptDsn;Level='it''s'", "", "", nullptr, nullptr, u"it's", 0},
    {"DRIVER skips the data source", u"DRIVER={OptDriver};Level=", "Level=d\n", "Level=i\n", nullptr, nullptr, u"", 0},
    {"DRIVER names the driver section", u"DRIVER={OtherDriver}", "Level=d\n", "Level=i\n", nullptr, nullptr, u"other",
     2},
    {"DRIVER without braces", u"DRIVER=OtherDriver", "Level=d\n", "Level=i\n", nullptr, nullptr, u"other", 2},
};

class SourceTest : public OptionTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceTest, TakesTheFirstSourceThatHasTheOption) {
    const SourceCase& c = GetParam();
    writeProfiles(c.dataSource, c.driver);
    if (c.driverDefaults) {
        std::u16string text = c.driverDefaults;
        texts.push_back(text);
        connection.wideDefaults.reset(
            new ZuValueParserW(ZuSubStringW(texts.back().data(), std::uint32_t(text.size())), u';', nullptr, 0));
        ASSERT_EQ(connection.wideDefaults->parse(key), 0);
    }
    std::uint16_t source = 99;
    int rc = 1;
    EXPECT_EQ(option(parse(c.connectionString), u"LV", u"Level", c.defaultValue, &source, &rc), c.expected);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTest, ::testing::ValuesIn(sourceCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
});

TEST_F(OptionTest, WithoutParserTheProfilesAreRead) {
    writeProfiles("Level=d\n", "Other=i\n");
    std::uint16_t source = 0;
    EXPECT_EQ(option(nullptr, u"LV", u"Level", nullptr, &source), u"d");
    EXPECT_EQ(source, 1);
    EXPECT_EQ(option(nullptr, nullptr, u"Other", nullptr, &source), u"i");
    EXPECT_EQ(source, 2);
}

TEST_F(OptionTest, BothKeywordsWithDifferentValuesFail) {
    std::uint16_t source = 0;
    int rc = 0;
    EXPECT_EQ(option(parse(u"DSN=OptDsn;Level=1;LV=2"), u"LV", u"Level", u"b", &source, &rc), u"<null>");
    EXPECT_EQ(rc, 1);
    std::u16string text = lastMessage();
    EXPECT_NE(text.find(u"The keyword Level and its synonym LV are both given."), std::u16string::npos) << narrow(text);
}

// The installer cuts profile lines at 1000 bytes, so a value can never fill the first buffer
// through it; what it holds comes back whole.
TEST_F(OptionTest, LongProfileValueIsReadWhole) {
    std::string longValue(980, 'q');
    longValue += "end";
    writeProfiles("Level=" + longValue + "\n", "");
    std::uint16_t source = 0;
    std::string got = narrow(option(parse(u"DSN=OptDsn"), u"LV", u"Level", nullptr, &source));
    EXPECT_EQ(got.size(), longValue.size());
    EXPECT_EQ(got, longValue);
    EXPECT_EQ(source, 1);
}

TEST_F(OptionTest, NarrowDriverDefaultsAreConvertedBack) {
    connection.flagsD &= ~std::uint32_t(BaseConnection::WideHooks);
    static const char text[] = "Level=n8";
    connection.narrowDefaults.reset(new ZuValueParser(ZuSubString(text, 8, ZuCharSetUtf8), ';', nullptr, 0));
    ASSERT_EQ(connection.narrowDefaults->parse(), 0);
    std::uint16_t source = 0;
    EXPECT_EQ(option(parse(u"DSN=OptDsn"), u"LV", u"Level", u"b", &source), u"n8");
    EXPECT_EQ(source, 5);
}

TEST_F(OptionTest, FailingDriverDefaultsFailTheLookup) {
    connection.failDefaults = 1;
    int rc = 0;
    std::uint16_t source = 0;
    EXPECT_EQ(option(parse(u"DSN=OptDsn"), u"LV", u"Level", u"b", &source, &rc), u"<null>");
    EXPECT_EQ(rc, 1);
}

// ---------------------------------------------------------------- stored passwords

struct StoredCase {
    const char16_t* prefix;
    const char16_t* secret;
};

const StoredCase storedCases[] = {
    {u"\xFF", u"s3cret"}, {u"@01#$", u"s3cret"}, {u"@01#$", u"\u00e9t\u00e9 long one"}, {u"\xFF", u""}};

TEST_F(OptionTest, StoredPasswordsDecode) {
    for (const StoredCase& c : storedCases) {
        std::u16string stored = storedForm(c.prefix, c.secret);
        std::uint32_t length = 99;
        ASSERT_EQ(decodeStoredPassword(stored.data(), &length), 0);
        EXPECT_EQ(std::u16string(stored.c_str()), c.secret);
        EXPECT_EQ(length, std::u16string(c.secret).size());
    }
    std::u16string plain = u"@01#plain";
    EXPECT_EQ(decodeStoredPassword(plain.data(), nullptr), 0);
    EXPECT_EQ(plain, u"@01#plain");
    std::u16string bad = u"@01#$12zz";
    EXPECT_EQ(decodeStoredPassword(bad.data(), nullptr), 1);
    EXPECT_EQ(list.getRecord(1)->messageNumber, ZuMsgNotAHexDigit);
}

TEST_F(OptionTest, DecodeFlagDecodesEverySource) {
    std::u16string stored = storedForm(u"@01#$", u"fromIni");
    writeProfiles("Pass=" + narrow(stored) + "\n", "");
    std::uint16_t source = 0;
    EXPECT_EQ(option(parse(u"DSN=OptDsn"), nullptr, u"Pass", nullptr, &source, nullptr, true), u"fromIni");
    EXPECT_EQ(source, 1);
    EXPECT_EQ(option(parse(u"DSN=OptDsn"), nullptr, u"Pass", nullptr, &source, nullptr, false), stored);
    std::u16string inString = u"DSN=OptDsn;Pass=" + storedForm(u"@01#$", u"fromString");
    EXPECT_EQ(option(parse(inString), nullptr, u"Pass", nullptr, &source, nullptr, true), u"fromString");
    EXPECT_EQ(source, 0);
}

// ---------------------------------------------------------------- credentials

TEST_F(OptionTest, CredentialsFromTheStringStayProtected) {
    writeProfiles("LOGONID=iniUser\nPASSWORD=iniPass\n", "");
    ASSERT_EQ(read(u"DSN=OptDsn;UID=scott;PWD=tiger"), 0);
    EXPECT_EQ(connection.passwordStore.state, std::uint32_t(ZuMemoryBuffer::Protected));
    EXPECT_EQ(plainOf(connection.userIdStore), u"scott");
    EXPECT_EQ(plainOf(connection.passwordStore), u"tiger");
    EXPECT_EQ(connection.flagsA & (BaseConnection::UserIdFromProfile | BaseConnection::PasswordFromProfile), 0u);
}

TEST_F(OptionTest, CredentialsFromTheDataSourceAreDecodedAndMarked) {
    writeProfiles("LOGONID=iniUser\nPASSWORD=" + narrow(storedForm(u"@01#$", u"iniPass")) + "\n", "");
    ASSERT_EQ(read(u"DSN=OptDsn"), 0);
    EXPECT_EQ(plainOf(connection.userIdStore), u"iniUser");
    EXPECT_EQ(plainOf(connection.passwordStore), u"iniPass");
    EXPECT_EQ(connection.flagsA & (BaseConnection::UserIdFromProfile | BaseConnection::PasswordFromProfile),
              std::uint32_t(BaseConnection::UserIdFromProfile | BaseConnection::PasswordFromProfile));
}

TEST_F(OptionTest, CredentialsSkipTheDataSourceWithDriverOrWithoutTheFlag) {
    writeProfiles("LOGONID=iniUser\nPASSWORD=iniPass\n", "");
    ASSERT_EQ(read(u"DRIVER={OptDriver}"), 0);
    EXPECT_EQ(plainOf(connection.passwordStore), u"");
    OptionConnection other{&env};
    other.dataSourceName.assign(u"OptDsn");
    ZuValueParserW* parser = parse(u"DSN=OptDsn;PWD=x");
    ASSERT_EQ(readConnectOptions(other, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser, false), 0);
    EXPECT_EQ(other.passwordStore.data, nullptr);
}

// ---------------------------------------------------------------- the option table

using Getter = std::function<std::int64_t(const BaseConnection&)>;

struct RowCase {
    const char* longKeyword;
    const char* shortKeyword;
    std::int64_t byDefault;
    const char* value;
    std::int64_t expected;
    Getter get;
};

#define FIELD(name) [](const BaseConnection& c) { return std::int64_t(c.name); }
#define FLAG(word, bit) [](const BaseConnection& c) { return std::int64_t((c.word & (bit)) != 0); }

const RowCase rowCases[] = {
    {"AutoTune", "AT", 0, "1", 1, FIELD(autoTune)},
    {"MODIFYSQL", "MS", 1, "0", 0, FLAG(flagsA, BaseConnection::ModifySql)},
    {"WORKAROUNDS", "WA", 0, "16777216", 16777216, FIELD(workarounds)},
    {"WORKAROUNDS", "WA", 0, "16777216", 1, FIELD(ansiApplication)},
    {"WORKAROUNDS2", "WA2", 0, "7", 7, FIELD(workarounds2)},
    {"WORKAROUNDS3", "WA3", 0, "9", 9, FIELD(workarounds3)},
    {"DEFAULTLONGDATABUFFLEN", "DLDBL", 1024 * 1024, "2", 2048, FIELD(defaultLongDataBufferLength)},
    {"ENLISTRETRYTIMEOUT", "ERT", 30000, "5", 5000, FIELD(enlistRetryTimeout)},
    {"ENLISTRETRYTIMEOUT", "ERT", 30000, "soon", 30000, FIELD(enlistRetryTimeout)},
    {"CATALOGOPTIONS", "CO", 0, "3", 3, FIELD(catalogOptions)},
    {"MAXROWSETSIZE", "MRS", 10000, "50", 50, FIELD(maxRowsetSize)},
    {"STATICTOKEYSET", "STK", 0, "1", 1, FLAG(flagsD, BaseConnection::StaticToKeyset)},
    {"DRIVERCOMPATIBILITY", "DCOMP", 0, "12", 12, FIELD(driverCompatibility)},
    {"USELONGQUALIFIERS", "ULQ", 0, "1", 1, FLAG(flagsA, BaseConnection::UseLongQualifiers)},
    {"USEPOSITIVESCALE", "UPS", 1, "0", 0, FIELD(usePositiveScale)},
    {"SETUNICODEWORKAROUNDS", "SUW", 0, "1", 1, FLAG(flagsA, BaseConnection::SetUnicodeWorkarounds)},
    {"IdentifierNameCaseSensitive", "INCS", 1, "0", 0, FIELD(identifierCaseSensitive)},
    {"MetadataIdOffCaseInsensitive", "MIOCI", 0, "1", 1, FIELD(metadataIdOffCaseInsensitive)},
    {"THREADCAPABILITY", "TCA", 1, "threadPerDriver", 2, FIELD(threadingModel)},
    {"THREADCAPABILITY", "TCA", 1, "ThreadSafe", 0, FIELD(threadingModel)},
    {"THREADCAPABILITY", "TCA", 1, "bogus", 1, FIELD(threadingModel)},
    {"STATICCURSORLONGCOLBUFFLEN", "SCLCBL", 4096, "2000", 2000, FIELD(staticCursorLongColBuffLen)},
    {"REPORTCODEPAGECONVERSIONERRORS", "RCCE", 0, "1", 1, FIELD(reportCodePageConversionErrors)},
    {"ProxyMode", "PXM", 0, "0", 0, FIELD(proxyMode)},
    {"ProxyPort", "PXPT", 0, "8080", 8080, FIELD(proxyPort)},
    {"OpenSSLOptions", "OSO", 0, "5", 5, FIELD(opensslOptions)},
    {"OpenSSLMode", "OSM", 128, "3", 3, FIELD(opensslMode)},
    {"TLSTunnel", "TT", 0, "1", 1, FIELD(tlsTunnel)},
    {"ValidateServerCertificate", "VSC", 1, "0", 0, FIELD(validateServerCertificate)},
    {"BulkLoadFieldDelimiter", "BLFD", ',', "\\t", 9, FIELD(bulkFieldDelimiter)},
    {"BulkLoadFieldDelimiter", "BLFD", ',', "", ',', FIELD(bulkFieldDelimiter)},
    {"BulkLoadRecordDelimiter", "BLRD", 0, "\\n", 10, FIELD(bulkRecordDelimiter)},
    {"COLUMNSIZEASCHARACTER", "CSAC", 0, "1", 1, FIELD(columnSizeAsCharacter[1])},
    {"REPORTBINARYPRECISION", "RBP", 1, "0", 0, FIELD(reportBinaryPrecision)},
    {"SocketSendBufferSize", "SSBS", 0, "65536", 65536, FIELD(socketSendBufferSize)},
    {"SocketReceiveBufferSize", "SRBS", 0, "30000000", 8388608, FIELD(socketReceiveBufferSize)},
    {"SocketMaxReadSize", "SMRS", 0, "9000", 9000, FIELD(socketMaxReadSize)},
    {"BulkLoadBatchSize", "BLBS", 1024, "many", 1024, FIELD(bulkBatchSize)},
    {"BulkLoadBatchSize", "BLBS", 1024, "10", 10, FIELD(bulkBatchSize)},
    {"CatalogRemarksDataType", "CRDT", 0, "-9", -9, FIELD(catalogRemarksDataType)},
    {"CatalogRemarksColumnSize", "CRCS", 0, "500", 500, FIELD(catalogRemarksColumnSize)},
    {"EnableBulkLoad", "EBL", 0, "1", 1, FIELD(enableBulkLoad)},
    {"BulkLoadThreshold", "BLTH", 2, "100", 100, FIELD(bulkLoadThreshold)},
    {"BulkLoadThreshold", "BLTH", 2, "x", 2, FIELD(bulkLoadThreshold)},
    {"BULKLOADREADBUFFERSIZE", "BLRBS", 2048, "4096", 4096, FIELD(bulkReadBufferSize)},
    {"BulkLoadProtocol", "BLP", 0, "2", 2, FIELD(bulkLoadProtocol)},
    {"BulkBinaryThreshold", "BBT", 32768, "64", 65536, FIELD(bulkBinaryThreshold)},
    {"BulkBinaryThreshold", "BBT", 32768, "3000000", 0xFFFFFFFF, FIELD(bulkBinaryThreshold)},
    {"BulkCharacterThreshold", "BCT", 0xFFFFFFFF, "1", 1024, FIELD(bulkCharacterThreshold)},
    {"BulkCharacterThreshold", "BCT", 0xFFFFFFFF, "no", 0xFFFFFFFF, FIELD(bulkCharacterThreshold)},
    {"GETDATALENGTH", "GDL", 0, "2", 2, FIELD(getDataLengthMode)},
    {"GETDATALENGTH", "GDL", 0, "3", 0, FIELD(getDataLengthMode)},
    {"EnableFallbackMapping", "EFM", 0, "1", 1, FLAG(flagsD, BaseConnection::EnableFallbackMapping)},
    {"ReauthenticationEnabled", "RAE", 0, "1", 1, FLAG(flagsA, BaseConnection::ReauthenticationEnabled)},
    {"FailoverMode", "FM", 0, "2", 2, FIELD(activeFailoverMode)},
    {"FailoverMode", "FM", 0, "1", 1, FIELD(configuredFailoverMode)},
    {"FailoverGranularity", "FG", 0, "3", 3, FIELD(failoverGranularity)},
    {"FailoverGranularity", "FG", 0, "4", 0, FIELD(failoverGranularity)},
    {"FailoverCacheSize", "FCS", 100, "7", 7, FIELD(failoverCacheSize)},
    {"Pooling", "POOL", 0, "1", 1, FIELD(pooling)},
    {"MaxPoolSize", "MXPS", 100, "20", 20, FIELD(maxPoolSize)},
    {"MinPoolSize", "MNPS", 0, "3", 3, FIELD(minPoolSize)},
    {"LoadBalanceTimeout", "LBT", 0, "9", 9, FIELD(loadBalanceTimeout)},
    {"ConnectionReset", "CR", 0, "1", 1, FIELD(connectionReset)},
    {"KeepAlive", "KA", 0, "1", 1, FIELD(keepAlive)},
    {"ConnectionTimeout", "CT", 0, "11", 11, FIELD(statementDefaults.connectionTimeout)},
    {"OctetSizeCalculation", "OSC", 0, "2", 2, FIELD(octetSizeCalculation)},
    {"TimestampTruncationBehavior", "TTB", 0, "1", 1, FIELD(timestampTruncation)},
    {"AllowDiskCaching", "ADC", 1, "0", 0, FIELD(allowDiskCaching)},
    {"EnableAsyncSupport", "EAS", 1, "0", 0, FLAG(capabilitiesC, 1u << 8)},
    {"DoubleToStringPrecision", "DTSP", 22, "8", 15, FIELD(doubleDigits)},
    {"RoundingMode", "RM", 0, "1", 1, FIELD(roundingMode)},
    {"RoundingMode", "RM", 0, "2", 0, FIELD(roundingMode)},
    {"ServerNameBehavior", "SNB", 0, "1", 1, FIELD(serverNameBehavior)},
    {"AllowHH24", "HH24", 0, "1", 1, FIELD(allowHH24)},
    {"VarcharThreshold", "VT", 0xFFFFFFFF, "100", 100, FIELD(varcharThreshold)},
    {"VarcharThreshold", "VT", 0xFFFFFFFF, "100", 100, FIELD(wvarcharThreshold)},
    {"WVarcharThreshold", "WVT", 0xFFFFFFFF, "200", 200, FIELD(wvarcharThreshold)},
    {"MinLongVarcharSize", "MINLVS", 0xFFFFFFFF, "0", 0xFFFFFFFF, FIELD(minLongVarcharSize)},
    {"MinLongVarcharSize", "MINLVS", 0xFFFFFFFF, "300", 300, FIELD(minWLongVarcharSize)},
    {"MinWLongVarcharSize", "MINWLVS", 0xFFFFFFFF, "400", 400, FIELD(minWLongVarcharSize)},
    {"LongDataDescriptorLimit", "LDDL", 0x80000000, "12", 12, FIELD(longDataDescriptorLimit)},
};

class RowTest : public OptionTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowTest, DefaultLongAndShortKeyword) {
    const RowCase& c = GetParam();
    ASSERT_EQ(read(u"DSN=OptDsn"), 0) << narrow(lastMessage());
    EXPECT_EQ(c.get(connection), c.byDefault) << "default";
    for (const char* keyword : {c.longKeyword, c.shortKeyword}) {
        OptionConnection fresh{&env};
        fresh.dataSourceName.assign(u"OptDsn");
        ZuValueParserW* parser = parse(u"DSN=OptDsn;" + widen(keyword) + u"=" + widen(c.value));
        ASSERT_EQ(readConnectOptions(fresh, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser, false), 0)
            << keyword << ": " << narrow(lastMessage());
        EXPECT_EQ(c.get(fresh), c.expected) << keyword;
        EXPECT_EQ(list.recordCount(), 0u) << keyword;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowTest, ::testing::ValuesIn(rowCases), [](const auto& info) {
    return std::string(info.param.shortKeyword) + "_" + std::to_string(info.index);
});

// Text options and what their 8-bit or protected fields hold.
TEST_F(OptionTest, TextOptionsKeepTheirValues) {
    ASSERT_EQ(read(u"DSN=OptDsn;PXHN=proxy.example;PXU=pu;PXPW=pp;TS=/t/ts;TSP= tsp;KS=/k/ks;KSP= ksp;KP=kp;"
                   u"HNIC=host.example;SLN=libssl.so.3;CLN=libcrypto.so.3;IS=SET X=1;TRANSLATIONDLL=libtr.so;"
                   u"TRANSLATIONOPTION=7"),
              0)
        << narrow(lastMessage());
    EXPECT_STREQ(connection.proxyHost, "proxy.example");
    EXPECT_STREQ(connection.proxyUser, "pu");
    EXPECT_EQ(plainOf(connection.proxyPassword), u"pp");
    EXPECT_STREQ(connection.trustStore, "/t/ts");
    EXPECT_EQ(plainOf(connection.trustStorePassword), u"tsp");
    EXPECT_STREQ(connection.keyStore, "/k/ks");
    EXPECT_EQ(plainOf(connection.keyStorePassword), u"ksp");
    EXPECT_EQ(plainOf(connection.keyPassword), u"kp");
    EXPECT_EQ(connection.keyStorePassword.state, std::uint32_t(ZuMemoryBuffer::Protected));
    EXPECT_STREQ(connection.hostNameInCertificate, "host.example");
    EXPECT_STREQ(connection.sslLibraryName, "libssl.so.3");
    EXPECT_STREQ(connection.cryptoLibraryName, "libcrypto.so.3");
    EXPECT_EQ(u16(connection.initializationString.data), u"SET X=1");
    EXPECT_EQ(u16(connection.translationLibrary), u"libtr.so");
    EXPECT_EQ(connection.translationOption, 7u);
}

TEST_F(OptionTest, TranslationOptionIsReadOnlyWithALibrary) {
    ASSERT_EQ(read(u"DSN=OptDsn;TRANSLATIONOPTION=7"), 0);
    EXPECT_EQ(connection.translationOption, 0u);
}

struct ClampCase {
    const char16_t* text;
    std::int64_t expected;
    Getter get;
};

const ClampCase clampCases[] = {
    {u"MRS=0", 10000, FIELD(maxRowsetSize)},
    {u"SMRS=100", 8192, FIELD(socketMaxReadSize)},
    {u"SMRS=0", 0, FIELD(socketMaxReadSize)},
    {u"SSBS=20000000", 8388608, FIELD(socketSendBufferSize)},
    {u"SSBS=abc", 0, FIELD(socketSendBufferSize)},
    {u"SCLCBL=10", 1000, FIELD(staticCursorLongColBuffLen)},
    {u"OSM=0", 128, FIELD(opensslMode)},
    {u"BBT=2097152", 0xFFFFFFFF, FIELD(bulkBinaryThreshold)},
    {u"BBT=2097151", 2097151ll * 1024, FIELD(bulkBinaryThreshold)},
    {u"BBT=junk", 32768, FIELD(bulkBinaryThreshold)},
};

TEST_F(OptionTest, ClampsAndFallbacks) {
    for (const ClampCase& c : clampCases) {
        OptionConnection fresh{&env};
        fresh.dataSourceName.assign(u"OptDsn");
        ZuValueParserW* parser = parse(u"DSN=OptDsn;" + std::u16string(c.text));
        ASSERT_EQ(readConnectOptions(fresh, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser, false), 0)
            << narrow(c.text);
        EXPECT_EQ(c.get(fresh), c.expected) << narrow(c.text);
        EXPECT_EQ(list.recordCount(), 0u) << narrow(c.text);
    }
}

TEST_F(OptionTest, ProfilesFeedTheTable) {
    writeProfiles("MAXROWSETSIZE=77\nExtendedOptions=anything\n", "WORKAROUNDS=5\nMAXROWSETSIZE=99\n");
    ASSERT_EQ(read(u"DSN=OptDsn"), 0) << narrow(lastMessage());
    EXPECT_EQ(connection.maxRowsetSize, 77u);
    EXPECT_EQ(connection.workarounds, 5u);
    ASSERT_EQ(read(u"DRIVER={OptDriver}"), 0);
    EXPECT_EQ(connection.maxRowsetSize, 99u);
}

TEST_F(OptionTest, CryptoProtocolsAddTheirDisableBits) {
    connection.supportedEncryptionMethods = 1u << 1;
    ASSERT_EQ(read(u"DSN=OptDsn;EM=1;CPV=TLSv1.2"), 0) << narrow(lastMessage());
    EXPECT_EQ(connection.opensslOptions, 0x17000000u);
    OptionConnection defaults{&env};
    defaults.supportedEncryptionMethods = 1u << 1;
    defaults.dataSourceName.assign(u"OptDsn");
    ZuValueParserW* parser = parse(u"DSN=OptDsn;EM=1");
    ASSERT_EQ(readConnectOptions(defaults, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser, false), 0);
    EXPECT_EQ(defaults.opensslOptions, 0x01000000u);
    EXPECT_EQ(defaults.encryptionMethod, 1u);
    EXPECT_EQ(defaults.cipherList, nullptr);
}

TEST_F(OptionTest, CipherListOnlyWithAnEncryptionMethod) {
    ASSERT_EQ(read(u"DSN=OptDsn;CL=HIGH"), 0);
    EXPECT_EQ(connection.cipherList, nullptr);
    connection.supportedEncryptionMethods = 1u << 6;
    ASSERT_EQ(read(u"DSN=OptDsn;EM=6;CipherList=HIGH:!aNULL"), 0);
    EXPECT_STREQ(connection.cipherList, "HIGH:!aNULL");
    EXPECT_EQ(connection.opensslOptions, 0x01000000u);
}

struct ErrorCase {
    const char16_t* text;
    std::uint16_t supportedEncryption;
    std::uint32_t supportedBulk;
    std::uint16_t message;
    const char16_t* messageText;
};

const ErrorCase errorCases[] = {
    {u"XO=1", 0, 0, 6015, u"The connection string attribute XO is not supported here."},
    {u"ExtendedOptions=1", 0, 0, 6015, u"The connection string attribute XO is not supported here."},
    {u"EM=1", 0, 0, 6121, u"The encryption method is not supported. Supported values: 0."},
    {u"EM=7", 0x0A, 0, 6121, u"The encryption method is not supported. Supported values: 0, 1, 3."},
    {u"EM=1;CPV=TLSv9", 2, 0, 6122,
     u"The crypto protocol 'TLSV9' is not valid. Valid protocols: SSLV3, TLSV1, TLSV1.1, TLSV1.2."},
    {u"EM=1;CPV=TLSv1.2, nope", 2, 0, 6122,
     u"The crypto protocol 'NOPE' is not valid. Valid protocols: SSLV3, TLSV1, TLSV1.1, TLSV1.2."},
    {u"EM=1;CPV=", 2, 0, 6122,
     u"The crypto protocol '' is not valid. Valid protocols: SSLV3, TLSV1, TLSV1.1, TLSV1.2."},
    {u"MNPS=5;MXPS=2", 0, 0, 6180, u"The maximum pool size is smaller than the minimum pool size."},
    {u"BLO=6", 0, 5, 6184, u"The bulk load options 6 are not supported. Supported options: 1, 4."},
    {u"BLFD=ab", 0, 0, 6185, u"The bulk load field delimiter 'ab' is not valid."},
    {u"BLRD=\\q", 0, 0, 6186, u"The bulk load record delimiter '\\q' is not valid."},
    {u"PXM=2", 0, 0, 6193, u"The proxy mode is not valid. Valid values: 0,1."},
    {u"PXM=1;PXPT=80", 0, 0, 6194, u"A proxy host is required when the proxy mode is 1."},
    {u"PXM=1;PXHN=", 0, 0, 6194, u"A proxy host is required when the proxy mode is 1."},
    {u"PXM=1;PXHN=h", 0, 0, 6195, u"A proxy port is required when the proxy mode is 1."},
    {u"WA=abc", 0, 0, ZuMsgNotANumber, u"The value 'abc' is not a valid number."},
    {u"MXPS=many", 0, 0, ZuMsgNotANumber, u"The value 'many' is not a valid number."},
    {u"DCOMP=70000", 0, 0, ZuMsgNumberDoesNotFit, u"The value '70000' is out of range for this number type."},
    {u"ACP=1252;APPCODEPAGE=1250", 0, 0, ZuMsgSyntaxError,
     u" The keyword APPCODEPAGE and its synonym ACP are both given."},
};

TEST_F(OptionTest, BadValuesFailWithTheirMessage) {
    for (const ErrorCase& c : errorCases) {
        list.clearDiagnostics();
        OptionConnection fresh{&env};
        fresh.dataSourceName.assign(u"OptDsn");
        fresh.supportedEncryptionMethods = c.supportedEncryption;
        fresh.supportedBulkLoadOptions = c.supportedBulk;
        ZuValueParserW* parser = parse(u"DSN=OptDsn;" + std::u16string(c.text));
        EXPECT_EQ(readConnectOptions(fresh, texts.back().c_str(), ZuMemoryBuffer::NullTerminated, parser, false), 1)
            << narrow(c.text);
        ASSERT_GE(list.recordCount(), 1u) << narrow(c.text);
        BaseError* record = list.getRecord(std::int32_t(list.recordCount()));
        EXPECT_EQ(record->messageNumber, c.message) << narrow(c.text);
        if (c.message >= 6000) {
            EXPECT_EQ(lastState(), u"HY000") << narrow(c.text);
        }
        if (c.messageText) {
            std::u16string text = lastMessage();
            std::u16string expected = c.messageText;
            ASSERT_GE(text.size(), expected.size()) << narrow(text);
            EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << narrow(text);
        }
    }
}

TEST_F(OptionTest, BulkOptionsFromTheDefaultTakeTheDriversDefault) {
    connection.supportedBulkLoadOptions = 5;
    connection.defaultBulkLoadOptions = 4;
    ASSERT_EQ(read(u"DSN=OptDsn"), 0);
    EXPECT_EQ(connection.bulkLoadOptions, 4u);
    ASSERT_EQ(read(u"DSN=OptDsn;BLO=1"), 0);
    EXPECT_EQ(connection.bulkLoadOptions, 1u);
}

TEST_F(OptionTest, TimeoutsFollowTheDriversCapabilities) {
    ASSERT_EQ(read(u"DSN=OptDsn;LT=-1;QT=9"), 0);
    EXPECT_EQ(connection.loginTimeout, 15u);
    EXPECT_EQ(connection.statementDefaults.queryTimeout, 0u);
    connection.capabilitiesC |= (1u << 5) | (1u << 11) | (1u << 12);
    ASSERT_EQ(read(u"DSN=OptDsn;LT=-1;QT=-1;IT=x;UBC=0;FP=1"), 0);
    EXPECT_EQ(connection.loginTimeout, 0u);
    EXPECT_EQ(connection.loginTimeoutMinusOne, 1);
    EXPECT_EQ(connection.queryTimeoutMinusOne, 1);
    EXPECT_EQ(connection.useBlockingConnect, 0u);
    EXPECT_EQ(connection.failoverPreConnect, 1u);
    ASSERT_EQ(read(u"DSN=OptDsn;LT=junk;QT=12;IT=x"), 0);
    EXPECT_EQ(connection.loginTimeout, 15u);
    EXPECT_EQ(connection.statementDefaults.interruptTimeout, 12u);
    EXPECT_EQ(connection.useBlockingConnect, 1u);
}

// ---------------------------------------------------------------- packet logging

TEST_F(OptionTest, PacketLoggingMasksEverySecret) {
    BaseStubConnection stub(nullptr);
    stub.attachConnection(&connection);
    ASSERT_EQ(stub.setAttributeSecret(u"attrSecret", ZuMemoryBuffer::NullTerminated), 0);
    std::u16string text = u"DSN=OptDsn;UID=scott;PWD=tiger7;PXPW=proxyPw;TSP=trustPw;KSP=storePw;KP=keyPw;EPL=1;"
                          u"PLM=2;PLFP=" +
                          widen(dir) + u"/pkt";
    ASSERT_EQ(read(text), 0) << narrow(lastMessage());
    ASSERT_NE(connection.packetLog, nullptr);
    EXPECT_EQ(connection.packetLoggingOn, 1);
    for (const char* secret : {"tiger7", "scott", "proxyPw", "trustPw", "storePw", "keyPw", "attrSecret"}) {
        std::string packet = std::string("login ") + secret + " end";
        EXPECT_TRUE(
            connection.packetLog->hasSecretIn(reinterpret_cast<const unsigned char*>(packet.data()), packet.size()))
            << secret;
    }
    stub.detachConnection(&connection);
}

TEST_F(OptionTest, PacketLoggingSettingsFallBackToTheGeneralSection) {
    writeProfiles("", "", "ENABLEPACKETLOGGING=1\nPacketLoggingMode=2\nPacketLoggingOptions=3\n");
    ASSERT_EQ(read(u"DSN=OptDsn;PLFP=" + widen(dir) + u"/pkt"), 0) << narrow(lastMessage());
    EXPECT_EQ(connection.packetLoggingOn, 1);
    EXPECT_EQ(connection.packetLogOptions, 3u);
    EXPECT_EQ(connection.packetLoggingMode, 2u);
    ASSERT_NE(connection.packetLog, nullptr);
    ASSERT_EQ(read(u"DSN=OptDsn;EPL=0"), 0);
    EXPECT_EQ(connection.packetLoggingOn, 0);
}

// The prefix only names the files: what it holds cannot set another trace option or cut the
// name short.
TEST_F(OptionTest, PacketLogPrefixNamesTheFileWhole) {
    std::u16string braced = u"{" + widen(dir) + u"/x;ODBCTraceMode=2;y}}z}";
    ASSERT_EQ(read(u"DSN=OptDsn;EPL=1;PLM=0;PLFP=" + braced), 0) << narrow(lastMessage());
    ASSERT_NE(connection.packetLog, nullptr);
    EXPECT_EQ(connection.packetLoggingOn, 1);
    connection.packetLog->close();
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        found = found || (name.rfind("x;ODBCTraceMode=2;y}z2", 0) == 0 && name.size() > 30);
    }
    EXPECT_TRUE(found);
}

TEST_F(OptionTest, PacketLogThatCannotStartStaysOff) {
    ASSERT_EQ(read(u"DSN=OptDsn;EPL=1;PLM=7"), 0);
    EXPECT_EQ(connection.packetLoggingOn, 0);
    EXPECT_EQ(connection.packetLog, nullptr);
    EXPECT_EQ(list.recordCount(), 0u);
}

// ---------------------------------------------------------------- helpers

TEST(OptionHelpers, KeywordListsDelimitersAndValueLists) {
    const char* names[] = {"A", "BB", "C"};
    const std::uint8_t defaults[] = {1, 0, 1};
    std::uint8_t flags[3] = {9, 9, 9};
    const char* badStart = nullptr;
    const char* badEnd = nullptr;
    EXPECT_EQ(parseKeywordList(flags, nullptr, names, 3, defaults, &badStart, &badEnd), 0);
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(parseKeywordList(flags, " (BB , C)", names, 3, defaults, &badStart, &badEnd), 1);
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(badStart, nullptr);
    const char* text = "A,B,C";
    EXPECT_EQ(parseKeywordList(flags, text, names, 3, defaults, &badStart, &badEnd), 0);
    EXPECT_EQ(std::string(badStart, badEnd), "B");

    struct {
        const char16_t* text;
        char expected;
    } delimiters[] = {{u",", ','},  {u"|", '|'}, {u"\\f", 12}, {u"\\n", 10},   {u"\\r", 13}, {u"\\t", 9},
                      {u"\\v", 11}, {u"\\x", 0}, {u"ab", 0},   {u"\u00e9", 0}, {u"", 0},     {u"\\", '\\'}};
    for (const auto& d : delimiters) {
        EXPECT_EQ(parseDelimiterChar(d.text), d.expected) << narrow(d.text);
    }
    char out[32];
    EXPECT_STREQ(listSupportedValues(0, out), "0");
    EXPECT_STREQ(listSupportedValues(0xFF, out), "0, 1, 2, 3, 4, 5, 6, 7");
    EXPECT_STREQ(listSupportedValues(0x82, out), "0, 1, 7");
}

} // namespace
