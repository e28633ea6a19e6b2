// Times what a user sees: runs a command that sends input to the x display (xdotool), then watches a
// rectangle of the screen until it has not changed for a while, and prints when it last changed.
//   map_screen_watch [--rect x,Y,W,H] [--quiet MS] [--timeout MS] [--until FILE.rgb] [--save FILE.rgb]
//                    [--idle x,Y,W,H] [--pid PID] -- COMMAND [ARGS...]
// Output, one line: "last_ms=... first_ms=... changes=... cpu_ms=... matched=0|1", the times from the
// command's start. cpu_ms is the processor time (user and system) that PID and all its descendants (the
// browser's processes) spent from the command's start to the end of the watch.
// --until FILE: the watch ends once the rectangle shows that picture (raw pixels saved by --save) and has
// then stayed quiet; last_ms is then the time it first showed it. Used for "drawn": the final picture of a
// run made before, so that a quiet wait in the middle (a download) does not end the watch.
// --idle RECT (repeatable): nor does it end before that rectangle shows what it showed at the start (the
// window's busy text and Cancel button gone, the map's note "Drawing N points..." gone).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// User and system time of a process tree, in milliseconds, read from /proc.
double treeCpuMs(int root) {
    std::map<int, int> parent;
    std::map<int, double> cpu;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // Fields after the name: state ppid ... utime (14th field) stime (15th).
        std::vector<std::string> fields;
        std::size_t at = close + 2;
        while (at < line.size()) {
            const auto end = line.find(' ', at);
            fields.push_back(line.substr(at, end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        if (fields.size() < 13)
            continue;
        parent[pid] = std::atoi(fields[1].c_str());
        cpu[pid] = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1e3 / tick;
    }
    closedir(proc);
    double total = 0;
    for (const auto& [pid, ms] : cpu) {
        for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += ms;
                break;
            }
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int x = 0, y = 0, w = 0, h = 0, pid = 0;
    std::vector<std::array<int, 4>> idle;
    double quietMs = 1500, timeoutMs = 120'000;
    std::string until, save;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (i + 1 >= argc)
            return std::fprintf(stderr, "%s needs a value\n", argv[i]), 2;
        const char* value = argv[++i];
        if (arg == "--rect")
            std::sscanf(value, "%d,%d,%d,%d", &x, &y, &w, &h);
        else if (arg == "--quiet")
            quietMs = std::atof(value);
        else if (arg == "--timeout")
            timeoutMs = std::atof(value);
        else if (arg == "--until")
            until = value;
        else if (arg == "--save")
            save = value;
        else if (arg == "--idle") {
            std::array<int, 4> r{};
            std::sscanf(value, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
            idle.push_back(r);
        } else if (arg == "--pid")
            pid = std::atoi(value);
        else
            return std::fprintf(stderr, "unknown option %s\n", arg.c_str()), 2;
    }
    if (i + 1 >= argc)
        return std::fputs("usage: map_screen_watch [options] -- COMMAND [ARGS...]\n", stderr), 2;
    char** command = argv + i + 1;

    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display))
        return std::fputs("no X display with the shared memory extension\n", stderr), 1;
    const int screen = DefaultScreen(display);
    if (w <= 0 || h <= 0) {
        w = DisplayWidth(display, screen);
        h = DisplayHeight(display, screen);
    }
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
    shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(h), IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    const std::size_t bytes = std::size_t(image->bytes_per_line) * std::size_t(h);
    const auto grab = [&] { XShmGetImage(display, RootWindow(display, screen), image, x, y, AllPlanes); };

    std::vector<char> target;
    if (!until.empty()) {
        std::ifstream in(until, std::ios::binary);
        target.assign(std::istreambuf_iterator<char>(in), {});
        if (target.size() != bytes)
            return std::fprintf(stderr, "%s is not a picture of this rectangle\n", until.c_str()), 2;
    }
    // The idle rectangles' pictures, by XGetImage (they are small and read seldom).
    const auto idlePicture = [&] {
        std::vector<char> pixels;
        for (const auto& r : idle) {
            XImage* part = XGetImage(display, RootWindow(display, screen), r[0], r[1], unsigned(r[2]), unsigned(r[3]),
                                     AllPlanes, ZPixmap);
            pixels.insert(pixels.end(), part->data, part->data + std::size_t(part->bytes_per_line) * std::size_t(r[3]));
            XDestroyImage(part);
        }
        return pixels;
    };
    const std::vector<char> idleAtStart = idlePicture();
    grab();
    std::vector<char> last(image->data, image->data + bytes);

    const double cpuBefore = pid ? treeCpuMs(pid) : 0;
    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    double first = -1, lastChange = -1, matchedAt = -1;
    int changes = 0;
    for (;;) {
        usleep(2000);
        grab();
        const double t = nowMs() - start;
        if (std::memcmp(image->data, last.data(), bytes) != 0) {
            std::memcpy(last.data(), image->data, bytes);
            ++changes;
            if (first < 0)
                first = t;
            lastChange = t;
            matchedAt = !target.empty() && std::memcmp(last.data(), target.data(), bytes) == 0 ? t : -1;
        }
        const double since = t - (lastChange < 0 ? 0 : lastChange);
        if (since >= quietMs && (target.empty() || matchedAt >= 0) && idlePicture() == idleAtStart)
            break;
        if (t >= timeoutMs)
            break;
    }
    const double cpuAfter = pid ? treeCpuMs(pid) : 0;
    waitpid(child, nullptr, 0);
    if (!save.empty()) {
        std::ofstream out(save, std::ios::binary);
        out.write(last.data(), std::streamsize(bytes));
    }
    std::printf("last_ms=%.0f first_ms=%.0f changes=%d cpu_ms=%.0f matched=%d\n",
                target.empty() ? lastChange : matchedAt, first, changes, cpuAfter - cpuBefore,
                target.empty()   ? 1
                : matchedAt >= 0 ? 1
                                 : 0);
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return 0;
}
