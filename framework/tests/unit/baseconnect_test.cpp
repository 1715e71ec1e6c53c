// What connecting leaves on the connection and its handle that no Driver Manager shows: the
// string a failover reconnects with, and the driver's answer to a prompt without a window.
#include "unithelp.h"

#include "baseconnect.h"
#include "testconn.h"
#include "testdrv.h"

#include <sqlext.h>

#include <memory>
#include <sstream>

namespace {

class Connection {
public:
    explicit Connection(const std::string& text)
        : env([&] {
              std::istringstream in(text);
              return parseScript(in);
          }()) {
        stub.reset(new BaseStubConnection(&env));
        connection = new TestDriverConnection(&env, env.script);
        stub->attachConnection(connection);
    }
    // The handle's stored connection string in the clear.
    std::u16string stored() {
        unsigned char key[ZuMemoryBuffer::KeyBytes];
        baseFoldKey(stub->handleKey, key);
        ZuMemoryBuffer plain;
        EXPECT_EQ(plain.unprotectFrom(stub->connectionString, key), 0);
        return plain.data ? std::u16string(plain.data, plain.length) : std::u16string();
    }
    std::u16string state(std::int16_t n) {
        char16_t text[6] = {};
        return stub->errorList.getDiagRec(n, text, nullptr, nullptr, 0, nullptr) == SQL_SUCCESS ? text : u"";
    }
    TestDriverEnv env;
    std::unique_ptr<BaseStubConnection> stub;
    TestDriverConnection* connection;
};

// The keywords of a connection string as the framework reads one.
std::vector<std::u16string> keywordsOf(BaseConnection& c, const std::u16string& text) {
    std::vector<std::u16string> out;
    std::unique_ptr<ZuValueParserW> parser(baseParseConnectionString(c, text.data(), std::uint32_t(text.size())));
    EXPECT_NE(parser, nullptr);
    for (std::uint32_t i = 0; parser && i < parser->entryCount(); ++i) {
        const ZuSubStringW* k = parser->keywordAt(i);
        out.emplace_back(k->data, k->length);
    }
    return out;
}

// A user id or password that holds the separator cannot add a keyword to the string a failover
// connects with (a translation library, say, that the reconnect would load).
TEST(ReconnectString, CredentialsAreQuotedAsTheOutputStringQuotesThem) {
    Connection c("failover 1\n");
    ASSERT_EQ(c.connection->connect(u"D", SQL_NTS, u"u;PWD=x", SQL_NTS, u"p};TRANSLATIONDLL=/tmp/e.so", SQL_NTS),
              SQL_SUCCESS);
    std::u16string text = c.stored();
    EXPECT_EQ(text, u"DSN=Default;UID={u;PWD=x};PWD={p}};TRANSLATIONDLL=/tmp/e.so}");
    EXPECT_EQ(keywordsOf(*c.connection, text), (std::vector<std::u16string>{u"DSN", u"UID", u"PWD"}));
}

TEST(ReconnectString, DriverConnectKeepsTheOutputString) {
    Connection c("failover 1\n");
    char16_t out[256] = {};
    std::int16_t length = 0;
    ASSERT_EQ(c.connection->driverConnect(0, u"DSN=D;PWD={a;b}}c}", SQL_NTS, out, 256, &length, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(out), u"DSN=D;PWD={a;b}}c}");
    EXPECT_EQ(c.stored(), u"DSN=D;PWD={a;b}}c}");
}

// No window: the dialog has nowhere to appear, whatever the scripted user would do.
TEST(Prompt, WithoutAWindowTheDialogFails) {
    Connection c("host-click 1\n");
    EXPECT_EQ(c.connection->driverConnect(0, u"DSN=D", SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(c.state(1), u"IM008");
    EXPECT_FALSE(c.connection->flagsA & BaseConnection::Connected);
}

} // namespace
