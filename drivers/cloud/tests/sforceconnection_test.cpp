// The cloud connection's options, read from parsed connection strings as a connect reads
// them, with the profiles of a private installer tree; its small hooks; the class path of
// a driver installed somewhere else.
#include "dummyenv.h"
#include "sforceconnection.h"
#include "sforcestatement.h"

#include "baseerr.h"
#include "baselib.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zuresour.h"
#include "zutext.h"
#include "zuvaluep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set in a child that a test started from a copy of this program: the file to write the
// class path to.
constexpr const char* ChildOutput = "ZU_CLOUD_CLASSPATH_OUT";

// Handle of the driver's message resource library. SetUp fills it before it installs the loader,
// because the loader reads this variable on each call. It stays open until the process ends.
void* resources = nullptr;
// Root of the private installer tree. It stays empty in a child process, which is what keeps the
// child's TearDown from deleting the tree its parent still uses.
std::string treeDirectory;

// Message loader handed to setMessageLoader. Success is judged by the buffer alone: a first unit
// of zero counts as "no such text" and gives 1, anything else gives 0.
int loadFromCloudResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

// Reads the link that Linux keeps to the running executable, so a copy of this program gets the
// path of the copy and not that of the program that started it.
std::string ownPath() { return fs::read_symlink("/proc/self/exe").string(); }

// The engine's jar of a driver in directory: java/lib/sforce.jar under its parent.
std::string engineJarFor(const std::string& driverDirectory) {
    // For "/opt/drv/lib" the parent is "/opt/drv", which gives "/opt/drv/java/lib/sforce.jar". The
    // tests use this as an expected value worked out apart from the driver's own code.
    return fs::path(driverDirectory).parent_path().string() + "/java/lib/sforce.jar";
}

// Cuts each UTF-16 unit down to one char, so the result is only faithful for ASCII. Texts with
// other characters have to be compared as char16_t strings, as the class path table does.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
// Turns a null pointer into a visible marker, so that comparisons can tell an unset text from an
// empty one and a failure prints something readable.
std::u16string textOf(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

// The odbcinst.ini of the tree: the driver's own section, a second driver whose jar must not
// reach the cloud driver's VM, and the section a copy of this program in the tree connects to.
void writeDriverSections() {
    // This program's own engine jar goes into the middle of CloudTest's JarFile, followed by an
    // empty entry ("::"). One section thus shows both that a repeated engine jar is dropped and
    // that empty entries are skipped.
    std::string ownJar = engineJarFor(fs::path(ownPath()).parent_path().string());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything can read it.
    std::ofstream(treeDirectory + "/odbcinst.ini")
        << "[ODBC]\nTrace=No\n\n"
        << "[OtherDriver]\nDriver=/x/libother.so\nJarFile=/opt/shadow/engine.jar\n\n"
        << "[CloudTest]\nDriver=/x/libcloudrv.so\nJarFile=/opt/a/first.jar:" << ownJar << "::/opt/a/second.jar\n\n"
        << "[CloudBare]\nDriver=/x/libcloudrv.so\n\n"
        << "[CloudTree]\nDriver=" << treeDirectory << "/drv/lib/libcloudrv.so\nJarFile=" << treeDirectory
        << "/drv/java/lib/sforce.jar:/opt/tree/extra.jar\n\n"
        << "[ZzzLastDriver]\nDriver=/x/libz.so\nJarFile=/opt/z/last.jar\n";
    // User data sources are redirected here as well, so that the sources of whoever runs the tests
    // play no part.
    std::ofstream(treeDirectory + "/odbc.ini") << "[Default]\n";
}

// The library's attach work, the driver's message texts, and an installer tree of its own.
// The installer keeps the directory it saw first for the life of the process, so the tree is
// written once before anything reads it; a child started by a test uses its parent's tree.
class CloudProcess : public ::testing::Environment {
public:
    // Runs once before the first test. The order matters: the resource library must be open before
    // the loader that uses it is installed, and the tree must be complete before a test makes the
    // installer look for its directory.
    void SetUp() override {
        ASSERT_EQ(baseAttachLibrary(), 0);
        resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromCloudResources);
        // The static handle is not closed, so the installer library stays loaded between tests,
        // along with the directory it has remembered.
        static void* const resident = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resident, nullptr);
        // A child got ODBCSYSINI and ODBCINI through its inherited environment, so it needs no
        // tree of its own. Returning here also leaves treeDirectory empty.
        if (std::getenv(ChildOutput)) {
            return;
        }
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zucloudconnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        treeDirectory = pattern;
        // Both variables are set with overwrite on, so values from the caller's environment cannot
        // lead the installer to the machine's real configuration.
        setenv("ODBCSYSINI", treeDirectory.c_str(), 1);
        setenv("ODBCINI", (treeDirectory + "/odbc.ini").c_str(), 1);
        writeDriverSections();
    }
    void TearDown() override {
        // Only the process that made the tree removes it. A child finishes while its parent still
        // has tests to run, and those need the files.
        if (!treeDirectory.empty()) {
            fs::remove_all(treeDirectory);
        }
    }
};

// The initializer does the work: it registers the environment before main starts. GoogleTest takes
// ownership of the object and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const process = ::testing::AddGlobalTestEnvironment(new CloudProcess);

