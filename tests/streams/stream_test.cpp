/*
 * Exercises the stream layer on plain files, chunk-name windows, memory blocks, virtual blocks,
 * adapter hooks and named pipes, checking both the values calls return and the bytes that end up
 * on disk or in memory. Streams opened by name are held in StreamPtr, so CloseFileStream runs at
 * the end of scope, and tests that check the close result release the pointer first. Adapter hooks
 * and the virtual-block resolver are process-wide settings, so each test that installs one sets it
 * back to nullptr before it ends. Files live in a TempDir per test. The pipe test drains its FIFO
 * through a PipeReader thread while the stream writes.
 */
#include "streams/stream.h"
#include "streams/memory_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "errors/error_codes.h"
#include "streams/chunk_names.h"
#include "tests/shell/test_files.h"
#include "tests/streams/pipe_reader.h"

namespace {

using cxtest::Bytes;
using cxtest::TempDir;

// Deleter that lets a unique_ptr close a stream; CloseFileStream also accepts nullptr, so an empty
// StreamPtr is harmless.
struct Closer {
    void operator()(cxStream *s) const { CloseFileStream(s); }
};
using StreamPtr = std::unique_ptr<cxStream, Closer>;

// Opens without an adapter list and gives an empty StreamPtr on failure, so ASSERT_TRUE(s) checks
// that the open worked.
StreamPtr Open(const std::string &name, int mode) { return StreamPtr(OpenFileStream(name.c_str(), mode, nullptr)); }

TEST(StreamFile, IntegerWritersAndReadersRoundTrip) {
    TempDir dir;
    std::string path = dir.Path("ints.bin");
    {
        StreamPtr s = Open(path, CX_STREAM_WRITE);
        ASSERT_TRUE(s);
        // Expected bytes: BE16 0x1234 is 12 34, LE16 is 34 12, BE32 -2 is FF FF FF FE, LE32
        // 0x01020304 is 04 03 02 01, and BE16 0xFFFE is FF FE. WriteStreamByte keeps only the low
        // byte, AB of 0x1AB, for 15 bytes in all.
        EXPECT_EQ(WriteBE16(s.get(), 0x1234), 2);
        EXPECT_EQ(WriteLE16(s.get(), 0x1234), 2);
        EXPECT_EQ(WriteBE32(s.get(), -2), 4);
        EXPECT_EQ(WriteLE32(s.get(), 0x01020304), 4);
        EXPECT_EQ(WriteBE16(s.get(), 0xFFFE), 2);
        EXPECT_EQ(WriteStreamByte(s.get(), 0x1AB), 1);
        // release() hands the stream to the explicit close, so the deleter does not close it a
        // second time; a good close returns 1.
        EXPECT_EQ(CloseFileStream(s.release()), 1);
    }
    EXPECT_EQ(cxtest::ReadBytes(path),
              (Bytes{0x12, 0x34, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFE, 4, 3, 2, 1, 0xFF, 0xFE, 0xAB}));

    StreamPtr s = Open(path, CX_STREAM_READ);
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadBE16(s.get()), 0x1234);
    EXPECT_EQ(ReadLE16(s.get()), 0x1234);
    EXPECT_EQ(ReadBE32(s.get()), -2);
    EXPECT_EQ(ReadLE32(s.get()), 0x01020304);
    // The signed reader turns FF FE into -2, and the unsigned one, after seeking back two bytes,
    // gives 65534.
    EXPECT_EQ(ReadBE16(s.get()), -2);  // sign-extended
    SeekFileStream(s.get(), -2, CX_SEEK_CURRENT);
    EXPECT_EQ(ReadBEU16(s.get()), 65534);
    EXPECT_EQ(ReadStreamByte(s.get()), 0xAB);
    // After all 15 bytes, the byte reader returns -1 at the end.
    EXPECT_EQ(ReadStreamByte(s.get()), -1);
    // Offset 12 holds FF FE, which little-endian is 0xFEFF.
    SeekFileStream(s.get(), 12, CX_SEEK_BEGINNING);
    EXPECT_EQ(ReadLEU16(s.get()), 0xFEFF);
}

