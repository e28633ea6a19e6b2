#pragma once

#include <QString>
#include <cstdint>

// Machine facts kept by module "uKAVU_System".

// The low 32 bits of the root filesystem's id (statvfs "/" f_fsid), or -1 when it cannot be read.
// Read when the module starts (readHDName); a call before that reads it once.
std::int32_t HDName();
// Asks the system again and keeps the answer (module start).
void readHDName();
// Replaces the kept value, so tests can play a developer machine or an unknown one.
void setHDNameForTesting(std::int32_t value);

// The developer serials of this build.
std::int32_t developerSerial();
std::int32_t developerSerial2();

// HDName equals the developer serial: the debug log is written.
bool isDeveloperMachine();
// HDName equals either serial: the downlink console is offered.
bool isStaffMachine();

// The full path of the running executable, symbolic links resolved.
QString runningExecutablePath();