// Fixture with one connection and one error list joined to it. A test may call read several times
// on the same connection, which is how the tests see what one read leaves behind for the next.
class SforceOptions : public ::testing::Test {
protected:
    // The cast relies on DummyEnv making an SforceConnection. The list is tied to the connection
    // and made current before the test body runs, so that records posted by a read can be counted
    // there.
    void SetUp() override {
        BaseConnection* made = nullptr;
        ASSERT_EQ(env.createConnection(&made, 0), 0);
        connection.reset(static_cast<SforceConnection*>(made));
        list.setConnection(connection.get());
        list.pushCurrent();
    }
    // Undoes SetUp backwards. The list must let go of the connection before reset destroys it, or
    // it would be left with a dangling pointer.
    void TearDown() override {
        list.popCurrent();
        list.setConnection(nullptr);
        connection.reset();
    }
    // Reads the options of a connection string that names the driver's section.
    int read(const std::u16string& options, const char16_t* driver = u"CloudTest") {
        // Records of an earlier read are dropped first, so a test that reads twice sees only the
        // count and texts of the last one.
        list.clear();
        // The driver section always comes first: with the default driver and "FS=5" the text is
        // "DRIVER={CloudTest};FS=5". The prefix is 19 units long, and this shifts the positions
        // named in syntax errors.
        std::u16string text = u"DRIVER={" + std::u16string(driver) + u"};" + options;
        unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
        // The parser gets a pointer and a length into text. Being declared after text, it is also
        // destroyed before it.
        ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a function that returns int. The driver's read still runs after a parse
        // failure.
        EXPECT_EQ(parser.parse(key), 0) << narrow(text);
        return connection->readDriverOptionsW(&parser);
    }
    // Gives a marker instead of dereferencing null when there is no record at i, so a test with
    // too few records fails on a comparison and does not crash.
    std::string stateOf(std::uint32_t i) {
        ZuError* record = list.at(i);
        if (!record) {
            return "<no record>";
        }
        // Five characters of an SQLSTATE and the terminating zero.
        char16_t state[6];
        record->effectiveSqlState(state);
        return narrow(state);
    }
    // Tolerates a missing record just as stateOf does, so it can be used in failure output even
    // when nothing was posted.
    std::u16string messageOf(std::uint32_t i) {
        ZuError* record = list.at(i);
        return record ? std::u16string(record->getText()) : u"<no record>";
    }

    // Declared before the connection that it creates, so that it is destroyed after it.
    DummyEnv env;
    std::unique_ptr<SforceConnection> connection;
    BaseErrorList list;
};

// ---------------------------------------------------------------- defaults

TEST_F(SforceOptions, NothingGivenReadsEveryDefault) {
    // CloudBare's section holds only the Driver entry, so neither the string nor the profile
    // supplies an option, and what is read must be the defaults.
    ASSERT_EQ(read(u"", u"CloudBare"), 0);
    EXPECT_EQ(list.count, 0u);
    const SforceConnection& c = *connection;
    // The name is there for the failure output only. Some rows are not options but values that
    // follow from them, such as the truncation flags of the two streams.
    struct Number {
        const char* name;
        std::uint32_t actual;
        std::uint32_t expected;
    } numbers[] = {{"EnableWCharSupport", c.wideCharacters, 1},
                   {"SerializeCreateColumns", c.serializeCreateColumns, 0},
                   {"CheckJVMChanged", c.checkJvmChanged, 1},
                   {"EnableHTTPChunking", c.httpChunking, 1},
                   {"ReadOnly", c.readOnly, 0},
                   {"RefreshSchema", c.refreshSchema, 0},
                   {"SQLEngineMode", c.serverMode, 0},
                   {"WSTimeout", c.wsTimeout, 120},
                   {"WSFetchSize", c.wsFetchSize, 2000},
                   {"WSRetryCount", c.wsRetryCount, 0},
                   {"FetchSize", c.fetchSize, 100},
                   {"MaxSoqlLength", c.maxSoqlLength, 0},
                   {"BulkLoadPollInterval", c.bulkPollInterval, 10},
                   {"BulkLoadConcurrencyMode", c.bulkConcurrencyMode, 1},
                   {"CreateDB", c.createDatabase, 2},
                   {"BulkLoadAsync", c.bulkAsync, 0},
                   {"BulkLoadTimeout", c.bulkTimeout, 0},
                   {"RefreshDirtyCache", c.refreshDirtyCache, 1},
                   {"TransactionMode", c.transactionMode, 0},
                   {"StmtCallLimit", c.callLimit, 20},
                   {"StmtCallLimitBehavior", c.callLimitBehavior, 1},
                   {"ScrollableResults", c.scrollableResults, 0},
                   {"AppWorkarounds", c.appWorkarounds, 0},
                   {"TSTruncateFractionalSeconds", c.truncateFractionalSeconds, 1},
                   {"input stream truncation", c.inputStream.truncateFractions, 1},
                   {"output stream truncation", c.outputStream.truncateFractions, 1},
                   {"bulk operation", c.bulkOperation, 1}};
    for (const Number& n : numbers) {
        // A non-fatal check, so one run reports each wrong default by name and does not stop at
        // the first.
        EXPECT_EQ(n.actual, n.expected) << n.name;
    }
    // A null expectation means that the field must stay unset, which textOf keeps apart from
    // empty. SQLEngineMode is in both tables because it fills two fields: the number serverMode (0
    // here) and the text engineModeText (null here).
    struct Text {
        const char* name;
        const char16_t* actual;
        const char16_t* expected;
    } texts[] = {{"ServerHostName", c.serverHost, u"localhost"},
                 {"ServerPortNumber", c.serverPort, u"19928"},
                 {"LogonDomain", c.logonDomain, nullptr},
                 {"SecurityToken", c.securityToken, nullptr},
                 {"SQLEngineMode", c.engineModeText, nullptr},
                 {"HostName", c.hostName, u"login.salesforce.com"},
                 {"WSCompressData", c.wsCompression, u"1"},
                 {"ConfigOptions", c.configOptions, nullptr},
                 {"UppercaseIdentifiers", c.uppercaseIdentifiers, nullptr},
                 {"LogConfigFile", c.logConfigFile, nullptr},
                 {"InitializationString", c.initializationText, nullptr},
                 {"JVMArgs", c.jvmArguments, u"-Xmx256m"},
                 {"ProxyHost", c.proxyHostText, nullptr},
                 {"ProxyPort", c.proxyPortText, nullptr},
                 {"ProxyUser", c.proxyUserText, nullptr},
                 {"ProxyPassword", c.proxyPasswordText, nullptr},
                 {"Database", c.database, nullptr}};
    for (const Text& t : texts) {
        EXPECT_EQ(textOf(t.actual), textOf(t.expected)) << t.name;
    }
    // The driver's section has no JarFile: the engine's jar alone, from this program's place.
    EXPECT_EQ(narrow(textOf(c.jvmClassPath)), engineJarFor(fs::path(ownPath()).parent_path().string()));
}

