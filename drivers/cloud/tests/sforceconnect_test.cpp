// The texts the cloud connection builds for its connect: the cloud user, the options
// signature of a Java VM, the VM's options and the property texts of the connect request,
// read back with the engine's property syntax.
#include "dummyenv.h"
#include "sforceconnection.h"
#include "sforcedigest.h"
#include "sforcejvm.h"

#include "baseerr.h"
#include "baselib.h"
#include "zuresour.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>

namespace {

void* resources = nullptr;

int loadFromCloudResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

class CloudProcess : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(baseAttachLibrary(), 0);
        resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromCloudResources);
    }
};
[[maybe_unused]] ::testing::Environment* const process = ::testing::AddGlobalTestEnvironment(new CloudProcess);

std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        out += *text < 0x80 ? char(*text) : '?';
    }
    return out;
}
std::string narrow(const ZuStringW& text) { return narrow(text.data ? text.data : u""); }

std::string hexOf(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// The engine's reading of a property text: a value runs to the next ';' unless it begins
// with an apostrophe (a doubled one inside stands for itself) or a double quote (up to the
// next one); a repeated key keeps its first value. Empty on a text the engine refuses.
std::map<std::string, std::string> engineRead(const std::string& text, bool* refused = nullptr) {
    std::map<std::string, std::string> out;
    std::size_t i = 0, n = text.size();
    auto refuse = [&] {
        if (refused) {
            *refused = true;
        }
        return std::map<std::string, std::string>{};
    };
    while (i < n) {
        while (i < n && (text[i] == ';' || text[i] == ' ')) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            return refuse();
        }
        std::string key = text.substr(i, eq - i);
        for (char& c : key) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        i = eq + 1;
        std::string value;
        if (i < n && text[i] == '\'') {
            ++i;
            for (;;) {
                if (i >= n) {
                    return refuse();
                }
                char c = text[i++];
                if (c == '\'') {
                    if (i < n && text[i] == '\'') {
                        value += '\'';
                        ++i;
                    } else {
                        break;
                    }
                } else {
                    value += c;
                }
            }
        } else if (i < n && text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                return refuse();
            }
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            std::size_t semi = text.find(';', i);
            std::size_t stop = semi == std::string::npos ? n : semi;
            value = text.substr(i, stop - i);
            i = stop;
        }
        if (i < n && text[i] != ';') {
            return refuse();
        }
        out.emplace(key, value);
    }
    return out;
}

class ConnectTexts : public ::testing::Test {
protected:
    void SetUp() override {
        BaseConnection* made = nullptr;
        ASSERT_EQ(env.createConnection(&made, 0), 0);
        c.reset(static_cast<SforceConnection*>(made));
        list.pushCurrent();
        c->hostName = copy(u"login.example.com");
        c->wsCompression = copy(u"1");
        c->bulkConcurrencyMode = 1;
        c->httpChunking = 1;
        c->createDatabase = 2;
    }
    void TearDown() override { list.popCurrent(); }
    static char16_t* copy(const char16_t* text) {
        std::size_t n = strLenW(text) + 1;
        auto* out = static_cast<char16_t*>(zuMalloc(n * sizeof(char16_t)));
        copyBytes(out, text, n * sizeof(char16_t));
        return out;
    }
    static void replace(char16_t*& field, const char16_t* text) {
        zuFree(field);
        field = text ? copy(text) : nullptr;
    }
    // The engine properties of the connection with the user id, as the engine reads them.
    int build(const char16_t* userId, std::string* text) {
        ZuStringWEx web, engine;
        int rc = sforceWebServiceProperties(*c, userId, web) ||
                 sforceEngineProperties(*c, web, c->database ? c->database : u"", engine);
        *text = rc ? "" : narrow(engine);
        return rc;
    }

    DummyEnv env;
    std::unique_ptr<SforceConnection> c;
    ZuErrorList list;
};

TEST(SforceDigest, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& k : cases) {
        unsigned char digest[SforceDigestBytes];
        sforceSha256(k.input.data(), k.input.size(), digest);
        EXPECT_EQ(hexOf(digest, sizeof digest), k.digest) << k.input.size() << " bytes";
    }
}

