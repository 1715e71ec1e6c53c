#include "zutrace.h"

#include "zusock.h"
#include "zutestdir.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <utility>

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

TEST_F(TraceTest, TraceFilesAreTheirOwnersAloneWhateverTheUmask) {
    ScopedUmask mask(022);
    // A file from an earlier trace is emptied in place: its inode and the mode its owner
    // chose stay.
    writeAll(path("old01.out"), "earlier trace");
    ASSERT_EQ(::chmod(path("old01.out").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path("old01.out").c_str(), &before), 0);
    // Both tracers that write files, and a file that rotation opened.
    auto rotating = make("ODBCTraceMode=0;ODBCTraceMaxFileSize=1;TraceFile=" + path("pkt.out"));
    auto buffered = make("ODBCTraceMode=1;ODBCTraceMemBuffSize=0;TraceFile=" + path("mem.out"));
    auto reused = make("ODBCTraceMode=0;TraceFile=" + path("old.out"));
    ASSERT_TRUE(rotating && buffered && reused);
    std::string block(1000, 'b');
    ASSERT_EQ(rotating->write(block.data(), block.size()), 0);
    ASSERT_EQ(rotating->write(block.data(), block.size()), 0);
    ASSERT_EQ(buffered->write("x", 1), 0);
    for (ZuTracing* t : {rotating.get(), buffered.get(), reused.get()}) {
        ASSERT_EQ(t->close(), 0);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"mem01.out", "old01.out", "pkt01.out", "pkt02.out"}));
    const std::pair<const char*, mode_t> modes[] = {
        {"pkt01.out", 0600}, {"pkt02.out", 0600}, {"mem01.out", 0600}, {"old01.out", 0640}};
    for (const auto& [name, mode] : modes) {
        struct stat st {};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
    struct stat after {};
    ASSERT_EQ(::stat(path("old01.out").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, 0);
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

// For streams kept outside the trace: the held bytes and the block are one run, and the
// open end says how much to hold back.
TEST_F(TraceTest, FindSecretsScansHeldBytesAndBlockAsOneRun) {
    struct Row {
        const char* head;
        const char* block;
        std::size_t found;
        const char* flags;
        std::size_t open;
    } rows[] = {
        {"", "xyz", 0, "...", 0},
        {"hun", "ter2;", 1, "*******.", 0},
        {"", "PWD=hu", 0, "......", 2},
        {"x", "hunte", 0, "......", 5},
        {"a", "bc", 1, "**.", 3},
        {"ab", "cd", 2, "****", 0},
        {"hunter", "2hunter2", 2, "**************", 0},
    };
    ZuMemoryTracing memory;
    ASSERT_EQ(memory.init("ODBCTraceMemBuffSize=1"), 0);
    std::size_t open = 99;
    EXPECT_EQ(memory.findSecrets(nullptr, 0, reinterpret_cast<const unsigned char*>("hunter2"), 7, nullptr, &open), 0u);
    EXPECT_EQ(open, 0u);
    ASSERT_EQ(memory.addSecret("ab", 2), 0);
    ASSERT_EQ(memory.addSecret("abcd", 4), 0);
    ASSERT_EQ(memory.addSecret("hunter2", 7), 0);
    for (const Row& r : rows) {
        std::string head = r.head, block = r.block;
        std::string flags(head.size() + block.size(), '\0');
        auto* h = reinterpret_cast<const unsigned char*>(head.data());
        auto* b = reinterpret_cast<const unsigned char*>(block.data());
        EXPECT_EQ(memory.findSecrets(h, head.size(), b, block.size(), nullptr, &open), r.found) << r.head << r.block;
        EXPECT_EQ(open, r.open) << r.head << r.block;
        EXPECT_EQ(
            memory.findSecrets(h, head.size(), b, block.size(), reinterpret_cast<unsigned char*>(flags.data()), &open),
            r.found);
        for (char& f : flags) {
            f = f ? '*' : '.';
        }
        EXPECT_EQ(flags, r.flags) << r.head << r.block;
    }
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

// Beyond any fixed table: every secret registered stays masked, in each form it was given,
// however many came before or after it.
TEST_F(TraceTest, EveryRegisteredSecretStaysMasked) {
    ZuMemoryTracing memory;
    ASSERT_EQ(memory.init("ODBCTraceMemBuffSize=1024"), 0);
    std::string text;
    std::string expected;
    auto expect = [&](const std::string& secret) {
        text += "<" + secret + ">";
        expected += "<" + std::string(secret.size(), '*') + ">";
    };
    for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i);
        std::u16string wideSecret = u"Pw\u00e9" + wide(n) + u"!";
        ASSERT_EQ(memory.addSecretW(wideSecret.data(), wideSecret.size()), 0);
        std::string utf16;
        for (char16_t c : wideSecret) {
            utf16 += static_cast<char>(c & 0xFF);
            utf16 += static_cast<char>(c >> 8);
        }
        std::string narrow = "tok-" + n + "-" + patternBytes(24, static_cast<unsigned>(i)).substr(0, 8);
        ASSERT_EQ(memory.addSecret(narrow.data(), narrow.size()), 0);
        expect("Pw\xc3\xa9" + n + "!");
        expect(utf16);
        expect(narrow);
    }
    // The first ones again, after all the others.
    expect("Pw\xc3\xa9"
           "0!");
    expect("tok-0-" + patternBytes(24, 0).substr(0, 8));
    ASSERT_EQ(memory.write(text.data(), text.size()), 0);
    ASSERT_EQ(memory.flush(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.buffer), memory.fill), expected);

    // The packet log's masking sees them all too.
    std::string packet = "Pw\xc3\xa9"
                         "1999!";
    auto* bytes = reinterpret_cast<unsigned char*>(packet.data());
    EXPECT_TRUE(memory.hasSecretIn(bytes, packet.size()));
    EXPECT_EQ(memory.maskSecrets(bytes, packet.size()), 1u);
    EXPECT_EQ(packet, std::string(9, '*'));
}

