#include "Environment.h"

#include <QFileInfo>
#include <atomic>
#include <sys/statvfs.h>

namespace {
std::atomic<bool> hdNameRead{false};
std::atomic<std::int32_t> hdName{-1};

std::int32_t querySerial() {
    struct statvfs info {};
    if (statvfs("/", &info) != 0)
        return -1;
    return std::int32_t(std::uint32_t(info.f_fsid & 0xFFFFFFFFu));
}
} // namespace

std::int32_t HDName() {
    if (!hdNameRead.load())
        ReadHDName();
    return hdName.load();
}

void ReadHDName() {
    hdName.store(querySerial());
    hdNameRead.store(true);
}

void SetHDNameForTesting(std::int32_t value) {
    hdName.store(value);
    hdNameRead.store(true);
}

std::int32_t DeveloperSerial() {
    return std::int32_t(std::uint32_t(BRIMFOLD_DEV_SERIAL));
}

std::int32_t DeveloperSerial2() {
    return std::int32_t(std::uint32_t(BRIMFOLD_DEV_SERIAL2));
}

bool IsDeveloperMachine() {
    return HDName() == DeveloperSerial();
}

bool IsStaffMachine() {
    const std::int32_t serial = HDName();
    return serial == DeveloperSerial() || serial == DeveloperSerial2();
}

QString RunningExecutablePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