// ---------------------------------------------------------------- each kind of option

// Every option given by its long and by its short keyword lands in its own field.
TEST_F(SforceOptions, EachOptionIsReadUnderItsLongAndItsShortKeyword) {
    // Pointers to members let one loop check fields of the same type. The values differ from the
    // defaults, so a keyword that is ignored cannot pass: WSFetchSize is given 1999 against a
    // default of 2000. FetchSize's " +55 " also shows that blanks and a plus sign are accepted
    // around a number.
    struct Number {
        const char16_t* longKeyword;
        const char16_t* shortKeyword;
        std::uint32_t SforceConnection::*field;
        const char16_t* value;
        std::uint32_t expected;
    } numbers[] = {
        {u"CheckJVMChanged", u"CJVMC", &SforceConnection::checkJvmChanged, u"2", 2},
        {u"WSTimeout", u"WST", &SforceConnection::wsTimeout, u"7", 7},
        {u"WSFetchSize", u"WSFS", &SforceConnection::wsFetchSize, u"1999", 1999},
        {u"WSRetryCount", u"WSRC", &SforceConnection::wsRetryCount, u"3", 3},
        {u"FetchSize", u"FS", &SforceConnection::fetchSize, u" +55 ", 55},
        {u"MaxSoqlLength", u"MSL", &SforceConnection::maxSoqlLength, u"4294967295", 4294967295u},
        {u"BulkLoadPollInterval", u"BLPI", &SforceConnection::bulkPollInterval, u"1", 1},
        {u"BulkLoadConcurrencyMode", u"BLCM", &SforceConnection::bulkConcurrencyMode, u"0", 0},
        {u"CreateDB", u"CDB", &SforceConnection::createDatabase, u"1", 1},
        {u"BulkLoadAsync", u"BLA", &SforceConnection::bulkAsync, u"1", 1},
        {u"BulkLoadTimeout", u"BLTO", &SforceConnection::bulkTimeout, u"600", 600},
        {u"RefreshDirtyCache", u"RDC", &SforceConnection::refreshDirtyCache, u"0", 0},
        {u"TransactionMode", u"TM", &SforceConnection::transactionMode, u"2", 2},
        {u"StmtCallLimit", u"SCL", &SforceConnection::callLimit, u"0", 0},
        {u"StmtCallLimitBehavior", u"SCLB", &SforceConnection::callLimitBehavior, u"2", 2},
        {u"ScrollableResults", u"SR", &SforceConnection::scrollableResults, u"1", 1},
        {u"AppWorkarounds", u"AWA", &SforceConnection::appWorkarounds, u"65", 65},
        {u"SerializeCreateColumns", u"SCC", &SforceConnection::serializeCreateColumns, u"1", 1},
        {u"ReadOnly", u"RO", &SforceConnection::readOnly, u"1", 1},
        {u"RefreshSchema", u"RS", &SforceConnection::refreshSchema, u"1", 1},
        {u"SQLEngineMode", u"SEM", &SforceConnection::serverMode, u"1", 1},
        {u"EnableWCharSupport", u"EWS", &SforceConnection::wideCharacters, u"0", 0},
        {u"EnableHTTPChunking", u"EHC", &SforceConnection::httpChunking, u"0", 0},
        {u"TSTruncateFractionalSeconds", u"TSTFS", &SforceConnection::truncateFractionalSeconds, u"0", 0},
    };
    for (const Number& n : numbers) {
        // The two keywords are tried in separate reads, because giving both in one string is a
        // syntax error.
        for (const char16_t* keyword : {n.longKeyword, n.shortKeyword}) {
            SCOPED_TRACE(narrow(keyword));
            ASSERT_EQ(read(std::u16string(keyword) + u"=" + n.value), 0) << narrow(messageOf(0));
            EXPECT_EQ((*connection).*n.field, n.expected);
            EXPECT_EQ(list.count, 0u);
        }
    }
    // SQLEngineMode appears here too, this time through its text field. Being kept as text, it
    // accepts a value that is no number.
    struct Text {
        const char16_t* longKeyword;
        const char16_t* shortKeyword;
        char16_t* SforceConnection::*field;
    } texts[] = {
        {u"ServerHostName", u"SHN", &SforceConnection::serverHost},
        {u"ServerPortNumber", u"SPN", &SforceConnection::serverPort},
        {u"LogonDomain", u"LD", &SforceConnection::logonDomain},
        {u"SecurityToken", u"STK", &SforceConnection::securityToken},
        {u"SQLEngineMode", u"SEM", &SforceConnection::engineModeText},
        {u"HostName", u"Host", &SforceConnection::hostName},
        {u"WSCompressData", u"WSCD", &SforceConnection::wsCompression},
        {u"ConfigOptions", u"CO", &SforceConnection::configOptions},
        {u"LogConfigFile", u"LCF", &SforceConnection::logConfigFile},
        {u"InitializationString", u"IS", &SforceConnection::initializationText},
        {u"JVMArgs", u"JVMA", &SforceConnection::jvmArguments},
        {u"JVMClasspath", u"JVMC", &SforceConnection::jvmClassPath},
        {u"ProxyHost", u"PXHN", &SforceConnection::proxyHostText},
        {u"ProxyPort", u"PXPT", &SforceConnection::proxyPortText},
        {u"ProxyUser", u"PXU", &SforceConnection::proxyUserText},
        {u"ProxyPassword", u"PXPW", &SforceConnection::proxyPasswordText},
        {u"Database", u"DB", &SforceConnection::database},
    };
    for (const Text& t : texts) {
        // The keyword is made part of the value, so the two rounds expect different texts:
        // "v-Database" first and then "v-DB". A short keyword that did nothing could not pass on
        // what the long one had left in the field.
        for (const char16_t* keyword : {t.longKeyword, t.shortKeyword}) {
            SCOPED_TRACE(narrow(keyword));
            // ConfigOptions is itself a list of pairs.
            std::u16string value =
                (t.field == &SforceConnection::configOptions ? u"Key=v-" : u"v-") + std::u16string(keyword);
            ASSERT_EQ(read(std::u16string(keyword) + u"=" + value), 0) << narrow(messageOf(0));
            EXPECT_EQ(textOf((*connection).*t.field), value);
        }
    }
}

