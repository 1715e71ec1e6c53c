/*
 * Checks byte sinks and sources, a block store and a paged file by writing patterned values and
 * comparing what comes back with a copy held in memory. A value goes into a sink piece by piece,
 * the final write or commit passing more as 0; a matching source then takes or borrows it and
 * returns it by copying reads or chunk by chunk. The two random-access stores are driven with
 * seeded random offsets against a std::string that receives the same edits. Counters, the
 * fixture's directory listing and its error list are checked besides the bytes, so a leftover file
 * fails a test too.
 */
#include "zudatsrc.h"
#include "zutmpfil.h"

#include "zutestdir.h"

#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

// The empty subclass gives the TEST_F cases a suite name of their own; files() and the error list
// come from the base.
class StreamTest : public TempDirTest {};

// ---- sink to source round trips

enum class Storage { Memory, Chunks, TmpFile };

// For the memory kind, size is also the capacity given to the sink, so the value fills it exactly.
struct RoundTrip {
    Storage storage;
    std::size_t size;
};

// The names array is indexed by the enum's numeric value, so its order must follow Storage.
// {TmpFile, 10240} becomes "TmpFile10240"; googletest needs each name in the suite to be unique,
// which holds while no pair is listed twice.
std::string storageName(const ::testing::TestParamInfo<RoundTrip>& info) {
    const char* names[] = {"Memory", "Chunks", "TmpFile"};
    return std::string(names[static_cast<int>(info.param.storage)]) + std::to_string(info.param.size);
}

class RoundTripTest : public TempDirTest, public ::testing::WithParamInterface<RoundTrip> {
protected:
    // Reads the whole value in odd-sized pieces, checking the more flag on the way.
    static std::string readAllFrom(ZuDataSource& source) {
        std::string out;
        // 7777 divides none of the tested sizes, so the last read is always a short one: 10240
        // bytes arrive as 7777 and then 2463.
        std::vector<char> piece(7777);
        int more = 1;
        while (more) {
            std::size_t n = 0;
            // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions that
            // return void.
            EXPECT_EQ(source.read(piece.data(), piece.size(), &n, &more), 0);
            out.append(piece.data(), n);
            // Ends the loop when a source delivers nothing while still claiming more; otherwise
            // such a failure would hang the test instead of failing the comparison.
            if (n == 0) {
                break;
            }
        }
        return out;
    }
    // Same loop as readAllFrom, but the source picks the lengths and lends its own memory through
    // the pointer. The bytes are appended before the next call, so nothing relies on an earlier
    // chunk staying valid. Empty chunks end the walk and are not counted.
    static std::string chunksFrom(ZuDataSource& source, std::size_t* count) {
        std::string out;
        int more = 1;
        *count = 0;
        while (more) {
            const void* chunk = nullptr;
            std::size_t n = 0;
            EXPECT_EQ(source.nextChunk(&chunk, &n, &more), 0);
            if (n == 0) {
                break;
            }
            ++*count;
            out.append(static_cast<const char*>(chunk), n);
        }
        return out;
    }
};

