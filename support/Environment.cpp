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
        readHDName();
    return hdName.load();
}

void readHDName() {
    hdName.store(querySerial());
    hdNameRead.store(true);
}

void setHDNameForTesting(std::int32_t value) {
    hdName.store(value);
    hdNameRead.store(true);
}

std::int32_t developerSerial() {
    return std::int32_t(std::uint32_t(BRIMFOLD_DEV_SERIAL));
}

std::int32_t developerSerial2() {
    return std::int32_t(std::uint32_t(BRIMFOLD_DEV_SERIAL2));
}

bool isDeveloperMachine() {
    return HDName() == developerSerial();
}

bool isStaffMachine() {
    const std::int32_t serial = HDName();
    return serial == developerSerial() || serial == developerSerial2();
}

QString runningExecutablePath() {
    // The link names the program's file also after it was replaced on disk (an update while running),
    // then with " (deleted)" appended; the settings and data still belong beside that name.
    QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    const QString canonical = QFileInfo(target).canonicalFilePath();
    return canonical.isEmpty() ? target : canonical;
}