TEST(StreamFile, ShortReadsStopAtTheEnd) {
    TempDir dir;
    std::string path = dir.Path("five");
    cxtest::WriteBytes(path, Bytes{1, 2, 3, 4, 5});
    StreamPtr s = Open(path, CX_STREAM_READ);
    ASSERT_TRUE(s);
    unsigned char buf[10] = {};
    EXPECT_FALSE(IsStreamEof(s.get()));
    EXPECT_EQ(ReadStreamData(s.get(), buf, 3), 3u);
    // Only 2 of the 5 bytes remain after reading 3, and they overwrite the start of buf, so buf[0]
    // becomes 4.
    EXPECT_EQ(ReadStreamData(s.get(), buf, 10), 2u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_TRUE(IsStreamEof(s.get()));
    EXPECT_EQ(ReadStream(s.get(), buf, 10), 0u);
    // An integer cut by the end of the data reads its missing bytes as zero.
    SeekFileStream(s.get(), 3, CX_SEEK_BEGINNING);
    // Reading from offset 3 gets 04 05, and the two missing bytes read as zero, giving 0x04050000.
    EXPECT_EQ(ReadBE32(s.get()), 0x04050000);
    EXPECT_TRUE(IsStreamEof(s.get()));
}

TEST(StreamFile, BufferedAndUnbufferedCallsShareOnePosition) {
    TempDir dir;
    std::string path = dir.Path("mix");
    {
        StreamPtr s = Open(path, CX_STREAM_READWRITE);
        ASSERT_TRUE(s);
        // Buffered and unbuffered writes interleave at one position, so "abc", "def" and "gh"
        // leave the stream at 8 with size 8.
        EXPECT_EQ(WriteStream(s.get(), "abc", 3), 3u);      // buffered
        EXPECT_EQ(WriteStreamData(s.get(), "def", 3), 3u);  // unbuffered
        EXPECT_EQ(WriteStream(s.get(), "gh", 2), 2u);
        EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), 8);
        EXPECT_EQ(GetStreamSize(s.get()), 8u);
        SeekFileStream(s.get(), 1, CX_SEEK_BEGINNING);
        char two[3] = {};
        EXPECT_EQ(ReadStreamData(s.get(), two, 2), 2u);  // fills the read-ahead
        EXPECT_STREQ(two, "bc");
        // The buffered read continues at offset 3 where the unbuffered one stopped, giving "de"
        // rather than bytes further on.
        EXPECT_EQ(ReadStream(s.get(), two, 2), 2u);
        EXPECT_STREQ(two, "de");
        // A write after read-ahead lands at the reader's position.
        EXPECT_EQ(WriteStream(s.get(), "X", 1), 1u);
        // "X" went to offset 5, so the next byte read is 'g' at 6, and the file ends as
        // "abcdeXgh".
        EXPECT_EQ(ReadStreamByte(s.get()), 'g');
    }
    Bytes got = cxtest::ReadBytes(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcdeXgh");
}

TEST(StreamFile, LargeTransfersBypassTheBuffer) {
    TempDir dir;
    std::string path = dir.Path("big");
    Bytes data = cxtest::Ramp(100000);
    {
        StreamPtr s = Open(path, CX_STREAM_WRITE);
        ASSERT_TRUE(s);
        // A 10-byte write is followed by the remaining 99990 bytes, and later a 7-byte read by the
        // rest. Mixing a small transfer with a large one must keep the bytes in order.
        EXPECT_EQ(WriteStream(s.get(), data.data(), 10), 10u);
        EXPECT_EQ(WriteStream(s.get(), data.data() + 10, data.size() - 10), data.size() - 10);
    }
    EXPECT_EQ(cxtest::ReadBytes(path), data);
    StreamPtr s = Open(path, CX_STREAM_READ);
    Bytes back(data.size());
    EXPECT_EQ(ReadStreamData(s.get(), back.data(), 7), 7u);
    EXPECT_EQ(ReadStreamData(s.get(), back.data() + 7, back.size() - 7), back.size() - 7);
    EXPECT_EQ(back, data);
}

