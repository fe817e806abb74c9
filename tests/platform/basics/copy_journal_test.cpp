// The journal of a copy over a file where it is: what it writes reads back
// the same, a target's name may hold any byte but NUL, and a journal cut
// short or changed in any one byte (a crash while it was written, a damaged
// disk) is no journal.
#include "platform/os_copy_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

cxCopyJournal Sample() {
    cxCopyJournal j;
    j.target = "/home/user/odd name\nwith a line/\xc3\xa9t\xc3\xa9 9 .png";
    j.data = "calyxtone-save.1234-5.data.png";
    j.size = 5000000000;  // past 32 bits
    j.oldSize = 300;
    j.device = 0xfd01;
    j.inode = 18446744073709551615ull;
    j.birthSeconds = -5;
    j.birthNanoseconds = 999999999;
    j.seconds = 1700000000;
    j.nanoseconds = 12;
    return j;
}

TEST(CopyJournal, ReadsBackWhatItWrote) {
    for (bool made : {false, true}) {
        cxCopyJournal j = Sample();
        if (made) {
            j.oldSize = -1;
            j.device = j.inode = 0;
        }
        const std::string text = FormatCopyJournal(j);
        cxCopyJournal back;
        ASSERT_TRUE(ParseCopyJournal(text.data(), text.size(), &back)) << text;
        EXPECT_EQ(back.target, j.target);
        EXPECT_EQ(back.data, j.data);
        EXPECT_EQ(back.size, j.size);
        EXPECT_EQ(back.oldSize, j.oldSize);
        EXPECT_EQ(back.device, j.device);
        EXPECT_EQ(back.inode, j.inode);
        EXPECT_EQ(back.birthSeconds, j.birthSeconds);
        EXPECT_EQ(back.birthNanoseconds, j.birthNanoseconds);
        EXPECT_EQ(back.seconds, j.seconds);
        EXPECT_EQ(back.nanoseconds, j.nanoseconds);
        EXPECT_EQ(FormatCopyJournal(back), text);
    }
}

TEST(CopyJournal, ACutOrChangedJournalIsNone) {
    const std::string text = FormatCopyJournal(Sample());
    cxCopyJournal back;
    for (size_t n = 0; n < text.size(); n++)
        EXPECT_FALSE(ParseCopyJournal(text.data(), n, &back)) << "cut to " << n;
    EXPECT_FALSE(ParseCopyJournal((text + "x").data(), text.size() + 1, &back));
    for (size_t i = 0; i < text.size(); i++) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x04);
        EXPECT_FALSE(ParseCopyJournal(changed.data(), changed.size(), &back)) << "byte " << i;
    }
}

// Fields a journal of this player never holds are refused even when its
// check matches them: a relative target, a data name that leaves the
// temporary folder, an inode without an old length or the other way round.
TEST(CopyJournal, FieldsNoCopyCouldHaveAreRefused) {
    auto refused = [](cxCopyJournal j) {
        const std::string text = FormatCopyJournal(j);
        cxCopyJournal back;
        return !ParseCopyJournal(text.data(), text.size(), &back);
    };
    cxCopyJournal j = Sample();
    j.target = "relative/name";
    EXPECT_TRUE(refused(j));
    j = Sample();
    j.target = std::string("/a\0b", 4);
    EXPECT_TRUE(refused(j));
    for (const char *data : {"", "..", "../escape", "a/b", "line\nbreak"}) {
        j = Sample();
        j.data = data;
        EXPECT_TRUE(refused(j)) << data;
    }
    j = Sample();
    j.inode = 0;
    EXPECT_TRUE(refused(j));
    j = Sample();
    j.oldSize = -1;
    EXPECT_TRUE(refused(j));
    j = Sample();
    j.size = -1;
    EXPECT_TRUE(refused(j));
}

}  // namespace
