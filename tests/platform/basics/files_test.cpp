#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/os_files.h"

namespace {

class OsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cx_os_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { (void)!system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// A sparse file past 4 GiB: on a 32-bit platform, stat and readdir without
// 64-bit offsets fail on it (EOVERFLOW), and the folder scan skips it.
TEST_F(OsFiles, FilesPast4GiBAreExaminedAndListed) {
    const std::string path = dir + "/big.bin";
    const int64_t size = (int64_t{5} << 30) + 123;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);

    cxOsFileInfo info{};
    ASSERT_EQ(OsExaminePath(path.c_str(), &info), 1);
    EXPECT_EQ(info.size, size);
    EXPECT_EQ(info.isDirectory, 0u);

    cxOsDirScan *scan = OsBeginDirScan(dir.c_str());
    ASSERT_NE(scan, nullptr);
    const char *name = nullptr;
    uint32_t isDirectory = 1;
    cxOsFileInfo entry{};
    ASSERT_EQ(OsNextDirEntry(scan, &name, &isDirectory, &entry), 1);
    EXPECT_STREQ(name, "big.bin");
    EXPECT_EQ(isDirectory, 0u);
    EXPECT_EQ(entry.size, size);
    EXPECT_EQ(OsNextDirEntry(scan, &name, &isDirectory, &entry), 0);
    OsEndDirScan(scan);
}

// Dates past January 2038, where a 32-bit time_t ends: set, examined and
// converted both ways like any other (never refused, never wrapped into 1901).
TEST_F(OsFiles, DatesPast2038AreSetAndConverted) {
    const std::string path = dir + "/f";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);

    const cxOsFileTimes ok{{1000000000, 1200000000}};
    ASSERT_EQ(OsSetFileDate(path.c_str(), &ok), 1);
    cxOsDate date{};
    OsTimeToDate(&ok, &date, 1);
    EXPECT_EQ(date.year, 2008);

    const int64_t later = 2147688000;  // 21 January 2038, noon UTC: past 2^31
    const cxOsFileTimes far{{later, later}};
    EXPECT_EQ(OsSetFileDate(path.c_str(), &far), 1);
    cxOsFileInfo info{};
    ASSERT_EQ(OsExaminePath(path.c_str(), &info), 1);
    EXPECT_EQ(info.modifyTime, later);
    OsTimeToDate(&far, &date, 1);
    EXPECT_EQ(date.year, 2038);
    EXPECT_EQ(date.month, 0);
    EXPECT_EQ(date.mday, 21);

    // Local dates to times and back, on both sides of 2038 and far past it.
    const cxOsDate dates[] = {{1, 2, 3, 19, 0, 2038}, {59, 14, 3, 19, 0, 2038}, {30, 45, 12, 29, 1, 2040},
                              {0, 0, 0, 1, 0, 2106}, {0, 0, 0, 1, 0, 2200}};
    for (const cxOsDate &d : dates) {
        cxOsFileTimes t{};
        ASSERT_EQ(OsDateToTime(&d, &t, 0), 1) << d.year;
        EXPECT_GT(t.times[0], int64_t{2147483647} - 86400) << d.year;
        cxOsDate back{};
        OsTimeToDate(&t, &back, 0);
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.month, d.month);
        EXPECT_EQ(back.mday, d.mday);
        EXPECT_EQ(back.hour, d.hour);
        EXPECT_EQ(back.min, d.min);
        EXPECT_EQ(back.sec, d.sec);
    }
}

}  // namespace