TEST(StreamFile, SeekModesReturnThePreviousPosition) {
    TempDir dir;
    std::string path = dir.Path("seek");
    cxtest::WriteBytes(path, cxtest::Ramp(100));
    StreamPtr s = Open(path, CX_STREAM_READ);
    ASSERT_TRUE(s);
    // Each seek returns the position before the move: going to 10 returns 0, and +5 returns 10 and
    // leaves the stream at 15.
    EXPECT_EQ(SeekFileStream(s.get(), 10, CX_SEEK_BEGINNING), 0);
    EXPECT_EQ(SeekFileStream(s.get(), 5, CX_SEEK_CURRENT), 10);
    EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), 15);
    EXPECT_EQ(ReadStreamByte(s.get()), 15);
    // After reading byte 15 the stream stands at 16; -1 from the end lands on offset 99.
    EXPECT_EQ(SeekFileStream(s.get(), -1, CX_SEEK_END), 16);
    EXPECT_EQ(ReadStreamByte(s.get()), 99);
    // A seek before the start or with an unknown mode (7) returns -1 and leaves the position at
    // 100.
    EXPECT_EQ(SeekFileStream(s.get(), -200, CX_SEEK_CURRENT), -1);
    EXPECT_EQ(SeekFileStream(s.get(), 0, 7), -1);
    EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), 100);  // unchanged by failures
}

TEST(StreamFile, OffsetsBeyondFourGigabytes) {
    TempDir dir;
    std::string path = dir.Path("sparse");
    // far is 5 GiB + 3 = 5368709123, beyond 32 bits, so seeks and sizes must carry 64-bit offsets.
    const int64_t far = (int64_t{5} << 30) + 3;
    {
        StreamPtr s = Open(path, CX_STREAM_WRITE);
        ASSERT_TRUE(s);
        // Seeking past the end of an empty file and writing one byte gives a file of far + 1
        // bytes. The flush makes that byte count in GetStreamSize.
        EXPECT_EQ(SeekFileStream(s.get(), far, CX_SEEK_BEGINNING), 0);
        EXPECT_EQ(WriteStreamByte(s.get(), 0x5A), 1);
        EXPECT_EQ(FlushStream(s.get()), 0);
        EXPECT_EQ(GetStreamSize(s.get()), static_cast<uint64_t>(far + 1));
    }
    StreamPtr s = Open(path, CX_STREAM_READ);
    ASSERT_TRUE(s);
    // Returns 0, the position after opening, and lands on offset far.
    EXPECT_EQ(SeekFileStream(s.get(), -1, CX_SEEK_END), 0);
    EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), far);
    EXPECT_EQ(ReadStreamByte(s.get()), 0x5A);
}

TEST(StreamFile, ModesAndBadNames) {
    TempDir dir;
    std::string path = dir.Path("m");
    cxtest::WriteBytes(path, Bytes{1, 2, 3});
    unsigned char b[4];
    {
        StreamPtr r = Open(path, CX_STREAM_READ);
        // A read-only stream refuses both buffered and unbuffered writes with 0.
        EXPECT_EQ(WriteStream(r.get(), "x", 1), 0u);
        EXPECT_EQ(WriteStreamData(r.get(), "x", 1), 0u);
    }
    {
        StreamPtr w = Open(path, CX_STREAM_WRITE);  // truncates
        EXPECT_EQ(GetStreamSize(w.get()), 0u);
        EXPECT_EQ(ReadStreamData(w.get(), b, 1), 0u);
    }
    // These opens fail: a missing file, a folder, an empty name, READ|WRITE given as two flags
    // rather than READWRITE, and mode 0.
    EXPECT_FALSE(Open(dir.Path("missing"), CX_STREAM_READ));
    EXPECT_FALSE(Open(dir.path(), CX_STREAM_READ));  // a folder
    EXPECT_FALSE(Open("", CX_STREAM_READ));
    EXPECT_FALSE(Open(path, CX_STREAM_READ | CX_STREAM_WRITE));
    EXPECT_FALSE(Open(path, 0));
    // A null stream makes close return 0, the byte reader -1 and seek -1.
    EXPECT_EQ(CloseFileStream(nullptr), 0);
    EXPECT_EQ(ReadStreamByte(nullptr), -1);
    EXPECT_EQ(SeekFileStream(nullptr, 0, CX_SEEK_CURRENT), -1);
}

class StreamWindow : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.Path("src");
        // 256 source bytes; the window tests expect the byte at file offset i to read as i.
        cxtest::WriteBytes(path_, cxtest::Ramp(256));
    }
    TempDir dir_;
    std::string path_;
};