TEST_P(RoundTripTest, WriteMoveReadRewindReread) {
    const RoundTrip& c = GetParam();
    std::string value = patternBytes(c.size, static_cast<unsigned>(c.size));
    std::unique_ptr<ZuDataSink> sink;
    std::unique_ptr<ZuDataSource> source;
    switch (c.storage) {
    case Storage::Memory:
        // A null buffer with a size and true as the last argument asks for a sink without caller
        // memory; the cut-off test further down passes its own array and false.
        sink.reset(new ZuMemorySink(nullptr, c.size, true));
        source.reset(new ZuMemorySource(nullptr, 0, false));
        break;
    case Storage::Chunks:
        sink.reset(new ZuMultiMemorySink(ZuDefaultChunkSize));
        source.reset(new ZuMultiMemorySource(ZuDefaultChunkSize));
        break;
    case Storage::TmpFile:
        sink.reset(new ZuTmpFileSink(ZuDefaultFileBufferSize));
        source.reset(new ZuTmpFileSource(ZuDefaultFileBufferSize));
        break;
    }
    ASSERT_TRUE(sink && source);
    // Pieces of changing sizes, some larger than the file buffer, the last with more 0.
    std::size_t at = 0;
    // Steps run 1000, 3017, 9068, 27221, 81680, 95056 and so on; the modulus caps them and the 17
    // keeps them above zero, so the loop always advances. A 10240-byte value is written as 1000,
    // 3017 and the remaining 6223.
    std::size_t step = 1000;
    while (at < value.size()) {
        std::size_t n = std::min(step, value.size() - at);
        // The third argument turns 0 exactly when this piece reaches the end of the value. The
        // file sink's checks below depend on that final 0.
        ASSERT_EQ(sink->write(value.data() + at, n, at + n < value.size()), 0);
        at += n;
        step = step * 3 % 150001 + 17;
    }
    // takeFrom is declared on the concrete classes, hence the downcasts. They are valid because
    // the same c.storage picked both objects in the first switch.
    switch (c.storage) {
    case Storage::Memory:
        ASSERT_EQ(static_cast<ZuMemorySource&>(*source).takeFrom(static_cast<ZuMemorySink&>(*sink)), 0);
        break;
    case Storage::Chunks:
        ASSERT_EQ(static_cast<ZuMultiMemorySource&>(*source).takeFrom(static_cast<ZuMultiMemorySink&>(*sink)), 0);
        break;
    case Storage::TmpFile: {
        auto& fileSink = static_cast<ZuTmpFileSink&>(*sink);
        EXPECT_EQ(fileSink.fileHandle, 0u) << "the file is closed after the last bytes";
        // An empty fileName means that no file was created, which must be the case for a value
        // that fits the buffer, including one of exactly the buffer's size.
        EXPECT_EQ(fileSink.fileName[0] != 0, c.size > ZuDefaultFileBufferSize);
        if (fileSink.fileName[0]) {
            // Read straight from disk before the source takes over, so it proves that the tail
            // left in the buffer was flushed as well.
            EXPECT_EQ(readAll(fileSink.fileName), value);
        }
        ASSERT_EQ(static_cast<ZuTmpFileSource&>(*source).takeFrom(fileSink), 0);
        break;
    }
    }
    EXPECT_EQ(readAllFrom(*source), value);
    // Rewinding keeps the value: a second read sees every byte again.
    ASSERT_EQ(source->rewind(), 0);
    EXPECT_EQ(readAllFrom(*source), value);
    // The chunk walk needs its own rewind, since the copying read before it ended at the end of
    // the value.
    ASSERT_EQ(source->rewindAll(), 0);
    std::size_t chunks = 0;
    EXPECT_EQ(chunksFrom(*source, &chunks), value);
    ASSERT_EQ(source->rewind(), 0);
    // A read that starts part-way through a chunk after a rewind.
    std::vector<char> head(5000);
    std::size_t n = 0;
    int more = 0;
    ASSERT_EQ(source->read(head.data(), head.size(), &n, &more), 0);
    EXPECT_EQ(std::string(head.data(), n), value.substr(0, 5000));
    // Holds because the smallest size in the suite, 10240, is larger than the 5000 bytes asked
    // for; a new case of 5000 bytes or fewer would break this line.
    EXPECT_EQ(more, 1);
    EXPECT_EQ(source->close(), 0);
    // No step of the round trip may have posted an error, not even one whose return value was 0.
    EXPECT_EQ(list.count, 0u);
    source.reset();
    sink.reset();
    EXPECT_TRUE(files().empty()) << "no temporary file outlives its source and sink";
}

// 2621440 is two and a half times 1048576, so with chunks of that length the value ends in a
// half-filled one.
INSTANTIATE_TEST_SUITE_P(AllKinds, RoundTripTest,
                         ::testing::Values(RoundTrip{Storage::Memory, 10240}, RoundTrip{Storage::Memory, 102400},
                                           RoundTrip{Storage::Memory, 2621440}, RoundTrip{Storage::Chunks, 10240},
                                           RoundTrip{Storage::Chunks, 102400}, RoundTrip{Storage::Chunks, 2621440},
                                           RoundTrip{Storage::TmpFile, 10240}, RoundTrip{Storage::TmpFile, 102400},
                                           RoundTrip{Storage::TmpFile, 2621440}),
                         storageName);