// Yes/no options: on-unless-0 ones stay on when empty, off-unless-set ones stay off; only the
// first character counts.
TEST_F(SforceOptions, YesNoOptionsLookAtTheFirstCharacterOnly) {
    // "0x" and "00" switch an option off because they begin with 0, while "No" switches it on
    // because it does not. The empty text behaves like an absent option in both groups.
    struct Case {
        const char16_t* given; // null: absent
        std::uint32_t onUnlessZero;
        std::uint32_t offUnlessSet;
    } cases[] = {{nullptr, 1, 0}, {u"", 1, 0},  {u"0", 0, 0},   {u"0x", 0, 0},
                 {u"00", 0, 0},   {u"1", 1, 1}, {u"yes", 1, 1}, {u"No", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? narrow(c.given) : "<absent>");
        std::u16string value = c.given ? c.given : u"";
        // For the null case the whole string is empty, so no keyword appears at all. For u"" the
        // keywords are present without a value ("EWS=;EHC=;..."), which is a different path
        // through the parser.
        std::u16string text = c.given ? u"EWS=" + value + u";EHC=" + value + u";RO=" + value + u";SCC=" + value +
                                            u";RS=" + value + u";SEM=" + value
                                      : u"";
        ASSERT_EQ(read(text), 0);
        EXPECT_EQ(connection->wideCharacters, c.onUnlessZero);
        EXPECT_EQ(connection->httpChunking, c.onUnlessZero);
        EXPECT_EQ(connection->readOnly, c.offUnlessSet);
        EXPECT_EQ(connection->serializeCreateColumns, c.offUnlessSet);
        EXPECT_EQ(connection->refreshSchema, c.offUnlessSet);
        EXPECT_EQ(connection->serverMode, c.offUnlessSet);
    }
}

TEST_F(SforceOptions, OnlyTheExactTextZeroStopsFractionTruncation) {
    // Unlike the yes/no options, this one compares the whole text: "00" leaves truncation on here,
    // whereas EWS=00 switches wide characters off.
    struct Case {
        const char16_t* given;
        std::uint32_t expected;
    } cases[] = {{u"0", 0}, {u"00", 1}, {u"", 1}, {u"0.", 1}, {u"no", 1}, {u"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.given));
        ASSERT_EQ(read(u"TSTFS=" + std::u16string(c.given)), 0);
        EXPECT_EQ(connection->truncateFractionalSeconds, c.expected);
        // The setting is also held in both streams, and the three copies must agree. A change that
        // updates only the connection's field would fail here.
        EXPECT_EQ(connection->inputStream.truncateFractions, c.expected);
        EXPECT_EQ(connection->outputStream.truncateFractions, c.expected);
    }
}

TEST_F(SforceOptions, CheckJvmChangedTakesAnyOtherNonZeroAsOne) {
    struct Case {
        const char16_t* given;
        // Only 0 and 2 have a meaning of their own. A larger number such as 3, or even the largest
        // 32-bit one, is neither refused nor stored but becomes 1.
        std::uint32_t expected;
    } cases[] = {{u"0", 0}, {u"1", 1}, {u"2", 2}, {u"3", 1}, {u"4294967295", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.given));
        ASSERT_EQ(read(u"CJVMC=" + std::u16string(c.given)), 0);
        EXPECT_EQ(connection->checkJvmChanged, c.expected);
    }
}

// ---------------------------------------------------------------- checks and messages

struct Refusal {
    // One row of the table below: an options text and the single record that reading it must post.
    // A row with rc 0 and warning set is a value that is changed and accepted, so the read
    // succeeds although it posts a record.
    const char16_t* options;
    int rc;
    std::uint16_t message;
    const char* state;
    bool warning;
    const char16_t* text;
};

// GoogleTest finds this through argument-dependent lookup and prints a failing parameter as its
// options text. Without it the struct would be shown as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << narrow(c.options); }

