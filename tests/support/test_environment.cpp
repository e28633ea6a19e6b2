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
        {"developer serial", DeveloperSerial(), true, true},
        {"second developer serial", DeveloperSerial2(), false, true},
        {"unreadable volume", -1, false, false},
        {"any other machine", DeveloperSerial() ^ 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHDNameForTesting(c.serial);
        EXPECT_EQ(HDName(), c.serial);
        EXPECT_EQ(IsDeveloperMachine(), c.developer);
        EXPECT_EQ(IsStaffMachine(), c.staff);
    }
    ReadHDName();
}

TEST(Environment, HDNameIsTheLowHalfOfTheRootFilesystemId) {
    struct statvfs info {};
    ASSERT_EQ(statvfs("/", &info), 0);
    ReadHDName();
    EXPECT_EQ(std::uint32_t(HDName()), std::uint32_t(info.f_fsid & 0xFFFFFFFFu));
}

TEST(Environment, RunningExecutableIsThisTest) {
    EXPECT_TRUE(RunningExecutablePath().endsWith(QStringLiteral("/test_environment")));
}