TEST_F(StreamWindow, ReadsStayInsideTheWindow) {
    char name[CX_STREAM_NAME_MAX];
    // Builds a name for the 50 bytes of path_ starting at offset 100; OpenFileStream opens it as a
    // read-only window.
    ASSERT_TRUE(MakeChunkName("part.png", name, sizeof name, 100, 50, 0, path_.c_str()));
    StreamPtr s = Open(name, CX_STREAM_READ);
    ASSERT_TRUE(s);
    EXPECT_EQ(GetStreamSize(s.get()), 50u);
    Bytes buf(80, 0xEE);
    // Asking for 80 bytes gets the 50 in the window, and buf[50] keeps its 0xEE fill.
    EXPECT_EQ(ReadStreamData(s.get(), buf.data(), buf.size()), 50u);
    for (int i = 0; i < 50; i++) ASSERT_EQ(buf[i], 100 + i);
    EXPECT_EQ(buf[50], 0xEE);
    EXPECT_TRUE(IsStreamEof(s.get()));
    EXPECT_EQ(ReadStreamByte(s.get()), -1);
    EXPECT_STREQ(GetStreamName(s.get()), name);
}

TEST_F(StreamWindow, SeeksAreClampedToTheWindow) {
    StreamPtr s(OpenWindowStream(path_.c_str(), 100, 50));
    ASSERT_TRUE(s);
    // Positions count from the window's start: 1000 is clamped to the window's end, 50, and the
    // seek returns the previous position, 0.
    EXPECT_EQ(SeekFileStream(s.get(), 1000, CX_SEEK_BEGINNING), 0);
    EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), 50);
    EXPECT_EQ(ReadStreamByte(s.get()), -1);
    // -1000 from 50 is clamped to 0 and returns 50; the byte there is file byte 100.
    EXPECT_EQ(SeekFileStream(s.get(), -1000, CX_SEEK_CURRENT), 50);
    EXPECT_EQ(ReadStreamByte(s.get()), 100);
    // After one byte read the stream stood at 1; -10 from the end is window offset 40, file byte
    // 140.
    EXPECT_EQ(SeekFileStream(s.get(), -10, CX_SEEK_END), 1);
    EXPECT_EQ(ReadStreamByte(s.get()), 140);
    unsigned char big[40000];
    // Only window offsets 41..49 remain, so 9 bytes come back, ending with 149.
    EXPECT_EQ(ReadStream(s.get(), big, sizeof big), 9u);
    EXPECT_EQ(big[8], 149);
}

TEST_F(StreamWindow, WindowPastTheFileIsShortened) {
    // A window running past the 256-byte file is cut to 250..255, which is 6 bytes. One starting
    // past the file is empty and at its end.
    StreamPtr s(OpenWindowStream(path_.c_str(), 250, 100));
    ASSERT_TRUE(s);
    EXPECT_EQ(GetStreamSize(s.get()), 6u);
    StreamPtr beyond(OpenWindowStream(path_.c_str(), 1000, 10));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(GetStreamSize(beyond.get()), 0u);
    EXPECT_TRUE(IsStreamEof(beyond.get()));
}

TEST_F(StreamWindow, WindowsAreReadOnly) {
    char name[CX_STREAM_NAME_MAX];
    ASSERT_TRUE(MakeChunkName("x", name, sizeof name, 0, 10, 0, path_.c_str()));
    // Chunk names refuse write and read-write modes, and a read-mode window refuses writes with 0.
    EXPECT_FALSE(Open(name, CX_STREAM_WRITE));
    EXPECT_FALSE(Open(name, CX_STREAM_READWRITE));
    StreamPtr s = Open(name, CX_STREAM_READ);
    EXPECT_EQ(WriteStreamData(s.get(), "x", 1), 0u);
    EXPECT_FALSE(Open(":::chunk1:2*x", CX_STREAM_READ));  // malformed
}