// The options as a test name: "TM=-1" is "TM_Minus1", "FS=1;FetchSize=2" is "FS_1_FetchSize_2".
std::string refusalName(const Refusal& c) {
    // GoogleTest wants parameter names that are unique and made of letters, digits and
    // underscores. Two rows whose options differ only in punctuation would get the same name, so a
    // new row must differ in more than that.
    std::string name;
    for (const char16_t* p = c.options; *p; ++p) {
        if ((*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z') || (*p >= u'0' && *p <= u'9')) {
            name += static_cast<char>(*p);
        } else if (*p == u'-') {
            // The sign is spelled out because it would otherwise vanish into the underscore:
            // "TM=-1" would become "TM_1" and read like the valid value 1.
            name += "Minus";
        } else if (!name.empty() && name.back() != '_') {
            // A run of other characters gives one underscore, and none at the start: "CO={UI=0}"
            // goes through "CO_UI_0_" because "={" adds only one.
            name += '_';
        }
    }
    // Drops what a closing character leaves at the end, so "WST=" is named "WST" and not "WST_".
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// Each bounded option at and beyond its bounds; the texts name the keyword, the value as
// given and the bounds.
const Refusal refusals[] = {
    {u"WSFS=2001", 1, 1252, "08001", false,
     u"The web service fetch size 2001 is larger than 2000, the most WSFetchSize allows."},
    {u"WSFS=abc", 1, 2702, "HY000", false, u"The value 'abc' is not a valid number."},
    {u"BLCM=2", 1, 1253, "08001", false,
     u"The value '2' of BulkLoadConcurrencyMode is not valid: it must be a number from 0 to 1."},
    {u"BLCM=Serial", 1, 1253, "08001", false,
     u"The value 'Serial' of BulkLoadConcurrencyMode is not valid: it must be a number from 0 to 1."},
    {u"CDB=3", 1, 1253, "08001", false, u"The value '3' of CreateDB is not valid: it must be a number from 0 to 2."},
    {u"CreateDB=NotExist", 1, 1253, "08001", false,
     u"The value 'NotExist' of CreateDB is not valid: it must be a number from 0 to 2."},
    {u"TM=-1", 1, 1253, "08001", false,
     u"The value '-1' of TransactionMode is not valid: it must be a number from 0 to 2."},
    {u"TM=3", 1, 1253, "08001", false,
     u"The value '3' of TransactionMode is not valid: it must be a number from 0 to 2."},
    {u"SCLB=0", 1, 1253, "08001", false,
     u"The value '0' of StmtCallLimitBehavior is not valid: it must be a number from 1 to 2."},
    {u"SCLB=3", 1, 1253, "08001", false,
     u"The value '3' of StmtCallLimitBehavior is not valid: it must be a number from 1 to 2."},
    {u"SCLB=always", 1, 2702, "HY000", false, u"The value 'always' is not a valid number."},
    {u"SR=2", 0, 1256, "01000", true, u"ScrollableResults 2 is not supported; 1 is used instead."},
    {u"SR=3", 0, 1256, "01000", true, u"ScrollableResults 3 is not supported; 1 is used instead."},
    {u"SR=4", 1, 1253, "08001", false,
     u"The value '4' of ScrollableResults is not valid: it must be a number from 0 to 3."},
    {u"SR=yes", 1, 2702, "HY000", false, u"The value 'yes' is not a valid number."},
    {u"CJVMC=on", 1, 2702, "HY000", false, u"The value 'on' is not a valid number."},
    {u"FS=4294967296", 1, 2701, "HY000", false, u"The value '4294967296' is out of range for this number type."},
    {u"WST=", 1, 2702, "HY000", false, u"The value '' is not a valid number."},
    // Both keywords of one option given: the parser's syntax error with the keyword pair.
    {u"FS=1;FetchSize=2", 1, 2704, "HY000", false,
     u"Syntax error at position 35. The keyword FetchSize and its synonym FS are both given."},
    {u"CO={UppercaseIdentifiers=1;UI=0}", 1, 2704, "HY000", false,
     u"Syntax error at position 27. The keyword UppercaseIdentifiers and its synonym UI are both given."},
};

// Adds the parameter to the fixture. WithParamInterface is used because SforceOptions already
// derives from Test, which TestWithParam would bring in a second time.
class SforceRefusal : public SforceOptions, public ::testing::WithParamInterface<Refusal> {};

// Covers failures and warnings alike. The row says which return code goes with its record, and
// exactly one record is expected in both cases.
TEST_P(SforceRefusal, PostsOneRecordWithItsStateAndText) {
    const Refusal& c = GetParam();
    EXPECT_EQ(read(c.options), c.rc);
    // Fatal, because the lines below dereference the first record. The output shows the first two
    // messages, since an unexpected second record is as wrong as a missing first one.
    ASSERT_EQ(list.count, 1u) << narrow(messageOf(0)) << " / " << narrow(messageOf(1));
    EXPECT_EQ(list.at(0)->messageNumber, c.message);
    EXPECT_EQ(stateOf(0), c.state);
    EXPECT_EQ(list.at(0)->isWarning(), c.warning);
    if (c.text) {
        // The positions in the two syntax errors are the lengths of the parsed texts.
        // "DRIVER={CloudTest};" has 19 units and "FS=1;FetchSize=2" has 16, together 35. The
        // braced ConfigOptions value is parsed on its own, so its position counts from its own
        // start: "UppercaseIdentifiers=1;UI=0" has 27 units.
        EXPECT_EQ(messageOf(0), c.text);
    }
}

// The generator turns each row into its test name, so a single row can be picked with a filter and
// a failure names the options that caused it.
INSTANTIATE_TEST_SUITE_P(Options, SforceRefusal, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return refusalName(info.param); });

// Covers values at the edges that are accepted. WSFS=0 does not store 0 but the maximum, 2000, and
// SR=3 is stored as 1. The number of records is not checked here, because SR=3 posts its warning
// while still returning 0.
TEST_F(SforceOptions, BoundedValuesAreKeptOrChanged) {
    struct Case {
        const char16_t* options;
        std::uint32_t SforceConnection::*field;
        std::uint32_t expected;
    } cases[] = {
        {u"WSFS=0", &SforceConnection::wsFetchSize, 2000},  {u"WSFS=2000", &SforceConnection::wsFetchSize, 2000},
        {u"WSFS=1", &SforceConnection::wsFetchSize, 1},     {u"SR=0", &SforceConnection::scrollableResults, 0},
        {u"SR=3", &SforceConnection::scrollableResults, 1}, {u"SCLB=1", &SforceConnection::callLimitBehavior, 1},
        {u"CDB=0", &SforceConnection::createDatabase, 0},   {u"TM=1", &SforceConnection::transactionMode, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.options));
        EXPECT_EQ(read(c.options), 0);
        EXPECT_EQ((*connection).*c.field, c.expected);
    }
}

// The read stops at the first failing option; those before it keep their new values, those
// after it their old ones.
TEST_F(SforceOptions, TheFirstFailureStopsTheRead) {
    // The first read leaves values that are not defaults, TM 1 and AWA 9, so that the second can
    // show they were not touched.
    ASSERT_EQ(read(u"TM=1;AWA=9"), 0);
    // FS is stored as 5, then CDB=9 fails its range of 0 to 2 and ends the read. CreateDB keeps
    // the 2 of the first read, TM and AWA keep 1 and 9, and SR=7, also out of range, posts nothing
    // because it is not reached.
    EXPECT_EQ(read(u"FS=5;CDB=9;TM=2;AWA=3;SR=7"), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, SforceMessage::OptionOutOfRange);
    EXPECT_EQ(connection->fetchSize, 5u);
    EXPECT_EQ(connection->createDatabase, 2u);
    EXPECT_EQ(connection->transactionMode, 1u);
    EXPECT_EQ(connection->appWorkarounds, 9u);
}

// A warning does not stop the read.
TEST_F(SforceOptions, TheScrollableWarningLetsTheReadGoOn) {
    // SR=2 posts its warning and the result is still 0. Checking one number and one text that are
    // read afterwards shows that both kinds are still taken.
    EXPECT_EQ(read(u"SR=2;AWA=4;DB=sales"), 0);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(connection->appWorkarounds, 4u);
    EXPECT_EQ(textOf(connection->database), u"sales");
}

