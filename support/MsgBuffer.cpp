/*
 * Implements per-reader message queues and a global list of them, keyed by integer handles. A
 * writer calls msgBufPost, which copies the message into every queue whose filter admits its
 * module ID, and a reader polls MsgBufRead with its handle. Handles come from a counter in the
 * settings file, which is read and bumped under CounterLock. BufferLock guards the list and is
 * always taken before a queue's own lock.
 */
#include "MsgBuffer.h"

#include "IniFile.h"

#include <algorithm>
#include <memory>

TMsgFifo::TMsgFifo() : buf(kSlotStep) {}

TMsgFifo::~TMsgFifo() = default;

void TMsgFifo::Write(const TQVMessageRec& MR) {
    std::lock_guard guard(lock);
    // This runs only when Head reaches the end of the array. For example, with 100 slots, Head 100
    // and Tail 30, the array grows to 200. Only at 10100 slots, with Tail 30, are the 10070 unread
    // records moved to the front, leaving Head at 10070.
    if (Head == std::int32_t(buf.size())) {
        if (buf.size() < size_t(kMaxSlots)) {
            buf.resize(std::min<size_t>(size_t(Head) + kSlotStep, kMaxSlots));
        } else if (Tail > 0) {
            std::move(buf.begin() + Tail, buf.begin() + Head, buf.begin());
            // Resets the slots behind the moved block to empty records.
            std::fill(buf.begin() + (Head - Tail), buf.end(), TQVMessageRec());
            Head -= Tail;
            Tail = 0;
        } else {
            --Head; // full of unread messages: the newest unread one is replaced
        }
    }
    buf[size_t(Head)] = MR;
    ++Head;
}

bool TMsgFifo::Read(TQVMessageRec& MR) {
    std::lock_guard guard(lock);
    if (Tail >= Head)
        return false;
    MR = std::move(buf[size_t(Tail)]);
    buf[size_t(Tail)] = TQVMessageRec(); // releases the slot's text and payload
    ++Tail;
    // Once the queue is drained, the indices restart at 0 so the array can shrink back to its
    // first step.
    if (Tail == Head) {
        Head = 0;
        Tail = 0;
        if (buf.size() > size_t(kSlotStep)) {
            buf.resize(kSlotStep);
            buf.shrink_to_fit();
        }
    }
    return true;
}

int TMsgFifo::head() const {
    std::lock_guard guard(lock);
    return Head;
}

int TMsgFifo::tail() const {
    std::lock_guard guard(lock);
    return Tail;
}

int TMsgFifo::slotCount() const {
    std::lock_guard guard(lock);
    return int(buf.size());
}

namespace {

struct TBufferRec {
    // The queue is held by pointer so that it, with its non-movable mutex, stays in place when
    // Buffers grows.
    std::unique_ptr<TMsgFifo> MsgFifo;
    std::int32_t handle = 0;
    QString Filter;
};

// Lock order: BufferLock first, then a queue's own lock.
std::mutex BufferLock;
std::vector<TBufferRec> Buffers;
// Keeps two openings from reading and writing the handle counter at the same time.
std::mutex CounterLock;

const QString kCounterSection = QStringLiteral("MsgBuffer");
const QString kCounterKey = QStringLiteral("LastHandle");

} // namespace

namespace {
std::int32_t nextHandle(const IniFile& ini) {
    // A missing key reads as 1, so the first handle from a fresh settings file is 2.
    const auto last = std::uint32_t(ini.readInteger(kCounterSection, kCounterKey, 1));
    return std::int32_t((last & 0x7FFFFFFFu) + 1u); // 7FFFFFFF + 1 wraps to the lowest value
}

std::int32_t addBuffer(std::int32_t handle, const QString& aFilter) {
    std::lock_guard guard(BufferLock);
    Buffers.push_back({std::make_unique<TMsgFifo>(), handle, aFilter});
    return handle;
}
} // namespace

std::int32_t MsgBufOpen(const QString& aFilter, IniFile& ini) {
    std::int32_t handle = 0;
    {
        // The counter is read and written under one lock so that two openings cannot get the same
        // handle.
        std::lock_guard guard(CounterLock);
        handle = nextHandle(ini);
        ini.writeInteger(kCounterSection, kCounterKey, handle);
    }
    return addBuffer(handle, aFilter);
}

std::int32_t msgBufOpenUnsaved(const QString& aFilter, const IniFile& ini) {
    std::int32_t handle = 0;
    {
        std::lock_guard guard(CounterLock);
        handle = nextHandle(ini);
    }
    return addBuffer(handle, aFilter);
}

std::int32_t MsgBufOpen(const QString& aFilter) {
    return MsgBufOpen(aFilter, AppIni());
}

bool MsgBufRead(std::int32_t handle, TQVMessageRec& MR) {
    std::lock_guard guard(BufferLock);
    const auto entry =
        std::find_if(Buffers.begin(), Buffers.end(), [handle](const TBufferRec& b) { return b.handle == handle; });
    // BufferLock stays held during the read so that msgBufStop cannot destroy the queue in the
    // meantime.
    return entry != Buffers.end() && entry->MsgFifo->Read(MR);
}

void msgBufPost(const TQVMessageRec& MR) {
    std::lock_guard guard(BufferLock);
    // An empty filter admits every message; otherwise the filter string lists the admitted module
    // IDs as characters.
    for (const TBufferRec& entry : Buffers)
        if (entry.Filter.isEmpty() || entry.Filter.contains(MR.ModID))
            entry.MsgFifo->Write(MR);
}

void msgBufStart() {}

void msgBufStop() {
    std::lock_guard guard(BufferLock);
    Buffers.clear();
}
