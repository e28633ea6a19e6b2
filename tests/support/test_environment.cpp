/*
 * Tests the machine identification built on HDName. readHDName reads it from the root filesystem
 * id, and setHDNameForTesting sets it directly. isDeveloperMachine and isStaffMachine follow from
 * its value.
 */
#include "Environment.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

TEST(Environment, MachineKindFollowsTheSerials) {
    const struct {
        const char* name;
        std::int32_t serial;
        bool developer;
        bool staff;
    } cases[] = {
        {"developer serial", developerSerial(), true, true},
        {"second developer serial", developerSerial2(), false, true},
        {"unreadable volume", -1, false, false},
        {"any other machine", developerSerial() ^ 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setHDNameForTesting(c.serial);
        EXPECT_EQ(HDName(), c.serial);
        EXPECT_EQ(isDeveloperMachine(), c.developer);
        EXPECT_EQ(isStaffMachine(), c.staff);
    }
    // Reads the real serial again, so that later tests do not see the last test value.
    readHDName();
}

TEST(Environment, HDNameIsTheLowHalfOfTheRootFilesystemId) {
    struct statvfs info {};
    ASSERT_EQ(statvfs("/", &info), 0);
    readHDName();
    // Only the low 32 bits of f_fsid are compared, because HDName holds 32 bits.
    EXPECT_EQ(std::uint32_t(HDName()), std::uint32_t(info.f_fsid & 0xFFFFFFFFu));
}

TEST(Environment, RunningExecutableIsThisTest) {
    EXPECT_TRUE(runningExecutablePath().endsWith(QStringLiteral("/test_environment")));
}