TEST_F(StreamTest, MemorySinkKeepsWhatFitsAndSaysSo) {
    char buffer[10];
    ZuMemorySink sink(buffer, sizeof buffer, false);
    // Fifteen bytes are offered to ten bytes of room, and the write still returns 0. Only full
    // tells the caller that the value was cut, so it has to be looked at after writing.
    EXPECT_EQ(sink.write("0123456789abcde", 15, 0), 0);
    EXPECT_EQ(sink.position, 10u);
    EXPECT_TRUE(sink.full);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // reset clears both the position and the full flag; otherwise "xy" would find no room left.
    EXPECT_EQ(sink.reset(), 0);
    EXPECT_FALSE(sink.full);
    EXPECT_EQ(sink.write("xy", 2, 0), 0);
    EXPECT_FALSE(sink.full);
    ZuMemorySource source(nullptr, 0, false);
    source.takeFrom(sink);
    const void* chunk = nullptr;
    std::size_t n = 0;
    int more = 1;
    ASSERT_EQ(source.nextChunk(&chunk, &n, &more), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(chunk), n), "xy");
    EXPECT_EQ(more, 0);
    // Asking again after the end is not an error: the call returns 0 with a length of 0. The end
    // is therefore visible twice, first as more 0 alongside the last chunk and then as an empty
    // chunk.
    ASSERT_EQ(source.nextChunk(&chunk, &n, &more), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(StreamTest, ChunkedSourceHandsOutWholeChunksThenTheRest) {
    ZuMultiMemorySink sink;
    std::string value = patternBytes(2621440);
    ASSERT_EQ(sink.write(value.data(), value.size(), 0), 0);
    // 2621440 bytes are two chunks of 1048576 and one that holds the remaining 524288.
    EXPECT_EQ(sink.chunks.count, 3u);
    ZuMultiMemorySource source;
    ASSERT_EQ(source.takeFrom(sink), 0);
    // Taking moves the chunks out of the sink, which is left with none.
    EXPECT_EQ(sink.chunks.count, 0u);
    // The last filled chunk already reports more 0, and the call after it yields length 0.
    const std::pair<std::size_t, int> expected[] = {{1048576, 1}, {1048576, 1}, {524288, 0}, {0, 0}};
    for (const auto& [length, more] : expected) {
        const void* chunk = nullptr;
        // 99 is not an expected value, so the checks can pass only if nextChunk sets both outputs,
        // also at the end where both are 0.
        std::size_t n = 99;
        int m = 99;
        ASSERT_EQ(source.nextChunk(&chunk, &n, &m), 0);
        EXPECT_EQ(n, length);
        EXPECT_EQ(m, more);
    }
    // A rewound source still holds its 2.5 MB.
    ASSERT_EQ(source.rewind(), 0);
    EXPECT_EQ(source.totalLength, 2621440u);
}

// Mixes direct buffers with write on one sink of 100-byte chunks. Committing 10 bytes leaves 90 in
// the first chunk, committing 90 fills it, and "tail" opens the second, which gives 104 bytes in
// two chunks.
TEST_F(StreamTest, ChunkedSinkBuffersStayDense) {
    ZuMultiMemorySink sink(100);
    void* buffer = nullptr;
    std::size_t size = 0;
    int more = 0;
    ASSERT_EQ(sink.getBuffer(&buffer, &size, &more), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(more, 1);
    std::memcpy(buffer, "abcdefghij", 10);
    // commit counts only the bytes really filled in, not the 100 handed out; the next buffer
    // starts right behind them.
    ASSERT_EQ(sink.commit(10, 1), 0);
    // The rest of the same chunk comes next, so no hole opens in the value.
    ASSERT_EQ(sink.getBuffer(&buffer, &size, &more), 0);
    EXPECT_EQ(size, 90u);
    std::string rest = patternBytes(90);
    std::memcpy(buffer, rest.data(), 90);
    ASSERT_EQ(sink.commit(90, 1), 0);
    ASSERT_EQ(sink.write("tail", 4, 0), 0);
    EXPECT_EQ(sink.chunks.count, 2u);
    ZuMultiMemorySource source(100);
    source.takeFrom(sink);
    char out[200];
    std::size_t n = 0;
    ASSERT_EQ(source.read(out, sizeof out, &n, &more), 0);
    EXPECT_EQ(std::string(out, n), "abcdefghij" + rest + "tail");
    EXPECT_EQ(more, 0);
}

TEST_F(StreamTest, ChunkedSinkReusesItsChunksAfterReset) {
    ZuMultiMemorySink sink(64);
    std::string first = patternBytes(200, 1);
    ASSERT_EQ(sink.write(first.data(), first.size(), 0), 0);
    // 200 bytes at 64 per chunk need four chunks, the last holding 8.
    EXPECT_EQ(sink.chunks.count, 4u);
    sink.reset();
    std::string second = patternBytes(100, 2);
    ASSERT_EQ(sink.write(second.data(), second.size(), 0), 0);
    // 100 bytes need only two chunks, yet the count stays at 4 because reset keeps the allocated
    // ones. The number of chunks therefore says nothing about the value's length after a reset.
    EXPECT_EQ(sink.chunks.count, 4u);
    ZuMultiMemorySource source(64);
    source.takeFrom(sink);
    std::string out(300, '\0');
    std::size_t n = 0;
    int more = 0;
    ASSERT_EQ(source.read(out.data(), out.size(), &n, &more), 0);
    // The source must stop after 100 bytes and not run on into leftovers of the first value in the
    // retained chunks.
    EXPECT_EQ(out.substr(0, n), second);
}

TEST_F(StreamTest, ChunkedSinkAllocationFailureIsOutOfMemory) {
    ZuMultiMemorySink sink(64);
    std::string value = patternBytes(100);
    // Makes the very next allocation fail, and only that one, so the sink cannot get the memory
    // for its first chunk.
    zutest::zuFailAllocationAfter(0, 1);
    EXPECT_EQ(sink.write(value.data(), value.size(), 0), 1);
    // Switched off before the checks, so that they can allocate again.
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
}

TEST_F(StreamTest, FileSinkSpillsOnlyWhatOutgrowsItsBuffer) {
    ZuTmpFileSink small(65536);
    std::string tenK = patternBytes(10240);
    ASSERT_EQ(small.write(tenK.data(), tenK.size(), 0), 0);
    EXPECT_EQ(small.fileName[0], 0) << "a 10 KB value never creates a file";
    EXPECT_TRUE(files().empty());

    // 102400 bytes exceed the 65536-byte buffer. After the last write the file holds the whole
    // value, not just the 36864 bytes of excess, and its handle is closed.
    ZuTmpFileSink sink(65536);
    std::string value = patternBytes(102400);
    ASSERT_EQ(sink.write(value.data(), value.size(), 0), 0);
    ASSERT_NE(sink.fileName[0], 0);
    EXPECT_EQ(sink.fileHandle, 0u);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(readAll(sink.fileName), value);
    struct stat info;
    ASSERT_EQ(::stat(sink.fileName, &info), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write the temporary
    // data.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // close empties the file for the next value and keeps its name; release deletes it.
    std::string name = sink.fileName;
    EXPECT_EQ(sink.close(), 0);
    EXPECT_EQ(readAll(name), "");
    EXPECT_EQ(sink.fileName, name);
    // 70000 bytes again outgrow the buffer, so the sink must reopen the file it emptied rather
    // than create a second one.
    std::string next = patternBytes(70000, 3);
    ASSERT_EQ(sink.write(next.data(), next.size(), 0), 0);
    EXPECT_EQ(readAll(name), next);
    EXPECT_EQ(sink.release(), 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(StreamTest, FileSinkThroughDirectBuffers) {
    ZuTmpFileSink sink(1000);
    std::string value = patternBytes(3500);
    std::size_t at = 0;
    while (at < value.size()) {
        void* buffer = nullptr;
        std::size_t size = 0;
        int more = 0;
        ASSERT_EQ(sink.getBuffer(&buffer, &size, &more), 0);
        // Takes at most 600 bytes of whatever is offered, so commits need not line up with the
        // 1000-byte buffer.
        std::size_t n = std::min({size, value.size() - at, std::size_t{600}});
        std::memcpy(buffer, value.data() + at, n);
        // Must advance before the commit: the last piece then sees at equal to 3500 and passes
        // more as 0.
        at += n;
        ASSERT_EQ(sink.commit(n, at < value.size()), 0);
    }
    ZuTmpFileSource source;
    // borrowFrom leaves ownership with the sink, unlike takeFrom. The sink has to outlive the
    // source's reads, and only its own release removes the file.
    ASSERT_EQ(source.borrowFrom(sink), 0);
    std::string out(5000, '\0');
    std::size_t n = 0;
    int more = 0;
    ASSERT_EQ(source.read(out.data(), out.size(), &n, &more), 0);
    EXPECT_EQ(out.substr(0, n), value);
    // The borrowed file stays the sink's.
    source.release();
    EXPECT_EQ(files().size(), 1u);
    sink.release();
    EXPECT_TRUE(files().empty());
}

TEST_F(StreamTest, FileSinkBufferHandedOutFullThenCommittedEmptyStaysReadable) {
    ZuTmpFileSink sink(100);
    std::string value = patternBytes(100);
    // Fills the 100-byte buffer exactly while announcing more, so the end of the value arrives
    // later with an empty commit. Those 100 bytes must survive both the request for another buffer
    // and a commit of nothing.
    ASSERT_EQ(sink.write(value.data(), value.size(), 1), 0);
    void* buffer = nullptr;
    std::size_t size = 0;
    int more = 0;
    ASSERT_EQ(sink.getBuffer(&buffer, &size, &more), 0);
    ASSERT_EQ(sink.commit(0, 0), 0);
    ZuTmpFileSource source;
    ASSERT_EQ(source.takeFrom(sink), 0);
    std::string out(200, '\0');
    std::size_t n = 0;
    ASSERT_EQ(source.read(out.data(), out.size(), &n, &more), 0);
    EXPECT_EQ(out.substr(0, n), value);
}

// A chunk or buffer size of 0 must not lead to a loop that never advances, so every class that
// takes a size is built with 0 and has to return the same 50 bytes.
TEST_F(StreamTest, ZeroSizedSettingsStillMakeProgress) {
    std::string value = patternBytes(50);
    ZuMultiMemorySink chunks(0);
    ASSERT_EQ(chunks.write(value.data(), value.size(), 0), 0);
    ZuMultiMemorySource chunkSource(0);
    chunkSource.takeFrom(chunks);
    ZuTmpFileSink file(0);
    ASSERT_EQ(file.write(value.data(), value.size(), 0), 0);
    ZuTmpFileSource fileSource(0);
    fileSource.takeFrom(file);
    // The casts give both list entries one type, without which the initializer list could not be
    // deduced.
    for (ZuDataSource* source : {static_cast<ZuDataSource*>(&chunkSource), static_cast<ZuDataSource*>(&fileSource)}) {
        std::string out(100, '\0');
        std::size_t n = 0;
        int more = 1;
        ASSERT_EQ(source->read(out.data(), out.size(), &n, &more), 0);
        EXPECT_EQ(out.substr(0, n), value);
        EXPECT_EQ(more, 0);
    }
}

// ---- BlkTmpFile

TEST_F(StreamTest, BlockStoreReadsMatchAReferenceBuffer) {
    // The reference string receives every append and overwrite that the store does, so any range
    // can be compared. The fixed seed makes a failing sequence repeatable. Pieces are 1 to 9000
    // bytes long, so the first phase ends with between 60000 and 68999 bytes.
    BlkTmpFile store(4096);
    std::string reference;
    std::mt19937 random(7);
    while (reference.size() < 60000) {
        std::string piece = patternBytes(random() % 9000 + 1, static_cast<unsigned>(reference.size()));
        ASSERT_EQ(store.append(piece.data(), piece.size()), 0);
        reference += piece;
    }
    EXPECT_EQ(store.totalSize, reference.size());
    EXPECT_GT(store.filePartSize, 0u);
    EXPECT_TRUE(files().empty()) << "the store's file has no name on disk";
    // The byte order is file part, inactive buffer, active buffer.
    EXPECT_EQ(store.filePartSize, store.buffers[1 - store.active].start);
    for (int i = 0; i < 400; ++i) {
        std::size_t offset = random() % reference.size();
        // The clip keeps the range inside the value, since reads past the end are refused; a count
        // of 0 can occur and must succeed.
        std::size_t count = std::min<std::size_t>(random() % 10000, reference.size() - offset);
        std::string out(count, '\0');
        ASSERT_EQ(store.readAt(offset, out.data(), count), 0) << offset << " " << count;
        ASSERT_EQ(out, reference.substr(offset, count)) << offset << " " << count;
    }
    std::string all(reference.size(), '\0');
    ASSERT_EQ(store.readAt(0, all.data(), all.size()), 0);
    EXPECT_EQ(all, reference);
    char byte;
    // A read is refused whole rather than shortened: starting past the end fails, and so do two
    // bytes from the last position. Zero bytes at exactly the end are allowed.
    EXPECT_EQ(store.readAt(reference.size() + 1, &byte, 1), 1);
    EXPECT_EQ(store.readAt(reference.size() - 1, all.data(), 2), 1);
    EXPECT_EQ(store.readAt(reference.size(), &byte, 0), 0);

    // Overwrites anywhere, through the read cache, and past the end.
    for (int i = 0; i < 200; ++i) {
        // The added 1 lets the offset equal the size, which makes writeAt act as an append. One
        // position further is refused, as the check after the loop shows, so the store never has a
        // hole.
        std::size_t offset = random() % (reference.size() + 1);
        std::string piece = patternBytes(random() % 6000 + 1, 1000 + i);
        ASSERT_EQ(store.writeAt(offset, piece.data(), piece.size()), 0);
        if (offset + piece.size() > reference.size()) {
            reference.resize(offset + piece.size());
        }
        reference.replace(offset, piece.size(), piece);
        // Reading another random range after each write would expose a cached block that the write
        // failed to update.
        std::size_t check = random() % reference.size();
        std::size_t count = std::min<std::size_t>(3000, reference.size() - check);
        std::string out(count, '\0');
        ASSERT_EQ(store.readAt(check, out.data(), count), 0);
        ASSERT_EQ(out, reference.substr(check, count));
    }
    EXPECT_EQ(store.totalSize, reference.size());
    all.assign(reference.size(), '\0');
    ASSERT_EQ(store.readAt(0, all.data(), all.size()), 0);
    EXPECT_EQ(all, reference);
    EXPECT_EQ(store.writeAt(reference.size() + 1, "x", 1), 1);

    // reset returns the store to its initial state, without an open file, and it must accept new
    // data from offset 0.
    store.reset();
    EXPECT_EQ(store.totalSize, 0u);
    EXPECT_EQ(store.fileHandle, 0u);
    ASSERT_EQ(store.append("again", 5), 0);
    char out[5];
    ASSERT_EQ(store.readAt(0, out, 5), 0);
    EXPECT_EQ(std::string(out, 5), "again");
    // The three refused calls above return 1 but post no error; a caller that wants a message has
    // to post it.
    EXPECT_EQ(list.count, 0u);
}

// ---- ZuTmpFile

TEST_F(StreamTest, PagedFileReadsBackAfterEvictions) {
    ZuTmpFile file(32768, true);
    char nothing[4];
    EXPECT_EQ(file.read(0, nothing, 4), 1) << "nothing to read before the first write";

    std::string first = patternBytes(3000, 5);
    ASSERT_EQ(file.write(1000, first.data(), first.size()), 0);
    // Pages 0 and 1 share slot 0 and 1; nothing has reached the disk yet.
    EXPECT_EQ(file.pageWrites, 0u);
    EXPECT_EQ(file.furthestWrite, 4000u);

    // The bytes in front of the first write were never written and must read as zeros.
    std::string reference(1000, '\0');
    reference += first;
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        std::size_t offset = random() % 200000;
        std::string piece = patternBytes(random() % 5000 + 1, 77 + i);
        ASSERT_EQ(file.write(offset, piece.data(), piece.size()), 0);
        // The offset may lie beyond the current end, where replace would throw. Resizing first
        // fills the gap with zeros, which is also what the file must return for it.
        if (reference.size() < offset + piece.size()) {
            reference.resize(offset + piece.size());
        }
        reference.replace(offset, piece.size(), piece);
    }
    EXPECT_GT(file.pageWrites, 0u) << "the workload must evict";
    for (int i = 0; i < 300; ++i) {
        std::size_t offset = random() % reference.size();
        std::size_t count = std::min<std::size_t>(random() % 7000, reference.size() - offset);
        std::string out(count, '\0');
        ASSERT_EQ(file.read(offset, out.data(), count), 0);
        ASSERT_EQ(out, reference.substr(offset, count)) << offset;
    }
    // Compared with the reference, not with first, because the random writes may have changed this
    // range.
    std::string back(3000, '\0');
    ASSERT_EQ(file.read(1000, back.data(), back.size()), 0);
    EXPECT_EQ(back, reference.substr(1000, 3000));
    // Unlike the block store, this file has a directory entry, which clear(true) removes.
    EXPECT_EQ(files().size(), 1u);
    file.clear(true);
    EXPECT_TRUE(files().empty());
    // A cleared file has furthestWrite at 1, not 0, so a test for emptiness cannot compare it with
    // 0.
    EXPECT_EQ(file.furthestWrite, 1u);
}

TEST_F(StreamTest, PagedFileNewPagesStartAsZeros) {
    ZuTmpFile file(4096, false);
    // One slot: pages 0 and 1 fill it, page 2 evicts, page 3 evicts again.
    std::string full = patternBytes(2048, 9);
    for (std::uint64_t page : {0, 1, 2}) {
        ASSERT_EQ(file.write(page * 2048, full.data(), full.size()), 0);
    }
    EXPECT_EQ(file.pageReads, 0u) << "whole-page writes never read";
    // Writes two bytes at offset 6154, inside page 3. The three pages before it end at 6144, so
    // page 3 has no earlier content, and memory reused from an evicted page must be zeroed.
    ASSERT_EQ(file.write(3 * 2048 + 10, "ab", 2), 0);
    std::string page3(2048, '\0');
    // The read covers all of page 3 although only its first 12 bytes lie below the furthest write;
    // the rest comes back as zeros.
    ASSERT_EQ(file.read(3 * 2048, page3.data(), page3.size()), 0);
    std::string expected(2048, '\0');
    expected.replace(10, 2, "ab");
    EXPECT_EQ(page3, expected) << "a page past the file's end holds no stale bytes";
    std::string page0(2048, '\0');
    ASSERT_EQ(file.read(0, page0.data(), page0.size()), 0);
    EXPECT_EQ(page0, full);
}

TEST_F(StreamTest, PagedFileOwnsItsIndex) {
    // Declared outside the block so that it is still alive when the file's destructor deletes the
    // last entry. Counts of 2 and then 3 show that clear and the destructor each delete what is
    // there, and nothing twice.
    int deaths = 0;
    {
        ZuTmpFile file(32768, true);
        file.pageIndex.add(new Keyed(2, 0, &deaths));
        file.pageIndex.add(new Keyed(1, 0, &deaths));
        file.clear(false);
        EXPECT_EQ(deaths, 2);
        file.pageIndex.add(new Keyed(3, 0, &deaths));
    }
    EXPECT_EQ(deaths, 3);
}

} // namespace
