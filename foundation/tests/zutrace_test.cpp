#include "zutrace.h"

#include "zutestdir.h"

#include <filesystem>
#include <memory>

namespace {

class TraceTest : public TempDirTest {
protected:
    std::unique_ptr<ZuTracing> make(const std::string& options) {
        std::unique_ptr<ZuTracing> tracer(createTracing(options.c_str()));
        if (tracer && tracer->init(options.c_str()) != 0) {
            return nullptr;
        }
        return tracer;
    }
    static std::uintmax_t sizeOf(const std::string& file) {
        std::error_code e;
        auto n = std::filesystem::file_size(file, e);
        return e ? ~std::uintmax_t{0} : n;
    }
};

struct CreateCase {
    const char* options;
    int kind; // -1 null
    bool posts153;
};

const CreateCase createCases[] = {
    {"ODBCTraceMode=0", 0, false},   {"odbctracemode = 1 ;", 1, false}, {"ODBCTraceMode=2", 2, false},
    {"ODBCTraceMode=3", -1, true},   {"TraceFile=x", -1, true},         {"ODBCTraceMode=", -1, true},
    {"ODBCTraceMode=x1", -1, false},
};

TEST_F(TraceTest, MalformedOptionsAreASyntaxError) {
    EXPECT_EQ(createTracing("ODBCTraceMode"), nullptr);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2704);
}

TEST_F(TraceTest, CreateChoosesTheTracerByMode) {
    for (const CreateCase& c : createCases) {
        list.clear();
        std::unique_ptr<ZuTracing> tracer(createTracing(c.options));
        int kind = !tracer                                         ? -1
                   : dynamic_cast<ZuFileTracing*>(tracer.get())    ? 0
                   : dynamic_cast<ZuMemFileTracing*>(tracer.get()) ? 1
                   : dynamic_cast<ZuMemoryTracing*>(tracer.get())  ? 2
                                                                   : 9;
        EXPECT_EQ(kind, c.kind) << c.options;
        ASSERT_EQ(list.count, c.posts153 ? 1u : 0u) << c.options;
        if (c.posts153) {
            EXPECT_EQ(list.at(0)->messageNumber, ZuMsgTraceModeInvalid);
        }
    }
}

TEST_F(TraceTest, OptionsReaderKeepsBracedValuesWhole) {
    ZuTraceOptions o;
    ZuTraceOptionReader reader;
    ASSERT_EQ(readTraceOptions(" tracefile = {/t/a;b.out} ; ODBCTRACEFLUSH=2;Other=1;ODBCTraceFlush=0", &o, reader), 0);
    EXPECT_EQ(std::string(o.traceFile.value, o.traceFile.length), "/t/a;b.out");
    EXPECT_EQ(std::string(o.flush.value, o.flush.length), "2") << "the first value wins";
    EXPECT_FALSE(o.mode.present());
    EXPECT_EQ(readTraceOptions("TraceFile={open", &o, reader), 1);
    EXPECT_EQ(readTraceOptions("justakey;", &o, reader), 1);
    ASSERT_EQ(readTraceOptions("TraceFile=/var/log/my_trace(1).out;ODBCTraceMode=0", &o, reader), 0);
    EXPECT_EQ(std::string(o.traceFile.value, o.traceFile.length), "/var/log/my_trace(1).out");
    EXPECT_EQ(std::string(o.mode.value, o.mode.length), "0");
}

TEST_F(TraceTest, FilesRotateThroughTheConfiguredNumber) {
    auto tracer = make("ODBCTraceMode=0;ODBCTraceMaxFileSize=1;TraceFile=" + path("pkt.out"));
    ASSERT_TRUE(tracer);
    // One KB a file: every 1000-byte block opens the next file.
    for (int i = 1; i <= 11; ++i) {
        std::string block(1000, static_cast<char>('a' + i));
        ASSERT_EQ(tracer->write(block.data(), block.size()), 0);
    }
    ASSERT_EQ(tracer->close(), 0);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back(std::string("pkt") + (i < 10 ? "0" : "") + std::to_string(i) + ".out");
    }
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(readAll(path("pkt01.out")), std::string(1000, 'a' + 11))
        << "the eleventh file empties and reuses the first";
    EXPECT_EQ(readAll(path("pkt02.out")), std::string(1000, 'a' + 2));
    EXPECT_EQ(readAll(path("pkt10.out")), std::string(1000, 'a' + 10));
    EXPECT_EQ(list.count, 0u);
}

TEST_F(TraceTest, FileNamesFollowTheCounterWidthAndExtension) {
    struct Case {
        std::string options;
        std::string first;
    };
    const Case cases[] = {
        {"ODBCTraceMaxNumFiles=100;TraceFile=" + path("pkt.out"), "pkt001.out"},
        {"TraceFile=" + path("pkt"), "pkt01.LOG"},
        {"ODBCTraceMaxNumFiles=5;TraceFile=" + path("a.b.log"), "a.b1.log"},
        {"TraceFile=" + dir + "\\win.trc", "win01.trc"},
    };
    for (const Case& c : cases) {
        auto tracer = make("ODBCTraceMode=0;" + c.options);
        ASSERT_TRUE(tracer) << c.options;
        EXPECT_EQ(static_cast<ZuFileTracing*>(tracer.get())->currentFileName(), path(c.first));
        tracer->close();
        EXPECT_TRUE(std::filesystem::exists(path(c.first))) << c.first;
    }
}

