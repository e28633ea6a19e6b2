#include "WorkerPriority.h"

#ifdef __linux__
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Far enough below the GUI thread that the scheduler hands it a core on waking (a weight of about a
// tenth), near enough that the workers never starve.
constexpr int kWorkerNiceness = 10;

} // namespace

#ifdef __linux__

// Linux keeps a niceness per thread: PRIO_PROCESS with a thread's id changes that thread alone.
void yieldToGuiThread() {
    const auto tid = id_t(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now < kWorkerNiceness)
        setpriority(PRIO_PROCESS, tid, kWorkerNiceness);
}

int currentThreadNiceness() {
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    return errno == 0 ? now : 0;
}

#else

void yieldToGuiThread() {}

int currentThreadNiceness() {
    return 0;
}

#endif