// ---------------------------------------------------------------- texts

TEST_F(SforceOptions, ConfigOptionsGoToTheEngineWholeAndKeepTheUppercaseSetting) {
    // The outer braces are removed and the rest is kept unchanged, while the uppercase setting is
    // also copied to a field of its own under either keyword. An empty "UI=" counts as not set and
    // gives null. "CO=" gives an empty text, unlike an absent option, which gives null.
    struct Case {
        const char16_t* options;
        const char16_t* config;
        const char16_t* uppercase;
    } cases[] = {{u"CO={UI=0;TransactionMode=1}", u"UI=0;TransactionMode=1", u"0"},
                 {u"ConfigOptions={TransactionMode=2;UppercaseIdentifiers=true}",
                  u"TransactionMode=2;UppercaseIdentifiers=true", u"true"},
                 {u"CO={UI=;X=1}", u"UI=;X=1", nullptr},
                 {u"CO=X=1", u"X=1", nullptr},
                 {u"CO=", u"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.options));
        ASSERT_EQ(read(c.options), 0) << narrow(messageOf(0));
        EXPECT_EQ(textOf(connection->configOptions), textOf(c.config));
        EXPECT_EQ(textOf(connection->uppercaseIdentifiers), textOf(c.uppercase));
    }
}

// A second read replaces every text; a text read empty or absent goes back to its default.
TEST_F(SforceOptions, EachReadReplacesTheTextsOfTheLast) {
    // Fills several fields that the second string does not mention. Each must then show its
    // default and not its old value: null for most of them, "localhost" for the server host.
    ASSERT_EQ(read(u"DB=one;CO={UI=1};LD=corp;SHN=h1"), 0);
    ASSERT_EQ(read(u"DB=two"), 0);
    EXPECT_EQ(textOf(connection->database), u"two");
    EXPECT_EQ(textOf(connection->configOptions), u"<null>");
    EXPECT_EQ(textOf(connection->uppercaseIdentifiers), u"<null>");
    EXPECT_EQ(textOf(connection->logonDomain), u"<null>");
    EXPECT_EQ(textOf(connection->serverHost), u"localhost");
}

// Protected options may come in the stored form a setup library writes.
TEST_F(SforceOptions, SecretOptionsAreDecodedFromTheirStoredForm) {
    // Builds the stored form: a fixed marker followed by the scrambled text in hexadecimal. The
    // secret is taken by value because scrambling changes it in place.
    auto stored = [](std::u16string secret) {
        scrambleW(secret.data(), secret.size(), 3, nullptr);
        // A UTF-16 unit has two bytes and a byte takes two digits, so there are four digits per
        // unit. A secret of five units is 10 bytes and gives 20 digits. This is also why hexifyW
        // is given twice the size.
        std::u16string digits(secret.size() * 4, u'0');
        hexifyW(digits.data(), secret.data(), secret.size() * 2);
        return u"@01#$" + digits;
    };
    // Three protected options and one that is not get the same encoding in a single string, so the
    // difference in outcome can only come from how the driver treats each keyword.
    ASSERT_EQ(read(u"STK=" + stored(u"tok3n") + u";PXPW=" + stored(u"pr0xy") + u";SEM=" + stored(u"1") + u";PXU=" +
                   stored(u"plain")),
              0);
    EXPECT_EQ(textOf(connection->securityToken), u"tok3n");
    EXPECT_EQ(textOf(connection->proxyPasswordText), u"pr0xy");
    EXPECT_EQ(textOf(connection->engineModeText), u"1");
    // The number is taken from the decoded text: it is 1 because the secret was "1", although what
    // was given starts with the marker.
    EXPECT_EQ(connection->serverMode, 1u);
    // Not a protected option: the text stays as given.
    EXPECT_EQ(textOf(connection->proxyUserText), stored(u"plain"));
}

// ---------------------------------------------------------------- class path

TEST(SforceClassPath, TheEngineJarComesFirstAndOnlyOnce) {
    // The cases call the function directly, without a connection or a profile. A null and an empty
    // JarFile give the same result, and empty entries between or after colons are dropped. The
    // last row has a UTF-8 directory, whose bytes c3 a4 must come out as the one unit 00e4.
    struct Case {
        const char* directory;
        const char16_t* jarFiles;
        const char16_t* expected;
    } cases[] = {
        {"/opt/drv/lib", nullptr, u"/opt/drv/java/lib/sforce.jar"},
        {"/opt/drv/lib", u"", u"/opt/drv/java/lib/sforce.jar"},
        {"/opt/drv/lib", u"/a.jar", u"/opt/drv/java/lib/sforce.jar:/a.jar"},
        {"/opt/drv/lib", u"/a.jar:/opt/drv/java/lib/sforce.jar::/b.jar:",
         u"/opt/drv/java/lib/sforce.jar:/a.jar:/b.jar"},
        {"/opt/drv/lib", u"/opt/drv/java/lib/sforce.jar", u"/opt/drv/java/lib/sforce.jar"},
        // Only an equal entry is the engine's jar, not one that merely contains its path.
        {"/opt/drv/lib", u"/x/opt/drv/java/lib/sforce.jar",
         u"/opt/drv/java/lib/sforce.jar:/x/opt/drv/java/lib/sforce.jar"},
        {"/lib", nullptr, u"/java/lib/sforce.jar"},
        {"/opt/dr\xc3\xa4iver/lib", nullptr, u"/opt/dr\u00e4iver/java/lib/sforce.jar"},
    };
    BaseErrorList list;
    list.pushCurrent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        char16_t* path = nullptr;
        // The text is returned through the pointer and belongs to the caller, who must release it
        // with zuFree.
        ASSERT_EQ(sforceDefaultClassPath(c.directory, c.jarFiles, &path), 0);
        EXPECT_EQ(textOf(path), c.expected);
        zuFree(path);
    }
    // Checked once after the loop: none of the cases, including those with odd lists, may post a
    // record.
    EXPECT_EQ(list.count, 0u);
    list.popCurrent();
}