TEST_F(TraceTest, ABlockIsNeverSplitAcrossFiles) {
    auto tracer = make("ODBCTraceMode=0;ODBCTraceMaxFileSize=1;TraceFile=" + path("pkt.out"));
    ASSERT_TRUE(tracer);
    std::string hundred(100, 'h');
    std::string big = patternBytes(3000);
    ASSERT_EQ(tracer->write(hundred.data(), hundred.size()), 0);
    ASSERT_EQ(tracer->write(big.data(), big.size()), 0);
    ASSERT_EQ(tracer->close(), 0);
    EXPECT_EQ(readAll(path("pkt01.out")), hundred);
    EXPECT_EQ(readAll(path("pkt02.out")), big);
}

TEST_F(TraceTest, FileTracerFailuresPost30041) {
    struct Case {
        std::string options;
        std::u16string parameter;
    };
    const Case cases[] = {
        {"ODBCTraceMode=0", u"0"},
        {"ODBCTraceMode=0;TraceFile=" + dir + "/" + std::string(258, 'n') + ".out", u"0"},
        {"ODBCTraceMode=0;TraceFile=" + dir + "/" + std::string(129, 'n') + ".o", u"0"},
        {"ODBCTraceMode=0;TraceFile=" + path("missing/dir/pkt.out"), u"2"},
    };
    for (const Case& c : cases) {
        list.clear();
        std::unique_ptr<ZuTracing> tracer(createTracing(c.options.c_str()));
        ASSERT_TRUE(tracer);
        EXPECT_EQ(tracer->init(c.options.c_str()), 1);
        ASSERT_EQ(list.count, 1u) << c.options;
        EXPECT_EQ(list.at(0)->messageNumber, 30041);
        EXPECT_EQ(param(list.at(0), 0), c.parameter);
    }
    // A size that is not a number fails quietly.
    list.clear();
    std::string options = "ODBCTraceMode=0;ODBCTraceMaxFileSize=big;TraceFile=" + path("p.out");
    std::unique_ptr<ZuTracing> tracer(createTracing(options.c_str()));
    EXPECT_EQ(tracer->init(options.c_str()), 1);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(TraceTest, FlushModes) {
    struct Case {
        const char* flush;
        std::uintmax_t afterWrite;
        std::uintmax_t afterFlush;
    };
    const Case cases[] = {{"0", 0, 0}, {"1", 0, 5}, {"2", 5, 5}};
    for (const Case& c : cases) {
        std::string file = path(std::string("f") + c.flush + ".out");
        auto tracer = make(std::string("ODBCTraceMode=0;ODBCTraceFlush=") + c.flush +
                           ";TraceFile=" + path(std::string("f") + c.flush + ".out"));
        ASSERT_TRUE(tracer);
        std::string first = path(std::string("f") + c.flush + "01.out");
        ASSERT_EQ(tracer->write("hello", 5), 0);
        EXPECT_EQ(sizeOf(first), c.afterWrite) << c.flush;
        EXPECT_EQ(tracer->flush(), 0);
        EXPECT_EQ(sizeOf(first), c.afterFlush) << c.flush;
        ASSERT_EQ(tracer->close(), 0);
        EXPECT_EQ(sizeOf(first), 5u) << "close always writes out";
    }
}

TEST_F(TraceTest, MemoryTracerKeepsWhatCameSinceItsLastRestart) {
    auto tracer = make("ODBCTraceMode=2;ODBCTraceMemBuffSize=1");
    ASSERT_TRUE(tracer);
    auto* memory = static_cast<ZuMemoryTracing*>(tracer.get());
    EXPECT_EQ(memory->size, 1024u);
    std::string a(600, 'a');
    std::string b(600, 'b');
    ASSERT_EQ(tracer->write(a.data(), a.size()), 0);
    ASSERT_EQ(tracer->write(b.data(), b.size()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory->buffer), memory->fill), b);
    std::string big = patternBytes(2000);
    ASSERT_EQ(tracer->write(big.data(), big.size()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory->buffer), memory->fill), big.substr(2000 - 1024));
    EXPECT_EQ(tracer->close(), 0);
    EXPECT_TRUE(files().empty());

    auto fallback = make("ODBCTraceMode=2");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(static_cast<ZuMemoryTracing*>(fallback.get())->size, 1048576u);
}