TEST(StreamMemory, ReadsAndWritesStayInTheBlock) {
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char name[64];
    // The name carries the block's address and size; the stream then reads and writes the block
    // itself, with a size of 8.
    ASSERT_TRUE(MakeMemoryName(name, sizeof name, block, sizeof block));
    EXPECT_TRUE(IsMemoryName(name));
    StreamPtr s = Open(name, CX_STREAM_READWRITE);
    ASSERT_TRUE(s);
    EXPECT_EQ(GetStreamSize(s.get()), 8u);
    EXPECT_EQ(ReadBE32(s.get()), 0x01020304);
    // After the 4-byte read the stream stands at 4, so only "abcd" fits; it lands in block[4..7].
    EXPECT_EQ(WriteStream(s.get(), "abcdef", 6), 4u);  // cut at the block's end
    EXPECT_EQ(block[4], 'a');
    EXPECT_EQ(block[7], 'd');
    EXPECT_TRUE(IsStreamEof(s.get()));
    // A seek to 100 is clamped to the block's end, 8, and returns the previous position, also 8.
    EXPECT_EQ(SeekFileStream(s.get(), 100, CX_SEEK_BEGINNING), 8);
    EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_CURRENT), 8);
    unsigned char buf[16];
    EXPECT_EQ(ReadStreamData(s.get(), buf, sizeof buf), 0u);
    EXPECT_EQ(FlushStream(s.get()), 0);
}

TEST(StreamMemory, MalformedMemoryNamesDoNotOpen) {
    for (const char *name : {":::memory", ":::memory0:4", ":::memory12ab", ":::memory12ab:", ":::memoryzz:4",
                             ":::memory12ab:4x", ":::memory12ab:99999999999"}) {
        EXPECT_FALSE(Open(name, CX_STREAM_READ)) << name;
    }
    char tiny[8];
    unsigned char block[1];
    // An 8-byte buffer is too small for a memory name, so the call fails and leaves an empty
    // string.
    EXPECT_FALSE(MakeMemoryName(tiny, sizeof tiny, block, 1));
    EXPECT_EQ(tiny[0], 0);
}

// Virtual blocks by reference number; FindBlock returns nullptr for an unknown number, so the open
// of number 8 fails. A std::map keeps element addresses stable across later inserts.
std::map<int, cxVirtualBlock> g_blocks;
cxVirtualBlock *FindBlock(int ref) {
    auto it = g_blocks.find(ref);
    return it == g_blocks.end() ? nullptr : &it->second;
}

TEST(StreamMemory, VirtualStringFilesGrowInSteps) {
    g_blocks.clear();
    g_blocks[7] = cxVirtualBlock{nullptr, 1, 0, 0, 0, 0};
    char name[CX_STREAM_NAME_MAX];
    // Offset -1, length 0 and reference 7 make a name served by the resolver; the path argument is
    // not read for this test.
    ASSERT_TRUE(MakeChunkName("notes.txt", name, sizeof name, -1, 0, 7, "unused"));
    EXPECT_FALSE(Open(name, CX_STREAM_WRITE));  // no resolver yet
    SetVirtualBlockResolver(FindBlock);
    {
        StreamPtr s = Open(name, CX_STREAM_WRITE);
        ASSERT_TRUE(s);
        EXPECT_EQ(WriteStream(s.get(), "hello", 5), 5u);
        // After 5 bytes the capacity is 65536. After 65536 more, the length is 65541 and the
        // capacity 131072.
        EXPECT_EQ(g_blocks[7].capacity, 65536u);
        Bytes more(65536, 'x');
        EXPECT_EQ(WriteStreamData(s.get(), more.data(), more.size()), more.size());
        EXPECT_EQ(g_blocks[7].capacity, 131072u);
        EXPECT_EQ(g_blocks[7].length, 65541u);
    }
    {
        StreamPtr s = Open(name, CX_STREAM_READ);
        ASSERT_TRUE(s);
        EXPECT_EQ(GetStreamSize(s.get()), 65541u);
        char five[6] = {};
        EXPECT_EQ(ReadStreamData(s.get(), five, 5), 5u);
        EXPECT_STREQ(five, "hello");
    }
    char gone[CX_STREAM_NAME_MAX];
    ASSERT_TRUE(MakeChunkName("x", gone, sizeof gone, -1, 0, 8, "unused"));
    EXPECT_FALSE(Open(gone, CX_STREAM_READ));
    SetVirtualBlockResolver(nullptr);
    // The stream layer grew the block's data, and the test frees it before clearing the map.
    free(g_blocks[7].data);
    g_blocks.clear();
}