TEST(SforceClassPath, ADirectoryWithoutParentIsNoInstallDirectory) {
    BaseErrorList list;
    list.pushCurrent();
    // Starts as a value that is not null, so the check below proves that the function itself
    // cleared the pointer when it failed.
    char16_t* path = reinterpret_cast<char16_t*>(1);
    // "lib" has no parent to put java/lib under. The call fails even though a usable jar list is
    // given.
    EXPECT_EQ(sforceDefaultClassPath("lib", u"/a.jar", &path), 1);
    EXPECT_EQ(path, nullptr);
    ASSERT_EQ(list.count, 1u);
    char16_t state[6];
    list.at(0)->effectiveSqlState(state);
    EXPECT_EQ(std::u16string(state), u"HY000");
    std::u16string text = list.at(0)->getText();
    // Only the end of the message is compared, as the text before it does not matter here. The
    // expected tail is 32 units long, counting its leading blank.
    EXPECT_EQ(text.substr(text.size() - 32), u" Unable to get install directory");
    list.popCurrent();
}

// The driver's own JarFile follows the engine's jar; no other driver's jar is taken.
TEST_F(SforceOptions, TheClassPathTakesOnlyTheDriversOwnJarFiles) {
    // CloudTest lists first.jar, the engine's jar, an empty entry and second.jar. The engine's jar
    // moves to the front, its second mention and the empty entry disappear, and the other two keep
    // their order.
    ASSERT_EQ(read(u""), 0);
    std::string engine = engineJarFor(fs::path(ownPath()).parent_path().string());
    EXPECT_EQ(narrow(textOf(connection->jvmClassPath)), engine + ":/opt/a/first.jar:/opt/a/second.jar");
    // An empty class path option counts as not given, so the path is built again as in the read
    // before.
    ASSERT_EQ(read(u"JVMC="), 0);
    EXPECT_EQ(narrow(textOf(connection->jvmClassPath)), engine + ":/opt/a/first.jar:/opt/a/second.jar");
    // A class path given in the string is used as it is: neither the engine's jar nor the
    // section's JarFile is added.
    ASSERT_EQ(read(u"JVMClasspath=/mine/engine.jar"), 0);
    EXPECT_EQ(textOf(connection->jvmClassPath), u"/mine/engine.jar");
}

