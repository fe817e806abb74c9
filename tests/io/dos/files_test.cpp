// File objects: item reads and writes, lines, strings, positions, modes,
// whole-file helpers and what happens to descriptors.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_files.h"
#include "tests/streams/pipe_reader.h"
#include "tests/streams/small_disk.h"
#include "tests/streams/whole_file_check.h"
#include "tests/io/dos/dos_fixture.h"

namespace cxtest {
namespace {

using Files = DosTest;

// Each case reads on from where the last one stopped, and Eof is checked to be 0 before every
// read. Traced: 12 34 with the most significant byte first is 0x1234 = 4660; FF FE as a short
// gives 65534 rather than -2; FF FF FF FE as an int comes back signed as -2; order 1 puts 34
// first, giving 0x3412 = 13330.
TEST_F(Files, IntegersInBothByteOrders) {
    Put("n.bin", std::string("\x12\x34\xFF\xFE\xFF\xFF\xFF\xFE\x12\x34", 10));
    ASSERT_EQ(Open(1, "n.bin", MODE_READ), 0);
    struct Case {
        const char *cmd;
        int order;
        double expected;
    } cases[] = {
        {"ReadShort", 0, 4660},   // 12 34
        {"ReadShort", 0, 65534},  // FF FE, unsigned
        {"ReadInt", 0, -2},       // FF FF FF FE
        {"ReadShort", 1, 13330},  // 12 34 least significant first
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Do("Eof", {1}), 0);
        EXPECT_EQ(Num(1), 0);
        ASSERT_EQ(Do(c.cmd, {1, c.order}), 0) << c.cmd;
        EXPECT_EQ(Num(1), c.expected) << c.cmd << " order " << c.order;
    }
    // The four reads use all ten bytes (2+2+4+2), so one more byte fails, and only then does Eof
    // report 1.
    EXPECT_EQ(Do("ReadByte", {1}), ERR_READ);  // past the end
    EXPECT_EQ(Do("Eof", {1}), 0);
    EXPECT_EQ(Num(1), 1);
}

// Traced bytes: WriteByte keeps only the low byte of 0x1FF, which is FF; the shorts give 12 34 and
// then 34 12; -2 gives FF FF FF FE; 0x11223344 in order 1 gives 44 33 22 11; 0.25 as a 4-byte
// float is 3E 80 00 00; -1.5 as an 8-byte double in order 1 ends in F8 BF. That makes 25 bytes in
// all.
TEST_F(Files, WritesReadBackInEveryFormAndOrder) {
    ASSERT_EQ(Open(1, "w.bin", MODE_WRITE), 0);
    ASSERT_EQ(Do("WriteByte", {1, 0x1FF}), 0);
    ASSERT_EQ(Do("WriteShort", {1, 0x1234}), 0);
    ASSERT_EQ(Do("WriteShort", {1, 0x1234, 1}), 0);
    ASSERT_EQ(Do("WriteInt", {1, -2}), 0);
    ASSERT_EQ(Do("WriteInt", {1, 0x11223344, 1}), 0);
    ASSERT_EQ(Do("WriteFloat", {1, 0.25, 4}), 0);
    ASSERT_EQ(Do("WriteFloat", {1, -1.5, 8, 1}), 0);
    // Size 5 is refused, and the expected file shows that it writes nothing.
    EXPECT_EQ(Do("WriteFloat", {1, 1, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Do("CloseFile", {1}), 0);
    EXPECT_EQ(Get("w.bin"), std::string("\xFF\x12\x34\x34\x12\xFF\xFF\xFF\xFE\x44\x33\x22\x11\x3E\x80\x00\x00"
                                        "\x00\x00\x00\x00\x00\x00\xF8\xBF",
                                        25));
    ASSERT_EQ(Open(1, "w.bin", MODE_READ), 0);
    // 1+2+2+4+4 = 13 bytes come before the 4-byte float.
    ASSERT_EQ(Do("Seek", {1, 13}), 0);
    ASSERT_EQ(Do("ReadFloat", {1, 4}), 0);
    EXPECT_EQ(Num(1), 0.25);
    ASSERT_EQ(Do("ReadFloat", {1, 8, 1}), 0);
    EXPECT_EQ(Num(1), -1.5);
    EXPECT_EQ(Do("ReadFloat", {1, 5}), ERR_WRONGUSAGE);
}

TEST_F(Files, CharactersInBothEncodings) {
    ASSERT_EQ(Open(1, "c.txt", MODE_WRITE), 0);
    // With encoding 1 the code point goes out as UTF-8 (0x20AC is E2 82 AC), with encoding 0 as
    // one raw byte; code point 0 and anything above 0x10FFFF are refused and write nothing.
    ASSERT_EQ(Do("WriteChr", {1, 0x20AC, 1}), 0);  // the euro sign, three bytes
    ASSERT_EQ(Do("WriteChr", {1, 0xE9, 0}), 0);    // one byte
    EXPECT_EQ(Do("WriteChr", {1, 0, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Do("WriteChr", {1, 0x110000, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Do("CloseFile", {1}), 0);
    EXPECT_EQ(Get("c.txt"), "\xE2\x82\xAC\xE9");
    ASSERT_EQ(Open(1, "c.txt", MODE_READ), 0);
    ASSERT_EQ(Do("ReadChr", {1, 1}), 0);
    EXPECT_EQ(Num(1), 0x20AC);
    // Read as UTF-8, E9 starts a three-byte sequence, but the file ends right after it, so the
    // read fails as short rather than as invalid.
    EXPECT_EQ(Do("ReadChr", {1, 1}), ERR_READ);  // E9 wants two more bytes
    ASSERT_EQ(Do("Seek", {1, 3}), 0);
    ASSERT_EQ(Do("ReadChr", {1, 0}), 0);
    EXPECT_EQ(Num(1), 0xE9);
    // Here the bytes after E9 are plain ASCII, not continuation bytes, so the error is invalid
    // UTF-8 instead of a short read.
    Put("bad.txt", "\xE9xx");
    ASSERT_EQ(Open(2, "bad.txt", MODE_READ), 0);
    EXPECT_EQ(Do("ReadChr", {2, 1}), ERR_INVALIDUTF8);
}

// Every item write on a read-only file gives ERR_READONLY, and every item read on a write-only
// file gives ERR_WRITEONLY.
TEST_F(Files, ModesAreEnforced) {
    Put("m.txt", "abc");
    ASSERT_EQ(Open(1, "m.txt", MODE_READ), 0);
    ASSERT_EQ(Open(2, "o.txt", MODE_WRITE), 0);
    for (const char *w : {"WriteByte", "WriteShort", "WriteInt", "WriteChr"})
        EXPECT_EQ(Do(w, {1, 65}), ERR_READONLY) << w;
    EXPECT_EQ(Do("WriteLine", {1, "x"}), ERR_READONLY);
    EXPECT_EQ(Do("WriteString", {1, "x"}), ERR_READONLY);
    for (const char *r : {"ReadByte", "ReadShort", "ReadInt", "ReadChr", "ReadLine", "ReadString", "ReadBytes"})
        EXPECT_EQ(Do(r, {2}), ERR_WRITEONLY) << r;
    // An unknown mode or an empty name is a usage error; a failed open reports a read or write
    // error according to its mode, and Detail then holds the path.
    EXPECT_EQ(Do("OpenFile", {3, Path("m.txt"), 1234}), ERR_WRONGUSAGE);
    EXPECT_EQ(Do("OpenFile", {3, "", MODE_READ}), ERR_WRONGUSAGE);
    EXPECT_EQ(Do("OpenFile", {3, Path("missing"), MODE_READ}), ERR_READFILE);
    EXPECT_EQ(Detail(), Path("missing"));
    EXPECT_EQ(Do("OpenFile", {3, Path("no/such/dir/x"), MODE_WRITE}), ERR_WRITEFILE);
    // An id that was never opened gives ERR_FINDFILE, and GetErrorNumber then gives 9, the id that
    // was asked for.
    EXPECT_EQ(Do("ReadByte", {9}), ERR_FINDFILE);
    EXPECT_EQ(GetErrorNumber(), 9);
    // Read and write on one file.
    ASSERT_EQ(Open(4, "m.txt", MODE_READWRITE), 0);
    // Read-write mode changes bytes in place: writing X at position 1 of "abc" reads back as
    // "aXc", so the open neither truncates nor appends.
    ASSERT_EQ(Do("Seek", {4, 1}), 0);
    ASSERT_EQ(Do("WriteByte", {4, 'X'}), 0);
    ASSERT_EQ(Do("Seek", {4, 0}), 0);
    ASSERT_EQ(Do("ReadString", {4}), 0);
    EXPECT_EQ(Str(1), "aXc");
}

// Reopening id 1 closes the file it held first; the descriptor count drops back to its start even
// though the second open fails, and the id is then free.
TEST_F(Files, NumberInUseClosesTheOldFileEvenWhenTheNewOpenFails) {
    Put("a.txt", "a");
    const int before = OsCountOpenDescriptors();
    ASSERT_EQ(Open(1, "a.txt", MODE_READ), 0);
    EXPECT_EQ(OsCountOpenDescriptors(), before + 1);
    EXPECT_EQ(Open(1, "missing", MODE_READ), ERR_READFILE);
    EXPECT_EQ(OsCountOpenDescriptors(), before);
    EXPECT_EQ(Do("ReadByte", {1}), ERR_FINDFILE);
}

// A nil id makes OpenFile return a light userdata handle, which later commands take in place of a
// number; after the first CloseFile the handle is unknown, and closing again gives ERR_FINDARRAY.
TEST_F(Files, AutomaticIds) {
    Put("a.txt", "hello");
    ASSERT_EQ(Do("OpenFile", {nullptr, Path("a.txt")}), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    void *id = lua_touserdata(L, 1);
    ASSERT_EQ(Call("ReadString", [&] { lua_pushlightuserdata(L, id); }), 0);
    EXPECT_EQ(Str(1), "hello");
    ASSERT_EQ(Call("CloseFile", [&] { lua_pushlightuserdata(L, id); }), 0);
    EXPECT_EQ(Call("CloseFile", [&] { lua_pushlightuserdata(L, id); }), ERR_FINDARRAY);
}

// After the last line, ReadLine keeps succeeding with an empty string, so the four reads give a, b
// and then two empty strings; the \r before \n is dropped.
TEST_F(Files, LinesDropCarriageReturnsAndEndWithEmptyString) {
    Put("l.txt", std::string("a\r\nb"));
    ASSERT_EQ(Open(1, "l.txt", MODE_READ), 0);
    for (const char *want : {"a", "b", "", ""}) {
        ASSERT_EQ(Do("ReadLine", {1}), 0);
        EXPECT_EQ(Str(1), want);
    }
    // A line longer than any read piece comes back whole.
    std::string longLine(70000, 'x');
    // This carriage return sits mid-line rather than before the newline and is still dropped,
    // which leaves 69999 of the 70000 characters.
    longLine[5] = '\r';
    Put("long.txt", longLine + "\nnext\n");
    ASSERT_EQ(Open(2, "long.txt", MODE_READ), 0);
    ASSERT_EQ(Do("ReadLine", {2}), 0);
    EXPECT_EQ(Str(1), std::string(69999, 'x'));
    ASSERT_EQ(Do("ReadLine", {2}), 0);
    EXPECT_EQ(Str(1), "next");
}

// UseCarriageReturn takes only a switch, no file id, and holds for later WriteLine calls: a ends
// with \n, b with \r\n, and the empty line written after switching off with \n again.
TEST_F(Files, WriteLineHonoursTheCarriageReturnSwitch) {
    ASSERT_EQ(Open(1, "w.txt", MODE_WRITE), 0);
    ASSERT_EQ(Do("WriteLine", {1, "a"}), 0);
    ASSERT_EQ(Do("UseCarriageReturn", {1}), 0);
    ASSERT_EQ(Do("WriteLine", {1, "b"}), 0);
    ASSERT_EQ(Do("UseCarriageReturn", {0}), 0);
    ASSERT_EQ(Do("WriteLine", {1, ""}), 0);
    ASSERT_EQ(Do("CloseFile", {1}), 0);
    EXPECT_EQ(Get("w.txt"), "a\nb\r\n\n");
}

TEST_F(Files, StringsAndByteRuns) {
    // The file starts with the three-byte UTF-8 byte order mark, and é is the two bytes C3 A9, so
    // the file is 3+1+2+3 = 9 bytes.
    Put("s.txt", "\xEF\xBB\xBFh\xC3\xA9llo");
    ASSERT_EQ(Open(1, "s.txt", MODE_READ), 0);
    // In encoding 1 the length counts characters, so h and é take three bytes; ReadBytes with no
    // length then takes the remaining llo, and at the end it returns an empty string.
    ASSERT_EQ(Do("ReadString", {1, 2, 1}), 0);  // characters, the mark skipped
    EXPECT_EQ(Str(1), "h\xC3\xA9");
    ASSERT_EQ(Do("ReadBytes", {1}), 0);  // the rest
    EXPECT_EQ(Str(1), "llo");
    ASSERT_EQ(Do("ReadBytes", {1}), 0);
    EXPECT_EQ(Str(1), "");
    ASSERT_EQ(Do("Seek", {1, 0}), 0);
    ASSERT_EQ(Do("ReadString", {1, 0, 1}), 0);  // whole rest: the mark dropped
    EXPECT_EQ(Str(1), "h\xC3\xA9llo");
    // Mode 2 counts from the end: 9 minus 3 leaves llo, so asking for 10 bytes fails as short, and
    // a length of -1 gives an empty string.
    ASSERT_EQ(Do("Seek", {1, -3, 2}), 0);
    EXPECT_EQ(Do("ReadBytes", {1, 10}), ERR_READ);
    ASSERT_EQ(Do("ReadBytes", {1, -1}), 0);
    EXPECT_EQ(Str(1), "");
    Put("bad.txt", "ok\xC3(");
    ASSERT_EQ(Open(3, "bad.txt", MODE_READ), 0);
    // C3 starts a two-byte character, but ( is not a continuation byte, so the third character is
    // invalid.
    EXPECT_EQ(Do("ReadString", {3, 3, 1}), ERR_INVALIDUTF8);

    ASSERT_EQ(Open(2, "o.txt", MODE_WRITE), 0);
    // A byte length longer than the string is ERR_STRTOOSHORT. With encoding 1 the length counts
    // characters (two here, three bytes), WriteBytes takes the first two bytes, and a lone E9 is
    // refused and writes nothing, as the final contents show.
    EXPECT_EQ(Do("WriteString", {2, "abc", 5}), ERR_STRTOOSHORT);
    ASSERT_EQ(Do("WriteString", {2, "h\xC3\xA9llo", 2, 1}), 0);  // two characters, three bytes
    ASSERT_EQ(Do("WriteBytes", {2, "abc", 2}), 0);
    EXPECT_EQ(Do("WriteString", {2, "\xE9", 0, 1}), ERR_INVALIDUTF8ARG);
    ASSERT_EQ(Do("CloseFile", {2}), 0);
    EXPECT_EQ(Get("o.txt"), "h\xC3\xA9" "ab");
}

// The cases run in order, each from where the last one left off: mode 1 counts from the start,
// with -1 meaning the end; mode 2 counts from the end (10-4 = 6); mode 0 counts from the current
// position (3+2 = 5).
TEST_F(Files, PositionsAndSeeks) {
    Put("p.bin", "0123456789");
    ASSERT_EQ(Open(1, "p.bin", MODE_READ), 0);
    struct Case {
        double pos;
        int mode;
        double expected;
    } cases[] = {{-1, 1, 10}, {0, 2, 10}, {3, 1, 3}, {2, 0, 5}, {-4, 2, 6}};
    for (const Case &c : cases) {
        ASSERT_EQ(Do("Seek", {1, c.pos, c.mode}), 0);
        ASSERT_EQ(Do("FilePos", {1}), 0);
        EXPECT_EQ(Num(1), c.expected) << c.pos << "/" << c.mode;
    }
    // Moving before the start, or using an unknown mode, gives ERR_SEEKFILE; SetIOMode takes 0 or
    // 1, and 2 is a usage error.
    EXPECT_EQ(Do("Seek", {1, -20, 1}), ERR_SEEKFILE);
    EXPECT_EQ(Do("Seek", {1, 0, 7}), ERR_SEEKFILE);
    ASSERT_EQ(Do("FileLength", {1}), 0);
    EXPECT_EQ(Num(1), 10);
    EXPECT_EQ(Do("SetIOMode", {2}), ERR_WRONGUSAGE);
}

TEST_F(Files, ShortWritesGive1005) {
    // /dev/full accepts the open but fails every write, which shows where each write error comes
    // out.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(Do("OpenFile", {1, "/dev/full", MODE_WRITE}), 0);
    ASSERT_EQ(Do("SetIOMode", {1}), 0);  // unbuffered: each write reaches the device
    EXPECT_EQ(Do("WriteInt", {1, 7}), ERR_WRITE);
    EXPECT_EQ(Do("WriteLine", {1, "x"}), ERR_WRITE);
    EXPECT_EQ(Do("WriteBytes", {1, "xyz"}), ERR_WRITE);
    ASSERT_EQ(Do("SetIOMode", {0}), 0);
    ASSERT_EQ(Do("WriteLine", {1, "buffered"}), 0);  // waits in the buffer
    EXPECT_EQ(Do("CloseFile", {1}), ERR_WRITE);       // and is not lost silently
    // StringToFile to the device fails with the same code.
    EXPECT_EQ(Do("StringToFile", {"data", "/dev/full"}), ERR_WRITE);
}

// A length far beyond the end of the data costs no more memory than the
// data: ReadBytes(1, 2e9) of a 10-byte file reads its 10 bytes and says
// 1009, without taking 2 GB first.
TEST_F(Files, HugeReadLengthsTakeOnlyTheMemoryTheDataNeeds) {
    Put("ten", "0123456789");
    ASSERT_EQ(Open(1, "ten", MODE_READ), 0);
    // On Linux ru_maxrss is the peak resident size in kilobytes, so the bound allows 64 MB of
    // growth against the 2 GB the length asks for.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Do("ReadBytes", {1, 2e9}), ERR_READ);
    EXPECT_EQ(Do("ReadString", {1, 1.5e9, 0}), ERR_READ);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KB
    // After both failed reads the position is at the end of the file, and a seek then allows a
    // normal read of the last eight bytes.
    ASSERT_EQ(Do("FilePos", {1}), 0);
    EXPECT_EQ(Num(1), 10);  // the read went as far as the data
    ASSERT_EQ(Do("Seek", {1, 2}), 0);
    ASSERT_EQ(Do("ReadBytes", {1, 8}), 0);
    EXPECT_EQ(Str(1), "23456789");
}

// A flush that fails, whichever command makes it, is reported there, and
// the close of a file that lost data says so too.
TEST_F(Files, FailedFlushesAreReportedWhereTheyHappen) {
    // The 10000 bytes fit in the write buffer but not on the small disk, so the error shows up at
    // the first command that has to flush.
    SmallDisk disk(8192);
    ASSERT_TRUE(disk.usable());
    const std::string data(10000, 'd');
    for (const char *trigger : {"FileLength", "FilePos", "Eof", "Seek", "ReadByte", "FlushFile"}) {
        const std::string name = disk.Path(std::string("flush-") + trigger);
        ASSERT_EQ(Do("OpenFile", {1, name, MODE_READWRITE}), 0) << trigger;
        ASSERT_EQ(Do("WriteBytes", {1, data}), 0) << trigger;  // waits in the 16 KB buffer
        // Seek needs a target position, so it is the only trigger given an argument besides the
        // id.
        const int err = std::string(trigger) == "Seek" ? Do(trigger, {1, 0}) : Do(trigger, {1});
        EXPECT_EQ(err, ERR_WRITE) << trigger;
        // Later commands that succeed do not make the loss go away.
        EXPECT_EQ(Do("CloseFile", {1}), ERR_WRITE) << trigger;
        // The file is removed so that the next trigger starts with the disk's space free again.
        Shell("rm -f '" + name + "'");
    }
}

// SetIOMode takes no file id; the mode set before each open is the one that file is written in.
TEST_F(Files, BufferedAndUnbufferedWriteTheSameBytes) {
    for (int mode : {0, 1}) {
        ASSERT_EQ(Do("SetIOMode", {mode}), 0);
        std::string name = "io" + std::to_string(mode);
        ASSERT_EQ(Open(1, name, MODE_READWRITE), 0);
        for (int i = 0; i < 3000; i++) {
            ASSERT_EQ(Do("WriteInt", {1, i * 7919}), 0);
            ASSERT_EQ(Do("WriteLine", {1, "line " + std::to_string(i)}), 0);
            // Every 500th iteration reads the first int and seeks back to the end, so the writes
            // that follow a read have to land where the last write ended.
            if (i % 500 == 0) {  // reads between writes keep one position
                ASSERT_EQ(Do("Seek", {1, 0}), 0);
                ASSERT_EQ(Do("ReadInt", {1}), 0);
                ASSERT_EQ(Do("Seek", {1, 0, 2}), 0);
            }
        }
        ASSERT_EQ(Do("CloseFile", {1}), 0);
    }
    // Comparing with == keeps a failure from printing both large files.
    EXPECT_EQ(Get("io0").size(), Get("io1").size());
    EXPECT_TRUE(Get("io0") == Get("io1"));
    ASSERT_EQ(Do("SetIOMode", {1}), 0);
    ASSERT_EQ(Open(1, "io1", MODE_READ), 0);
    ASSERT_EQ(Do("ReadInt", {1}), 0);
    ASSERT_EQ(Do("ReadLine", {1}), 0);
    EXPECT_EQ(Str(1), "line 0");
    ASSERT_EQ(Do("ReadInt", {1}), 0);
    EXPECT_EQ(Num(1), 7919);
}

TEST_F(Files, WholeFiles) {
    // Byte i is i*31 cut to a char; 31 is odd, so every byte value appears, zero included.
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31);
    ASSERT_EQ(Do("StringToFile", {data, Path("whole.bin")}), 0);
    EXPECT_EQ(Get("whole.bin"), data);
    ASSERT_EQ(Do("FileToString", {Path("whole.bin")}), 0);
    EXPECT_EQ(Str(1), data);
    // FileToString also gives the length as a second result.
    EXPECT_EQ(Num(2), 40000);
    // An empty string makes an empty file, not an error.
    ASSERT_EQ(Do("StringToFile", {"", Path("empty")}), 0);
    EXPECT_EQ(Get("empty"), "");
    EXPECT_EQ(Do("FileToString", {Path("missing")}), ERR_READFILE);
    EXPECT_EQ(Do("StringToFile", {"x", Path("no/dir/x")}), ERR_WRITEFILE);
    EXPECT_EQ(Detail(), Path("no/dir/x"));
}

// StringToFile writes beside the old file and replaces it only when all of
// the new data is on the disk; a full disk keeps the old file as it was.
TEST_F(Files, StringToFileReplacesTheOldFileOnlyWhenComplete) {
    // 20000 bytes cannot fit, so the write fails; the old text stays, and no leftover file sits
    // beside it.
    SmallDisk disk(8192);
    ASSERT_TRUE(disk.usable());
    const std::string target = disk.Path("keep.txt");
    std::ofstream(target) << "the old contents";
    chmod(target.c_str(), 0640);
    EXPECT_EQ(Do("StringToFile", {std::string(20000, 'n'), target}), ERR_WRITE);
    EXPECT_EQ(Shell("cat '" + target + "'"), "the old contents");
    EXPECT_EQ(Shell("ls -A '" + disk.dir() + "'"), "keep.txt");  // nothing left beside it
    ASSERT_EQ(Do("StringToFile", {"new", target}), 0);
    EXPECT_EQ(Shell("cat '" + target + "'"), "new");
    // The replaced file keeps mode 640 instead of taking the mode of a newly made file.
    EXPECT_EQ(Shell("stat -c %a '" + target + "'"), "640");  // its permissions stay
    // Through a link, the file it leads to is written, as before.
    ASSERT_EQ(symlink(target.c_str(), disk.Path("link").c_str()), 0);
    // The symlink stays a link, and the file it points to gets the new text; a folder as the
    // target is a write-file error.
    ASSERT_EQ(Do("StringToFile", {"via link", disk.Path("link")}), 0);
    EXPECT_EQ(Shell("cat '" + target + "'"), "via link");
    EXPECT_EQ(Shell("stat -c %F '" + disk.Path("link") + "'"), "symbolic link");
    EXPECT_EQ(Do("StringToFile", {"x", disk.dir()}), ERR_WRITEFILE);  // a folder
}

// The commands that write a whole file replace it whole or keep it, also
// where no new file can be made beside it and it is written where it is.
TEST_F(Files, WholeFileCommandsReplaceWholeOrKeepTheOldFileOnEveryRoad) {
    // 30 KB that do not pack: more than the full disks of the checks leave.
    std::string noise(30000, '\0');
    // A 32-bit linear congruential sequence from seed 7; each byte comes from the bits above 16,
    // which keeps the data from packing smaller.
    uint32_t x = 7;
    for (char &c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    Put("noise", noise);
    // The packed noise is made first so that DecompressFile has an input for its check.
    ASSERT_EQ(Do("CompressFile", {Path("noise"), Path("noise.cxpk")}), 0);
    // Each entry gives a command name, a target file name, the error expected when writing fails,
    // and how to run the command on a path.
    CheckWholeFileWriters({
        {"StringToFile", "s.txt", ERR_WRITE, [&](const std::string &path) { return Do("StringToFile", {noise, path}); }},
        {"CompressFile", "c.cxpk", ERR_WRITE,
         [&](const std::string &path) { return Do("CompressFile", {Path("noise"), path}); }},
        {"DecompressFile", "d.bin", ERR_WRITE,
         [&](const std::string &path) { return Do("DecompressFile", {Path("noise.cxpk"), path}); }},
    });
    // A copy takes the source's permissions: only what a failed one leaves
    // is checked where the file is written in place.
    const WholeFileWriter copy{"CopyFile", "noise", ERR_WRITE, [&](const std::string &path) {
                                   // CopyFile takes a destination folder, so only the folder part
                                   // of the path is passed, and the copy keeps the name noise,
                                   // which matches the entry's file name.
                                   return Do("CopyFile", {Path("noise"), path.substr(0, path.rfind('/'))});
                               }};
    // Each of the two roads is checked with each of the two faults, four runs in all.
    for (Road road : {Road::ReadOnlyFolder, Road::NoInodes})
        for (SaveFault fault : {SaveFault::FullDisk, SaveFault::FailedWrite}) ExpectOldFileKeptInPlace(copy, road, fault);
}

// for line in FileLines(path) do n = n + 1; t[n] = line end
const char *kLinesLoop = R"(
        NEWTABLE 0 0 0
        LOADK 1 #0
        GETGLOBAL 2 "filelines"
        GETGLOBAL 3 "path"
        CALL 2 2 2
        JMP check
body:   ADD 1 1 #1
        SETTABLE 0 1 4
        GETGLOBAL 5 "stopat"
        EQ 0 1 5
        JMP check
        JMP done
check:  TFORLOOP 2 1
        JMP body
done:   RETURN 0 2
)";

// Lines longer than 1024 characters come out in 1024-character pieces, so 3000 y's give 1024, 1024
// and 952; the \r is dropped, then come the empty line and last.
TEST_F(Files, FileLinesInPiecesAndClosedByTheCollector) {
    Put("big.txt", std::string(3000, 'y') + "\r\n\nlast");
    const int before = OsCountOpenDescriptors();
    SetGlobal("path", Path("big.txt"));
    // -1 never equals the count, so this run goes through every line.
    SetGlobal("stopat", -1);
    ASSERT_EQ(RunAsm(kLinesLoop), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TTABLE);
    const std::string want[] = {std::string(1024, 'y'), std::string(1024, 'y'), std::string(952, 'y'), "", "last"};
    for (int i = 0; i < 5; i++) {
        lua_rawgeti(L, 1, i + 1);
        EXPECT_EQ(Str(-1), want[i]) << i;
        lua_pop(L, 1);
    }
    lua_rawgeti(L, 1, 6);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(OsCountOpenDescriptors(), before);  // closed at the end

    // A loop left early leaves the file to the collector.
    SetGlobal("stopat", 1);
    // With stopat 1 the EQ test jumps to done after the first line, which leaves the iterator and
    // its open file reachable until the stack is cleared and a collection runs.
    ASSERT_EQ(RunAsm(kLinesLoop), 0);
    EXPECT_EQ(OsCountOpenDescriptors(), before + 1);
    lua_settop(L, 0);
    FullCollect();
    EXPECT_EQ(OsCountOpenDescriptors(), before);
    // A missing file fails when FileLines is called, not on the first turn of the loop.
    EXPECT_EQ(Do("FileLines", {Path("missing")}), ERR_READFILE);
}

// Traced: where the patch has bytes, 01 ^ FF = FE and 02 ^ 0F = 0D; past its end, 03 and 04 come
// out inverted as FC and FB.
TEST_F(Files, ApplyPatchXorsThenInverts) {
    Put("src", std::string("\x01\x02\x03\x04", 4));
    Put("patch", std::string("\xFF\x0F", 2));
    ASSERT_EQ(Open(1, "src", MODE_READ), 0);
    ASSERT_EQ(Open(2, "patch", MODE_READ), 0);
    ASSERT_EQ(Open(3, "out", MODE_WRITE), 0);
    ASSERT_EQ(Do("ApplyPatch", {1, 2, 3}), 0);
    ASSERT_EQ(Do("CloseFile", {3}), 0);
    EXPECT_EQ(Get("out"), std::string("\xFE\x0D\xFC\xFB", 4));
    // The output id 2 was opened for reading, so ApplyPatch refuses it.
    EXPECT_EQ(Do("ApplyPatch", {1, 2, 2}), ERR_READONLY);
}

// Percent values the callback was given, in call order.
std::vector<int> g_progress;
// Percent at which the callback aborts; -1 never matches.
int g_failAt = -1;
// Progress callback: reads the progress field of the table passed as its first argument, and
// returns ERR_USERABORT when that equals g_failAt, otherwise 0.
int RecordProgress(lua_State *L) {
    lua_pushstring(L, "progress");
    lua_gettable(L, 1);
    g_progress.push_back(static_cast<int>(lua_tonumber(L, -1)));
    return g_progress.back() == g_failAt ? ERR_USERABORT : 0;
}

TEST_F(Files, ApplyPatchReportsProgressAndStopsOnACallbackError) {
    Put("src", std::string(200, 'a'));
    Put("patch", "");
    ASSERT_EQ(Open(1, "src", MODE_READ), 0);
    ASSERT_EQ(Open(2, "patch", MODE_READ), 0);
    ASSERT_EQ(Open(3, "out", MODE_WRITE), 0);
    g_progress.clear();
    g_failAt = -1;
    // Source, patch and output ids 1 to 3, then the callback as a fourth argument.
    auto args = [&] {
        for (int i = 1; i <= 3; i++) lua_pushnumber(L, i);
        lua_pushcfunction(L, RecordProgress);
    };
    ASSERT_EQ(Call("ApplyPatch", args), 0);
    ASSERT_EQ(g_progress.size(), 100u);  // 200 bytes: a new whole percent every second byte
    EXPECT_EQ(g_progress.front(), 1);
    EXPECT_EQ(g_progress.back(), 100);
    ASSERT_EQ(Do("CloseFile", {3}), 0);
    // An empty patch leaves every byte of the source inverted.
    EXPECT_EQ(Get("out"), std::string(200, static_cast<char>(~'a')));

    // The source is rewound and a fresh output opened, since the first run read src to its end.
    ASSERT_EQ(Do("Seek", {1, 0}), 0);
    ASSERT_EQ(Open(3, "out2", MODE_WRITE), 0);
    g_progress.clear();
    g_failAt = 10;
    // The callback's error ends ApplyPatch with that same code, and no later percent is reported.
    EXPECT_EQ(Call("ApplyPatch", args), ERR_USERABORT);
    EXPECT_EQ(g_progress.back(), 10);
}

// Each command is made to fail, then the stack is cleared and a collection run, so any descriptor
// still open afterwards is one the failure kept, not one waiting for the collector.
TEST_F(Files, FailuresLeakNoDescriptors) {
    Put("bad.cxpk", "CXPK\0\0\0\0garbage");
    Put("a.txt", "a");
    const int before = OsCountOpenDescriptors();
    struct Case {
        const char *cmd;
        std::vector<std::string> args;
    } cases[] = {
        {"FileToString", {Path("missing")}},
        {"StringToFile", {"x", Path("no/dir/x")}},
        {"FileLines", {Path("missing")}},
        {"MD5", {Path("missing")}},
        {"CRC32", {dir}},
        {"CompressFile", {Path("a.txt"), Path("no/dir/x")}},
        {"CompressFile", {Path("missing"), Path("x")}},
        {"DecompressFile", {Path("bad.cxpk"), Path("out")}},
        {"DecompressFile", {Path("a.txt"), Path("out")}},
        {"OpenDirectory", {"1", Path("a.txt")}},
        {"DirectoryItems", {Path("missing")}},
        {"GetFileAttributes", {Path("missing")}},
        {"ReadDirectory", {Path("a.txt")}},
    };
    for (const Case &c : cases) {
        int r = Call(c.cmd, [&] {
            for (const std::string &a : c.args) lua_pushstring(L, a.c_str());
            // ReadDirectory is given two empty tables after its path.
            if (std::string(c.cmd) == "ReadDirectory") {
                lua_newtable(L);
                lua_newtable(L);
            }
        });
        // The test only requires each command to return a code of at least 1000.
        EXPECT_GE(r, 1000) << c.cmd;
        lua_settop(L, 0);
        FullCollect();
        EXPECT_EQ(OsCountOpenDescriptors(), before) << c.cmd;
    }
}

// A named pipe opened by a script: lines and strings arrive in order in
// both I/O modes, also more than the pipe holds at once; the position is
// told but cannot be moved; CloseFile reports success. StringToFile writes
// a pipe where it is too.
TEST_F(Files, WritesToANamedPipeArriveInOrder) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string big(70000, 'b');
    for (int io : {0, 1}) {
        SCOPED_TRACE(io ? "unbuffered" : "buffered");
        ASSERT_EQ(Do("SetIOMode", {io}), 0);
        // The reader is set up before the script opens the FIFO for writing, because on POSIX that
        // open blocks until some reader has it open.
        PipeReader reader(Path("fifo"));
        ASSERT_EQ(Open(1, "fifo", MODE_WRITE), 0);
        // Not one ASSERT until the pipe is closed: the reader waits for that.
        EXPECT_EQ(Do("WriteLine", {1, "first"}), 0);
        EXPECT_EQ(Do("WriteString", {1, big}), 0);
        EXPECT_EQ(Do("WriteByte", {1, '!'}), 0);
        EXPECT_EQ(Do("FilePos", {1}), 0);
        // FilePos counts the bytes written: 6 for first and its newline, 70000 for big, then 1 for
        // '!'.
        EXPECT_EQ(Num(1), 6.0 + big.size() + 1);
        // A pipe cannot be repositioned, so Seek fails even though the position above could still
        // be told.
        EXPECT_EQ(Do("Seek", {1, 0}), ERR_SEEKFILE);
        EXPECT_EQ(Do("WriteLine", {1, "last"}), 0);
        EXPECT_EQ(Do("CloseFile", {1}), 0);
        const std::string got = reader.Finish();
        EXPECT_TRUE(got == "first\n" + big + "!last\n") << got.size() << " bytes came through";
    }
    PipeReader reader(Path("fifo"));
    // StringToFile writes straight into the FIFO; the ls check shows that nothing else was created
    // in the folder.
    EXPECT_EQ(Do("StringToFile", {big, Path("fifo")}), 0);
    EXPECT_TRUE(reader.Finish() == big) << reader.Finish().size() << " bytes came through";
    EXPECT_EQ(Shell("ls -A '" + dir + "'"), "fifo");
}

// A named pipe read by a script: a line is answered as soon as it arrived
// (its writer waits for that before it sends more), nothing past a line is
// lost in either I/O mode, and the end comes when the writer closes.
TEST_F(Files, ReadsFromANamedPipeTakeWhatHasArrived) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string big(70000, 'b');
    for (int io : {0, 1}) {
        SCOPED_TRACE(io ? "unbuffered" : "buffered");
        ASSERT_EQ(Do("SetIOMode", {io}), 0);
        std::mutex m;
        std::condition_variable cv;
        bool firstTaken = false, waitedInVain = false;
        // The writer sends the first line and then waits up to 60 s to be told it was read; if
        // ReadLine instead waited for more data, the wait times out and waitedInVain is set.
        std::thread writer([&] {
            // Opening a FIFO for writing blocks until the script opens it for reading, and the
            // reverse is also true.
            const int fd = open(Path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            auto put = [fd](const std::string &text) {
                for (size_t done = 0; done < text.size();) {
                    const ssize_t n = write(fd, text.data() + done, text.size() - done);
                    // A failed write ends put early, and the main thread's checks then show the
                    // shortfall.
                    if (n <= 0) return;
                    done += size_t(n);
                }
            };
            put("one\n");
            {
                std::unique_lock<std::mutex> lock(m);
                waitedInVain = !cv.wait_for(lock, std::chrono::seconds(60), [&] { return firstTaken; });
            }
            put("two\n" + big + "\nend");
            close(fd);
        });
        ASSERT_EQ(Open(1, "fifo", MODE_READ), 0);
        EXPECT_EQ(Do("ReadLine", {1}), 0);
        EXPECT_EQ(Str(1), "one");
        {
            std::lock_guard<std::mutex> lock(m);
            firstTaken = true;
        }
        cv.notify_one();
        EXPECT_EQ(Do("ReadLine", {1}), 0);
        EXPECT_EQ(Str(1), "two");
        // Asking for one more byte than big holds also takes the newline that follows it.
        EXPECT_EQ(Do("ReadString", {1, int(big.size() + 1)}), 0);
        EXPECT_TRUE(Str(1) == big + "\n") << Str(1).size() << " bytes read";
        EXPECT_EQ(Do("ReadLine", {1}), 0);
        EXPECT_EQ(Str(1), "end");
        // The last line has no newline, and Eof reports 1 only once the writer has closed.
        EXPECT_EQ(Do("Eof", {1}), 0);
        EXPECT_EQ(Num(1), 1);
        EXPECT_EQ(Do("CloseFile", {1}), 0);
        // The thread is joined before waitedInVain, which it sets, is checked.
        writer.join();
        EXPECT_FALSE(waitedInVain) << "the first line was not answered until more came";
    }
}

// FreeDosObjects closes all five descriptors at once and forgets their ids, so id 1 is unknown
// afterwards.
TEST_F(Files, CleanupClosesEverything) {
    Put("a", "a");
    const int before = OsCountOpenDescriptors();
    for (int i = 1; i <= 5; i++) ASSERT_EQ(Open(i, "a", MODE_READ), 0);
    EXPECT_EQ(OsCountOpenDescriptors(), before + 5);
    FreeDosObjects(L);
    EXPECT_EQ(OsCountOpenDescriptors(), before);
    EXPECT_EQ(Do("ReadByte", {1}), ERR_FINDFILE);
}

}  // namespace
}  // namespace cxtest