// A file adapter serving names that begin with "fake:" from memory.
struct FakeFile {
    // data is the file's content, the name after "fake:"; pos is the read position within it.
    std::string data;
    size_t pos = 0;
};
// When set, FakeOpen reports NOSEEK and STREAMING for the new handle.
bool g_noSeek;
// When set, FakeRead copies its bytes but answers this instead.
std::optional<int64_t> g_readAnswer;
// Mode and adapter list are ignored; "fake:abcdef" opens a file whose bytes are "abcdef".
void *FakeOpen(const char *name, int mode, const char *adapters, unsigned *flags) {
    if (strncmp(name, "fake:", 5) != 0) return nullptr;
    *flags = g_noSeek ? (CX_ADAPTER_NOSEEK | CX_ADAPTER_STREAMING) : 0;
    return new FakeFile{std::string(name + 5), 0};
}
int FakeClose(void *h) {
    delete static_cast<FakeFile *>(h);
    return 1;
}
// Copies min(n, bytes left) and advances pos even when g_readAnswer replaces the count it returns.
int64_t FakeRead(void *h, void *buf, int64_t n) {
    auto *f = static_cast<FakeFile *>(h);
    size_t k = std::min(static_cast<size_t>(n), f->data.size() - f->pos);
    memcpy(buf, f->data.data() + f->pos, k);
    f->pos += k;
    return g_readAnswer ? *g_readAnswer : static_cast<int64_t>(k);
}
// Only absolute seeks within the data succeed and return the old position; CX_SEEK_END fails, so
// the stream's size stays unknown.
int64_t FakeSeek(void *h, int64_t off, int mode) {
    auto *f = static_cast<FakeFile *>(h);
    if (mode != CX_SEEK_BEGINNING || off < 0 || static_cast<size_t>(off) > f->data.size()) return -1;
    int64_t prev = static_cast<int64_t>(f->pos);
    f->pos = static_cast<size_t>(off);
    return prev;
}
int FakeEof(void *h) {
    auto *f = static_cast<FakeFile *>(h);
    return f->pos >= f->data.size();
}
const cxStreamAdapterHooks kFakeHooks = {FakeOpen, FakeClose, FakeRead, nullptr, FakeSeek, nullptr, nullptr, FakeEof};

TEST(StreamAdapter, HooksServeNamesWhenAllowed) {
    SetStreamAdapterHooks(&kFakeHooks);
    g_noSeek = false;
    // Without CX_STREAM_ADAPTERS the hooks are not consulted, so the open fails.
    EXPECT_FALSE(OpenFileStream("fake:abc", CX_STREAM_READ, nullptr));  // adapters not allowed
    {
        StreamPtr s(OpenFileStream("fake:abcdef", CX_STREAM_READ | CX_STREAM_ADAPTERS, "fakeadapter"));
        ASSERT_TRUE(s);
        EXPECT_EQ(GetStreamSize(s.get()), CX_STREAM_SIZE_UNKNOWN);
        EXPECT_EQ(SeekFileStream(s.get(), 0, CX_SEEK_END), -1);
        EXPECT_EQ(ReadStreamByte(s.get()), 'a');
        EXPECT_FALSE(IsStreamEof(s.get()));
        // Returns 1, the position after reading 'a'.
        EXPECT_EQ(SeekFileStream(s.get(), 4, CX_SEEK_BEGINNING), 1);
        EXPECT_EQ(ReadStreamByte(s.get()), 'e');
        // A null buffer reads nothing, and the next byte is still 'f'.
        EXPECT_EQ(ReadStream(s.get(), nullptr, 1), 0u);
        EXPECT_EQ(ReadStreamByte(s.get()), 'f');
        EXPECT_TRUE(IsStreamEof(s.get()));
        EXPECT_EQ(WriteStreamData(s.get(), "x", 1), 0u);  // read mode
    }
    g_noSeek = true;
    {
        StreamPtr s(OpenFileStream("fake:xyz", CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr));
        ASSERT_TRUE(s);
        EXPECT_TRUE(IsStreamUnseekable(s.get()));
        // The adapter's flags are reported unchanged, and NOSEEK makes every seek fail.
        EXPECT_EQ(GetStreamAdapterFlags(s.get()), unsigned{CX_ADAPTER_NOSEEK | CX_ADAPTER_STREAMING});
        EXPECT_EQ(SeekFileStream(s.get(), 2, CX_SEEK_BEGINNING), -1);
        EXPECT_EQ(ReadStreamByte(s.get()), 'x');
    }
    SetStreamAdapterHooks(nullptr);
}