TEST_F(TraceTest, OverlappingOccurrencesAreMaskedWhole) {
    struct Case {
        std::vector<std::string> secrets;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {{"abcd", "cdef"}, "-abcdef-", "-******-"},
        {{"aa"}, "aaa-a", "***-a"},
        {{"ab", "xabyz"}, "xab xabyz", "x** *****"},
        {{"bc", "abcd"}, "abcd abc", "**** a**"},
    };
    for (const Case& c : cases) {
        ZuMemoryTracing memory;
        ASSERT_EQ(memory.init("ODBCTraceMemBuffSize=1"), 0);
        for (const std::string& secret : c.secrets) {
            ASSERT_EQ(memory.addSecret(secret.data(), secret.size()), 0);
        }
        std::string copy = c.text;
        memory.maskSecrets(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
        EXPECT_EQ(copy, c.expected) << c.text;
        ASSERT_EQ(memory.writeText(c.text.c_str()), 0);
        ASSERT_EQ(memory.close(), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.buffer), memory.fill), c.expected) << c.text;
    }
}

// A secret cut by a write boundary, at every place it can be cut, in each way of keeping a
// trace and through the packet log. What the trace shows at any moment is a beginning of
// the masked text: nothing of a secret gets there in the clear, nothing is lost or moved.
struct SplitMode {
    const char* name;
    const char* options; // TraceFile is added
    bool packetLog;
};

void PrintTo(const SplitMode& mode, std::ostream* os) { *os << mode.name; }

class SplitTest : public TraceTest, public testing::WithParamInterface<SplitMode> {
protected:
    // Everything the trace has passed on so far.
    std::string shown(ZuTracing* tracer) {
        if (auto* memory = dynamic_cast<ZuMemoryTracing*>(tracer)) {
            return std::string(reinterpret_cast<char*>(memory->buffer), memory->fill);
        }
        std::string onDisk = readAll(path("t01.out"));
        if (auto* both = dynamic_cast<ZuMemFileTracing*>(tracer)) {
            return onDisk + std::string(reinterpret_cast<char*>(both->memory->buffer), both->memory->fill);
        }
        return onDisk;
    }
    std::unique_ptr<ZuTracing> start() {
        auto tracer = make(std::string(GetParam().options) + ";TraceFile=" + path("t.out"));
        if (tracer) {
            EXPECT_EQ(tracer->addSecret("hunter2", 7), 0);
            EXPECT_EQ(tracer->addSecretW(u"p\u00e4ss", 4), 0);
        }
        return tracer;
    }
    void put(ZuTracing* tracer, const std::string& bytes) {
        if (GetParam().packetLog) {
            ZuTracingPacketLog log(tracer);
            log.writePacketLog(bytes.data(), bytes.size());
        } else {
            ASSERT_EQ(tracer->write(bytes.data(), bytes.size()), 0);
        }
    }
};

const std::string splitText = std::string("PWD=hunter2;X=p\xc3\xa4ss;W=") + std::string("p\0\xe4\0s\0s\0", 8) + "\r\n";
const std::string splitMasked = "PWD=*******;X=*****;W=********\r\n";