TEST_F(TraceTest, MemoryToFileTracerWritesEachBufferFull) {
    auto tracer = make("ODBCTraceMode=1;ODBCTraceMemBuffSize=1;ODBCTraceFlush=0;TraceFile=" + path("m.out"));
    ASSERT_TRUE(tracer);
    auto* both = static_cast<ZuMemFileTracing*>(tracer.get());
    EXPECT_EQ(both->files->flushMode, 1u) << "the file copy of the options flushes when asked";
    std::string block = patternBytes(2500);
    ASSERT_EQ(tracer->write(block.data(), block.size()), 0);
    EXPECT_EQ(sizeOf(path("m01.out")), 2048u) << "two buffer-fulls, each flushed";
    EXPECT_EQ(both->memory->fill, 452u);
    std::string small(600, 's');
    ASSERT_EQ(tracer->write(small.data(), small.size()), 0);
    EXPECT_EQ(sizeOf(path("m01.out")), 2500u) << "the buffer is written out when it cannot take a block";
    EXPECT_EQ(both->memory->fill, 600u);
    ASSERT_EQ(tracer->close(), 0);
    EXPECT_EQ(readAll(path("m01.out")), block + small);
    // A second init restarts with fresh tracers.
    std::string options = "ODBCTraceMode=1;ODBCTraceMemBuffSize=1;TraceFile=" + path("n.out");
    ASSERT_EQ(tracer->init(options.c_str()), 0);
    ASSERT_EQ(tracer->write("x", 1), 0);
    tracer.reset();
    EXPECT_EQ(readAll(path("n01.out")), "x");
}

TEST_F(TraceTest, MemoryToFileTracerWithoutABufferWritesStraightThrough) {
    auto tracer = make("ODBCTraceMode=1;ODBCTraceMemBuffSize=0;TraceFile=" + path("z.out"));
    ASSERT_TRUE(tracer);
    ASSERT_EQ(tracer->write("0123456789", 10), 0);
    EXPECT_EQ(sizeOf(path("z01.out")), 10u);
    ASSERT_EQ(tracer->close(), 0);
}

TEST_F(TraceTest, MemoryToFileTracerFailsWithoutATraceFile) {
    auto tracer = std::unique_ptr<ZuTracing>(createTracing("ODBCTraceMode=1"));
    ASSERT_TRUE(tracer);
    EXPECT_EQ(tracer->init("ODBCTraceMode=1"), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 30041);
    auto* both = static_cast<ZuMemFileTracing*>(tracer.get());
    EXPECT_EQ(both->memory, nullptr);
    EXPECT_EQ(tracer->write("x", 1), 0);
}

TEST_F(TraceTest, SecretsNeverReachATraceInTheClear) {
    auto tracer = make("ODBCTraceMode=0;TraceFile=" + path("s.out"));
    ASSERT_TRUE(tracer);
    ASSERT_EQ(tracer->addSecret("s3cret", 6), 0);
    ASSERT_EQ(tracer->addSecretW(u"p\u00e4ss", 4), 0);
    ASSERT_EQ(tracer->writeText("UID=bob;PWD=s3cret;x=s3crets3cret\r\n"), 0);
    ASSERT_EQ(tracer->writeText("PASSWORD=p\xc3\xa4ss;\r\n"), 0);
    const char wide[] = {'p', 0, '\xe4', 0, 's', 0, 's', 0};
    ASSERT_EQ(tracer->write(wide, sizeof wide), 0);
    ASSERT_EQ(tracer->writeText("clean\r\n"), 0);
    ASSERT_EQ(tracer->close(), 0);
    EXPECT_EQ(readAll(path("s01.out")), "UID=bob;PWD=******;x=************\r\nPASSWORD=*****;\r\n********clean\r\n");

    // The packet log masks the raw bytes before it formats them.
    unsigned char packet[] = "\x01\x02s3cret\x03";
    ZuMemoryTracing memory;
    memory.addSecret("s3cret", 6);
    EXPECT_EQ(memory.maskSecrets(packet, sizeof packet - 1), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), sizeof packet - 1), "\x01\x02******\x03");
    memory.clearSecrets();
    unsigned char again[] = "s3cret";
    EXPECT_EQ(memory.maskSecrets(again, 6), 0u);
}

TEST_F(TraceTest, ALongerSecretIsMaskedWholeAroundAShorterOne) {
    ZuMemoryTracing memory;
    ASSERT_EQ(memory.init("ODBCTraceMemBuffSize=1"), 0);
    memory.addSecret("ab", 2);
    memory.addSecret("xabyz", 5);
    ASSERT_EQ(memory.writeText("-xabyz-ab-"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.buffer), memory.fill), "-*****-**-");
}

TEST_F(TraceTest, MaskingThatCannotAllocateWritesNothing) {
    ZuMemoryTracing memory;
    ASSERT_EQ(memory.init("ODBCTraceMemBuffSize=1"), 0);
    memory.addSecret("pw", 2);
    zutest::zuFailAllocationAfter(0, 1);
    EXPECT_EQ(memory.writeText("pw=pw"), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
    EXPECT_EQ(memory.fill, 0u);
}

} // namespace