// A read answer outside 0..asked fails the read: nothing of it is taken
// (the adapter's bytes beyond its answer are not known to be written), and
// the stream is not at its end although the adapter says so, until a read
// ends well. The adapter, moved by the failed read, is sought back to where
// the stream stands.
TEST(StreamAdapter, AReadAnswerOutsideWhatWasAskedIsAFailure) {
    SetStreamAdapterHooks(&kFakeHooks);
    g_noSeek = false;
    // Each answer is either negative or larger than the 8 bytes asked.
    for (const int64_t answer : {int64_t{16385}, int64_t{INT64_MAX}, int64_t{-2}, int64_t{-1}}) {
        SCOPED_TRACE(answer);
        StreamPtr s(OpenFileStream("fake:abc", CX_STREAM_READ | CX_STREAM_ADAPTERS, nullptr));
        ASSERT_TRUE(s);
        char buffer[8] = {};
        g_readAnswer = answer;
        EXPECT_EQ(ReadStreamData(s.get(), buffer, sizeof buffer), 0u);
        EXPECT_EQ(ReadStream(s.get(), buffer, sizeof buffer), 0u);
        EXPECT_FALSE(IsStreamEof(s.get()));
        g_readAnswer.reset();
        memset(buffer, 0, sizeof buffer);
        // After the failed reads moved the adapter, a good read still returns all of "abc" from
        // the start, and only then is the stream at its end.
        EXPECT_EQ(ReadStream(s.get(), buffer, sizeof buffer), 3u);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_TRUE(IsStreamEof(s.get()));
    }
    SetStreamAdapterHooks(nullptr);
}

// A stream on a pipe cannot move: what it is given goes through in order,
// buffered or not and more than the pipe holds at once, its position is
// told but cannot be changed, and its close reports success. The same for
// a whole file written to a pipe: it is written where it is.
TEST(StreamPipe, WritesToAPipeArriveInOrder) {
    TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big(100000, 'b');
    for (int mode : {int{CX_STREAM_WRITE}, CX_STREAM_WRITE | CX_STREAM_REPLACE, int{CX_STREAM_READWRITE}}) {
        SCOPED_TRACE(mode);
        // The reader opens before the stream so the stream's write-mode open does not wait for a
        // reader.
        cxtest::PipeReader reader(fifo);
        ASSERT_TRUE(reader.opened());
        cxStream *s = OpenFileStream(fifo.c_str(), mode, nullptr);
        ASSERT_TRUE(s);
        EXPECT_EQ(WriteStream(s, "first\n", 6), 6u);
        EXPECT_EQ(WriteStreamData(s, "second\n", 7), 7u);
        EXPECT_EQ(WriteStream(s, big.data(), big.size()), big.size());
        EXPECT_EQ(WriteStream(s, "x", 1), 1u);
        // 6 + 7 + 100000 + 1 bytes gives position 100014.
        EXPECT_EQ(SeekFileStream(s, 0, CX_SEEK_CURRENT), int64_t(14 + big.size()));
        EXPECT_EQ(SeekFileStream(s, 0, CX_SEEK_BEGINNING), -1);
        EXPECT_EQ(SeekFileStream(s, 0, CX_SEEK_END), -1);
        EXPECT_EQ(GetStreamSize(s), CX_STREAM_SIZE_UNKNOWN);
        EXPECT_EQ(WriteStream(s, "last\n", 5), 5u);
        // 0 means no written data was lost.
        EXPECT_EQ(HasStreamLostData(s), 0);
        EXPECT_EQ(CloseFileStream(s), 1);
        // The stream's close makes it the last writer to go, so Finish returns every byte written.
        const std::string got = reader.Finish();
        EXPECT_TRUE(got == "first\nsecond\n" + big + "xlast\n") << got.size() << " bytes came through";
        struct stat st;
        // Even in CX_STREAM_REPLACE mode the path is still a FIFO, not a regular file put in its
        // place.
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

}  // namespace
