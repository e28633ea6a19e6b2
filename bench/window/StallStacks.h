#pragma once

// A stall detector for the benchmarks: while the GUI thread has not come back to its event loop for
// longer than BRIMFOLD_STALL_STACKS milliseconds, a watchdog thread samples its stack every few
// milliseconds (a signal whose handler takes a backtrace); the stacks of each long block are written
// to stderr, most frequent first, when the detector ends. Without the variable it does nothing.
// The program is linked with its symbols exported (ENABLE_EXPORTS), so that backtrace_symbols names
// the program's own functions too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

class StallStacks {
public:
    StallStacks() {
        const char* limit = std::getenv("BRIMFOLD_STALL_STACKS");
        if (limit == nullptr || std::atoi(limit) <= 0)
            return;
        limitNs_ = std::int64_t(std::atoi(limit)) * 1'000'000;
        samples_ = std::make_unique<Sample[]>(kMaxSamples);
        active() = this;
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder before the first signal
        struct sigaction action {};
        action.sa_handler = &StallStacks::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        gui_ = pthread_self();
        tick();
        watchdog_ = std::thread([this] { watch(); });
    }
    ~StallStacks() {
        if (!samples_)
            return;
        stop_ = true;
        watchdog_.join();
        signal(SIGPROF, SIG_IGN);
        active() = nullptr;
        report();
    }
    StallStacks(const StallStacks&) = delete;
    StallStacks& operator=(const StallStacks&) = delete;

    // The GUI thread is in its event loop now.
    void tick() {
        if (samples_)
            lastTick_ = now();
    }

private:
    static constexpr int kMaxSamples = 4096;
    static constexpr int kDepth = 40;
    struct Sample {
        std::int64_t block; // when the block began
        int depth;
        void* frames[kDepth];
    };

    static StallStacks*& active() {
        static StallStacks* instance = nullptr;
        return instance;
    }
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void onSignal(int) {
        StallStacks* self = active();
        if (self == nullptr)
            return;
        const int i = self->count_.fetch_add(1);
        if (i >= kMaxSamples)
            return;
        Sample& s = self->samples_[std::size_t(i)];
        s.block = self->lastTick_.load();
        s.depth = backtrace(s.frames, kDepth);
    }

    void watch() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (now() - lastTick_.load() > limitNs_)
                pthread_kill(gui_, SIGPROF);
        }
    }

    static std::string name(const char* symbol) {
        std::string text(symbol);
        const auto open = text.find('('), plus = text.find('+', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
            return text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
        const std::string mangled = text.substr(open + 1, plus - open - 1);
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        std::string out = status == 0 && plain ? plain : mangled;
        std::free(plain);
        return out.size() > 160 ? out.substr(0, 160) + "..." : out;
    }

    void report() {
        const int n = std::min(count_.load(), kMaxSamples);
        std::map<std::int64_t, std::map<std::vector<void*>, int>> blocks;
        for (int i = 0; i < n; ++i) {
            const Sample& s = samples_[std::size_t(i)];
            const int skip = std::min(s.depth, 2); // the handler and the signal's return
            blocks[s.block][std::vector<void*>(s.frames + skip, s.frames + s.depth)]++;
        }
        for (const auto& [block, stacks] : blocks) {
            int total = 0;
            for (const auto& entry : stacks)
                total += entry.second;
            std::fprintf(stderr, "--- a block sampled %d times (every ~4 ms after %lld ms)\n", total,
                         static_cast<long long>(limitNs_ / 1'000'000));
            std::vector<std::pair<int, const std::vector<void*>*>> order;
            for (const auto& [frames, times] : stacks)
                order.emplace_back(times, &frames);
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (std::size_t k = 0; k < std::min<std::size_t>(order.size(), 4); ++k) {
                const std::vector<void*>& frames = *order[k].second;
                std::fprintf(stderr, "  %d x\n", order[k].first);
                char** symbols = backtrace_symbols(frames.data(), int(frames.size()));
                for (std::size_t f = 0; f < std::min<std::size_t>(frames.size(), 22); ++f)
                    std::fprintf(stderr, "    %s\n", name(symbols[f]).c_str());
                std::free(symbols);
            }
        }
    }

    std::int64_t limitNs_ = 0;
    std::unique_ptr<Sample[]> samples_;
    std::atomic<int> count_{0};
    std::atomic<std::int64_t> lastTick_{0};
    std::atomic<bool> stop_{false};
    pthread_t gui_{};
    std::thread watchdog_;
};
