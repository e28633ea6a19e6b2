#include "TempFiles.h"

#include <QFile>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A signal handler may only look at memory it can read without locks, so the names of the temporary
// files being written live in a fixed table: a slot is claimed (1), filled, then published (2); the
// handler removes the files of published slots. More writes at once than slots only go unlisted.
// The table and the handlers it chains to are process-wide by necessity: a handler reaches nothing else.

constexpr int kTempSlotCount = 16;
struct TempSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds the name of a file being written
    char path[PATH_MAX] = {};
};
TempSlot tempSlots[kTempSlotCount];
struct sigaction previousTerm {};
struct sigaction previousInt {};
std::atomic<bool> signalCleanupInstalled{false};

void removeTempFilesOnSignal(int sig, siginfo_t* info, void* context) {
    for (TempSlot& slot : tempSlots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
    const struct sigaction& previous = sig == SIGINT ? previousInt : previousTerm;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // End the way the signal would have ended the program: it is delivered again once this returns.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

static_assert(sizeof(sigset_t) <= 128, "HeldTermSignals keeps a sigset_t");

HeldTermSignals::HeldTermSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_));
}

HeldTermSignals::~HeldTermSignals() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void SignalListedFile::list(const QByteArray& name) {
    unlist();
    if (name.size() >= PATH_MAX)
        return;
    for (TempSlot& candidate : tempSlots) {
        int expected = 0;
        if (candidate.state.compare_exchange_strong(expected, 1)) {
            std::memcpy(candidate.path, name.constData(), size_t(name.size()) + 1);
            candidate.state.store(2);
            slot_ = &candidate;
            return;
        }
    }
}

void SignalListedFile::unlist() {
    if (slot_)
        static_cast<TempSlot*>(slot_)->state.store(0);
    slot_ = nullptr;
}

void removeTempFilesOnSignals() {
    if (signalCleanupInstalled.exchange(true))
        return;
    struct sigaction action {};
    action.sa_sigaction = removeTempFilesOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    // A signal that the program was started to ignore stays ignored.
    if (::sigaction(SIGTERM, nullptr, &previousTerm) == 0 && previousTerm.sa_handler != SIG_IGN)
        ::sigaction(SIGTERM, &action, nullptr);
    if (::sigaction(SIGINT, nullptr, &previousInt) == 0 && previousInt.sa_handler != SIG_IGN)
        ::sigaction(SIGINT, &action, nullptr);
}

bool isTempFileName(const char* entry, const QByteArray& prefix) {
    if (std::strncmp(entry, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    const char* suffix = entry + prefix.size();
    if (std::strlen(suffix) != 6)
        return false;
    for (const char* c = suffix; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')))
            return false;
    return true;
}

int removeStaleFiles(const QString& folder, const std::function<bool(const char*)>& ours, int minAgeSeconds) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!ours(entry->d_name))
            continue;
        struct stat st {};
        // Only regular files of this user that no write can still be busy with.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < minAgeSeconds)
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