TEST_P(SplitTest, ASecretCutByAWriteIsStillMasked) {
    for (std::size_t cut = 0; cut <= splitText.size(); ++cut) {
        auto tracer = start();
        ASSERT_TRUE(tracer);
        put(tracer.get(), splitText.substr(0, cut));
        std::string first = shown(tracer.get());
        EXPECT_EQ(first, splitMasked.substr(0, first.size())) << "cut at " << cut;
        put(tracer.get(), splitText.substr(cut));
        EXPECT_EQ(shown(tracer.get()), splitMasked) << "cut at " << cut;
        ASSERT_EQ(tracer->close(), 0);
        if (!dynamic_cast<ZuMemoryTracing*>(tracer.get())) {
            EXPECT_EQ(readAll(path("t01.out")), splitMasked) << "cut at " << cut;
        }
    }
}

TEST_P(SplitTest, ByteByByteEveryPrefixShownIsMasked) {
    auto tracer = start();
    ASSERT_TRUE(tracer);
    for (char c : splitText) {
        put(tracer.get(), std::string(1, c));
        std::string now = shown(tracer.get());
        ASSERT_EQ(now, splitMasked.substr(0, now.size()));
    }
    EXPECT_EQ(shown(tracer.get()), splitMasked);
    ASSERT_EQ(tracer->close(), 0);
}

TEST_P(SplitTest, FlushAndClosePassOnTheHeldTail) {
    struct Case {
        const char* first;
        const char* later; // registered after the first write, or null
        bool close;
        const char* shownBefore;
        const char* shownAfter;
    };
    const Case cases[] = {
        {"PWD=hun", nullptr, false, "PWD=", "PWD=hun"},
        {"PWD=hun", nullptr, true, "PWD=", "PWD=hun"},
        {"PWD=hunter2", nullptr, false, "PWD=*******", "PWD=*******"},
        // A shorter secret complete inside the start of a longer one goes out masked.
        {"x=pwd", nullptr, false, "x=", "x=***"},
        {"PWD=hun", "hun", false, "PWD=", "PWD=***"},
        {"PWD=hun", "hun", true, "PWD=", "PWD=***"},
    };
    for (const Case& c : cases) {
        auto tracer = start();
        ASSERT_TRUE(tracer);
        ASSERT_EQ(tracer->addSecret("pwd", 3), 0);
        ASSERT_EQ(tracer->addSecret("pwd123", 6), 0);
        put(tracer.get(), c.first);
        EXPECT_EQ(shown(tracer.get()), c.shownBefore) << c.first;
        if (c.later) {
            ASSERT_EQ(tracer->addSecret(c.later, std::strlen(c.later)), 0);
        }
        if (c.close) {
            ASSERT_EQ(tracer->close(), 0);
            if (!dynamic_cast<ZuMemoryTracing*>(tracer.get())) {
                EXPECT_EQ(readAll(path("t01.out")), c.shownAfter) << c.first;
                continue;
            }
        } else {
            EXPECT_EQ(tracer->flush(), 0);
        }
        EXPECT_EQ(shown(tracer.get()), c.shownAfter) << c.first;
        // The tail went out once: what follows is not put behind it again.
        put(tracer.get(), ";");
        ASSERT_EQ(tracer->flush(), 0);
        if (!c.close) {
            EXPECT_EQ(shown(tracer.get()), std::string(c.shownAfter) + ";") << c.first;
        }
        tracer->close();
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, SplitTest,
                         testing::Values(SplitMode{"Files", "ODBCTraceMode=0;ODBCTraceFlush=2", false},
                                         SplitMode{"MemoryToFiles", "ODBCTraceMode=1;ODBCTraceMemBuffSize=1", false},
                                         SplitMode{"Ring", "ODBCTraceMode=2;ODBCTraceMemBuffSize=1", false},
                                         SplitMode{"FilesThroughPacketLog", "ODBCTraceMode=0;ODBCTraceFlush=2", true},
                                         SplitMode{"RingThroughPacketLog", "ODBCTraceMode=2;ODBCTraceMemBuffSize=1",
                                                   true}),
                         [](const testing::TestParamInfo<SplitMode>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, ARestartDropsNothingIntoTheNewTrace) {
    auto tracer = make("ODBCTraceMode=0;TraceFile=" + path("a.out"));
    ASSERT_TRUE(tracer);
    ASSERT_EQ(tracer->addSecret("hunter2", 7), 0);
    ASSERT_EQ(tracer->writeText("PWD=hun"), 0);
    std::string options = "ODBCTraceMode=0;TraceFile=" + path("b.out");
    ASSERT_EQ(tracer->init(options.c_str()), 0);
    ASSERT_EQ(tracer->writeText("ter2"), 0);
    ASSERT_EQ(tracer->close(), 0);
    EXPECT_EQ(readAll(path("a01.out")), "PWD=hun") << "the old trace gets its own tail";
    EXPECT_EQ(readAll(path("b01.out")), "ter2");
}

} // namespace