TEST(SforceCloudUser, IdentifierOfTheUserId) {
    struct Case {
        const char16_t* userId;
        const char* cloudUser;
    } cases[] = {
        {u"9ab.c@x", "abc"},   {u"123", ""}, {u"$x_1-y", "$x_1y"}, {u"u;database=x", "udatabasex"}, {u"@after", ""},
        {u"..Ab9@c@d", "Ab9"}, {u"", ""},
    };
    for (const Case& k : cases) {
        ZuStringW out;
        ASSERT_EQ(sforceCloudUser(k.userId, out), 0);
        EXPECT_EQ(narrow(out), k.cloudUser) << narrow(k.userId);
    }
}

// The signature names the proxy password only by its digest: neither the password nor a
// reversible form of it reaches the process-wide property.
TEST(SforceJvmSignature, ProxyPasswordOnlyAsDigest) {
    ZuStringW signature;
    ASSERT_EQ(sforceJvmSignature(u"-Xmx1m -Da=b", nullptr, u"", u"pxu", u"secret", u"/a.jar", signature), 0);
    unsigned char digest[SforceDigestBytes];
    sforceSha256(u"secret", 6 * sizeof(char16_t), digest);
    std::string hex = hexOf(digest, sizeof digest);
    for (char& ch : hex) {
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(narrow(signature), "{JVMArgs=-Xmx1m -Da=b ProxyHost= ProxyPort= ProxyUser=pxu ProxyPassword=" + hex +
                                     " JVMClasspath=/a.jar}");
    EXPECT_EQ(narrow(signature).find("secret"), std::string::npos);

    ZuStringW none;
    ASSERT_EQ(sforceJvmSignature(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, none), 0);
    EXPECT_EQ(narrow(none), "{JVMArgs= ProxyHost= ProxyPort= ProxyUser= ProxyPassword= JVMClasspath=}");
}

TEST(SforceJvmOptions, ClassPathWordsAndSignatureInUtf8) {
    SforceJvmOptions options;
    ASSERT_EQ(options.build(u"/opt/\u00e9/sforce.jar", u"  -Xmx64m\t-Da=1\u3000-Db=2 ", u"{sig}"), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < options.count; ++i) {
        texts.emplace_back(options.options[i].optionString);
    }
    // The VM's exit, abort and output hooks come last, each with its function.
    EXPECT_EQ(texts, (std::vector<std::string>{"-Djava.class.path=/opt/\xc3\xa9/sforce.jar", "-Xmx64m", "-Da=1",
                                               "-Db=2", "-Dpelmar.ODBCoptions={sig}", "exit", "abort", "vfprintf"}));
    for (int i = options.count - 3; i < options.count; ++i) {
        EXPECT_NE(options.options[i].extraInfo, nullptr) << texts[std::size_t(i)];
    }

    SforceJvmOptions bare;
    ASSERT_EQ(bare.build(u"", nullptr, nullptr), 0);
    EXPECT_EQ(bare.count, 3);
}

TEST(SforceSecretProperties, QuotedWhenTheSyntaxWouldReadThem) {
    struct Case {
        const char16_t* password;
        const char16_t* token;
        const char16_t* proxyPassword;
        const char* text;
    } cases[] = {
        {u"abc", nullptr, nullptr, "password=abc;"},
        {u"a;b", nullptr, nullptr, "password='a;b';"},
        {u"it's", nullptr, nullptr, "password='it''s';"},
        {u"a=b", u"tok", u"", "password='a=b';securitytoken=tok;"},
        {u"p", u"t;shutdown=false", u"x\"y", "password=p;securitytoken='t;shutdown=false';ProxyPassword='x\"y';"},
    };
    for (const Case& k : cases) {
        ZuStringWEx text;
        ASSERT_EQ(sforceSecretProperties(k.password, k.token, k.proxyPassword, text), 0);
        EXPECT_EQ(narrow(text), k.text);
    }
}

TEST_F(ConnectTexts, PropertyTextsInOrder) {
    replace(c->cloudUser, u"ABC");
    replace(c->database, u"abc");
    replace(c->logonDomain, u"d");
    c->wsTimeout = 120;
    c->wsFetchSize = 2000;
    c->bulkPollInterval = 10;
    c->refreshDirtyCache = 1;
    c->appWorkarounds = 3;
    replace(c->configOptions, u"UI=1;sampleschema=1");
    std::string text;
    ASSERT_EQ(build(u"9ab.c@x", &text), 0);
    EXPECT_EQ(text, "cloudschema=SFORCE;cloudcreatedb=NotExist;hsqldb.script_format=2;clouduser=ABC;"
                    "sql.enforce_strict_size=true;hsqldb.applog=2;shutdown=true;cloudadapter=Salesforce;"
                    "cloudappworkarounds=3;cloudconfigoptions=\"UI=1;sampleschema=1\";"
                    "cloudconnectionstring=\"userid=9ab.c@x@d;loginhost=login.example.com;wstimeout=120;"
                    "wscompressdata=compress;wsfetchsize=2000;wsretrycount=0;bulkloadpollinterval=10;"
                    "bulkloadconcurrencymode=Parallel;bulkloadasync=0;refreshdirtycache=1;SerializeCreateColumns=0;\";"
                    "database=abc;");
}

// Whatever the user id, proxy fields, host, database and options hold, the engine reads
// back exactly the properties the driver meant, with the values as given.
TEST_F(ConnectTexts, ValuesCannotAddOrOverrideProperties) {
    struct Case {
        const char* what;
        const char16_t* userId;
        const char16_t* proxyHost;
        const char16_t* database;
        const char* nestedKey;
        const char* nestedValue;
    } cases[] = {
        {"user id", u"u;database=x", nullptr, u"real", "userid", "u;database=x"},
        {"user id with apostrophe", u"o'neil;shutdown=false", nullptr, u"real", "userid", "o'neil;shutdown=false"},
        {"proxy host", u"u", u"h;loginhost=evil", u"real", "proxyhost", "h;loginhost=evil"},
        {"database", u"u", nullptr, u"db;shutdown=false;database=other", "userid", "u"},
        {"database with quote", u"u", nullptr, u"a\"b';c", "userid", "u"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        replace(c->proxyHostText, k.proxyHost);
        replace(c->database, k.database);
        std::string text;
        ASSERT_EQ(build(k.userId, &text), 0);
        bool refused = false;
        auto top = engineRead(text, &refused);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(top.size(), 10u) << text;
        EXPECT_EQ(top["database"], narrow(k.database));
        EXPECT_EQ(top["shutdown"], "true");
        auto nested = engineRead(top["cloudconnectionstring"], &refused);
        ASSERT_FALSE(refused) << top["cloudconnectionstring"];
        EXPECT_EQ(nested[k.nestedKey], k.nestedValue);
        EXPECT_EQ(nested.count("database"), 0u);
        EXPECT_EQ(nested["loginhost"], "login.example.com");
    }
}

// A double quote would end the double-quoted nested text early: such a value is refused
// before anything is sent.
TEST_F(ConnectTexts, DoubleQuoteInANestedValueIsRefused) {
    struct Case {
        const char* keyword;
        const char16_t* userId;
        char16_t* SforceConnection::*field;
        const char16_t* value;
    } cases[] = {
        {"UID", u"x\";database=injected;\"", nullptr, nullptr},
        {"ProxyUser", u"u", &SforceConnection::proxyUserText, u"p\"q"},
        {"HostName", u"u", &SforceConnection::hostName, u"h\"x"},
        {"ConfigOptions", u"u", &SforceConnection::configOptions, u"a=1\";database=x;\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keyword);
        char16_t* saved = nullptr;
        if (k.field) {
            saved = c.get()->*k.field;
            c.get()->*k.field = copy(k.value);
        }
        list.clear();
        std::string text;
        EXPECT_EQ(build(k.userId, &text), 1);
        ASSERT_EQ(list.count, 1u);
        char16_t state[6];
        list.at(0)->effectiveSqlState(state);
        EXPECT_EQ(narrow(state), "HY000");
        EXPECT_NE(narrow(list.at(0)->getText())
                      .find(std::string(" the value of ") + k.keyword + " may not hold a double quote character"),
                  std::string::npos)
            << narrow(list.at(0)->getText());
        if (k.field) {
            zuFree(c.get()->*k.field);
            c.get()->*k.field = saved;
        }
    }
}

} // namespace