// A copy of this program in a tree of its own builds the class path from where it lies.
TEST(SforceInstalledTree, TheClassPathFollowsTheDriversOwnPlace) {
    // Must match the CloudTree section written in writeDriverSections, which places the driver in
    // drv/lib below the same root.
    fs::path tree = fs::path(treeDirectory) / "drv";
    fs::create_directories(tree / "lib");
    fs::path copy = tree / "lib" / "cloudcopy";
    fs::copy_file(ownPath(), copy, fs::copy_options::overwrite_existing);
    fs::path output = fs::path(treeDirectory) / "classpath.out";
    // A separate process is needed because the class path depends on where the running program
    // lies, and that cannot be changed from within.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set only in the child, after the fork. It tells the copy both where to write and that it
        // must not make or delete an installer tree.
        setenv(ChildOutput, output.c_str(), 1);
        execl(copy.c_str(), copy.c_str(), "--gtest_filter=SforceInstalledTreeChild.*", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once, without running the exit
        // handlers and static destructors it shares with the parent, and 127 makes the status
        // check below fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A zero status alone would not be enough, since a run in which the filter matches nothing can
    // end with it too. The file's content is the real evidence.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(output);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The section names the engine's jar and extra.jar. The engine's jar stands here once, built
    // from the copy's own place and not repeated from the profile.
    EXPECT_EQ(written, tree.string() + "/java/lib/sforce.jar:/opt/tree/extra.jar");
    fs::remove_all(tree);
}

// Runs only in the copy that the test above starts.
TEST(SforceInstalledTreeChild, WritesTheClassPathItBuilt) {
    // An ordinary run of the whole program also includes this test. Without the variable it skips
    // itself, so it does no harm there.
    const char* output = std::getenv(ChildOutput);
    if (!output) {
        GTEST_SKIP() << "only in a copy started by SforceInstalledTree";
    }
    DummyEnv env;
    BaseConnection* made = nullptr;
    ASSERT_EQ(env.createConnection(&made, 0), 0);
    std::unique_ptr<SforceConnection> connection(static_cast<SforceConnection*>(made));
    BaseErrorList list;
    list.pushCurrent();
    // No options follow the driver name, so the class path has to come from the place of the copy
    // and from the JarFile of this section.
    std::u16string text = u"DRIVER={CloudTree}";
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
    ASSERT_EQ(parser.parse(key), 0);
    ASSERT_EQ(connection->readDriverOptionsW(&parser), 0);
    // Written only after the asserts above have passed. If one fails, no file appears and the
    // parent compares against an empty text.
    std::ofstream(output) << narrow(textOf(connection->jvmClassPath));
    list.popCurrent();
}

// ---------------------------------------------------------------- the connection object

// What the framework reads of a cloud connection from the moment it is made.
TEST(SforceConnectionObject, TheConstructorSetsTheFrameworkWordsAndInitializeTheStreams) {
    DummyEnv env;
    BaseConnection* made = nullptr;
    ASSERT_EQ(env.createConnection(&made, 0), 0);
    std::unique_ptr<SforceConnection> c(static_cast<SforceConnection*>(made));
    // The masks check only the bits named here and leave the other bits of these words free, so
    // setting a further flag does not break the test.
    EXPECT_EQ(c->flagsD & 0x218u, 0x218u);
    EXPECT_EQ(c->capabilitiesC & 0xA0u, 0xA0u);
    EXPECT_EQ(c->flagsA & 0x80000400u, 0x80000400u);
    EXPECT_EQ(c->threadingModel, BaseConnectionThreadingModel::PerHandle);
    EXPECT_EQ(c->bulkLoadThresholdDefault, 4000u);
    EXPECT_EQ(c->escapeOptions.quoteChars[0], u'\'');
    EXPECT_EQ(c->driverTable, &sforceInfoTable);
    EXPECT_EQ(c->environment, &env);
    EXPECT_EQ(c->inputStream.capacity, 32768u);
    EXPECT_EQ(c->outputStream.capacity, 32768u);
    EXPECT_EQ(c->request.mode, 2);
    EXPECT_EQ(c->reply.mode, 2);
    EXPECT_EQ(c->bulkOperation, 1u);
    // Changed to some other value first, so that the 1 found after resetForReuse must have been
    // put back by that call.
    c->bulkOperation = 4;
    EXPECT_EQ(c->resetForReuse(), 0);
    EXPECT_EQ(c->bulkOperation, 1u);
}

// Every allocation the making of a connection does may fail: the environment then gives no
// connection and -1, and nothing is left behind (the sanitizer build checks for leaks).
TEST(SforceConnectionObject, AFailedAllocationMakesNoConnection) {
    DummyEnv env;
    BaseErrorList list;
    list.pushCurrent();
    int failures = 0;
    // Tries failure points one after another until a creation gets through without hitting one.
    // When the loop ends, each earlier allocation of the process has been made to fail once.
    for (long n = 0;; ++n) {
        list.clear();
        // Not null on purpose: a failed creation must clear the pointer itself, which the check
        // for nullptr below could not show otherwise.
        BaseConnection* made = reinterpret_cast<BaseConnection*>(1);
        zutest::zuFailAllocationAfter(n);
        int rc = env.createConnection(&made, 0);
        // Switched off before any check runs, because the test framework allocates memory itself
        // when it reports a failure.
        zutest::zuStopFailingAllocations();
        if (rc == 0) {
            ASSERT_NE(made, nullptr);
            delete made;
            break;
        }
        ++failures;
        EXPECT_EQ(rc, -1) << n;
        EXPECT_EQ(made, nullptr) << n;
        // Running out of memory is noted in this flag of the list, where the test looks for it
        // instead of for a posted record.
        EXPECT_EQ(list.oomPending, 1) << n;
        // Upper limit for the loop. If creation kept failing for another reason, the test would
        // otherwise not end.
        ASSERT_LT(n, 100);
    }
    // The object and the two stream buffers at least.
    EXPECT_GE(failures, 3);
    list.popCurrent();
}

// What is not offered (browse-connect), what is not there yet (engine) and a prompt
// without anybody to show it to each fail with its own record; statements are made.
TEST(SforceConnectionObject, HooksWithoutWorkPostTheirRecord) {
    DummyEnv env;
    // Made directly and not through the environment, with the list bound to it from the start. No
    // options have been read, so there is no user id and no dialog host.
    SforceConnection c(&env);
    BaseErrorList list(&c);
    list.pushCurrent();
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    std::u16string text = u"DSN=x";
    ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
    ASSERT_EQ(parser.parse(key), 0);
    BaseStatement* statement = reinterpret_cast<BaseStatement*>(1);
    // The calls are wrapped so that hooks with different parameters can go through the same
    // checks. A null tail means that only the SQLSTATE is compared.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* state;
        const char16_t* tail;
    } cases[] = {
        {"modifyBrowse", [&] { return c.modifyBrowse(u"UID", nullptr); }, "HY000", u" modifyBrowse"},
        {"processBrowseW", [&] { return c.processBrowseW(parser); }, "HY000", u" processBrowse"},
        // No user id yet: refused before the engine is sought.
        {"openDriverConnection", [&] { return c.openDriverConnection(); }, "HY000", nullptr},
        // No dialog host: the dialog cannot be shown.
        {"connectWithPromptW", [&] { return c.connectWithPromptW(0, 2, nullptr); }, "IM008", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared before each call, so that the count of one below belongs to this hook alone.
        list.clear();
        EXPECT_EQ(k.call(), 1);
        ASSERT_EQ(list.count, 1u);
        char16_t state[6];
        list.at(0)->effectiveSqlState(state);
        EXPECT_EQ(narrow(state), k.state);
        if (k.tail) {
            std::u16string message = list.at(0)->getText();
            std::u16string tail = k.tail;
            // Keeps the subtraction on the next line from wrapping around when the message is
            // shorter than the expected end.
            ASSERT_GE(message.size(), tail.size());
            EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
        }
    }
    list.clear();
    ASSERT_EQ(c.createStatement(&statement), 0);
    // The base pointer alone would not show which class was made, so the dynamic type is checked.
    // The pointer started as a non-null dummy and was replaced by the call.
    EXPECT_NE(dynamic_cast<SforceStatement*>(statement), nullptr);
    EXPECT_EQ(list.count, 0u);
    // The caller owns the new statement. It is deleted here, while the connection it came from
    // still exists.
    delete statement;
    list.popCurrent();
}

TEST(SforceConnectionObject, AlternateServerKeywordsAreThreeParallelLists) {
    DummyEnv env;
    SforceConnection c(&env);
    // Splits texts that lie one after another, each with its own terminating zero. After
    // "HostName" the pointer moves on by 9 units, 8 for the text and 1 for the zero. The count is
    // trusted, so that many terminated texts must really be there.
    auto listOf = [](const char16_t* texts, int count) {
        std::vector<std::u16string> out;
        for (int i = 0; i < count; ++i) {
            out.emplace_back(texts);
            texts += out.back().size() + 1;
        }
        return out;
    };
    // Four entries are read for three keywords: the fourth is the empty text that closes the list.
    // Entries at the same position in the key and alias lists belong together, such as
    // "*PortNumber" and "*Port".
    EXPECT_EQ(listOf(c.getAlternateServerHostKey(), 4),
              (std::vector<std::u16string>{u"HostName", u"*PortNumber", u"*Database", u""}));
    EXPECT_EQ(listOf(c.getAlternateServerHostAlias(), 4),
              (std::vector<std::u16string>{u"Host", u"*Port", u"*DB", u""}));
    // The third list has the same number of positions, but they are empty, so the walk moves on by
    // a single unit each time.
    EXPECT_EQ(listOf(c.getAlternateServerPortKey(), 4), (std::vector<std::u16string>{u"", u"", u"", u""}));
}

} // namespace
