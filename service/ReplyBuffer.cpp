/*
 * Gathers a reply body under a byte cap. expect() reserves a declared length at once; append()
 * otherwise grows the buffer by doubling. Every reservation adds kPadding, and peakCapacity_
 * records the largest capacity seen.
 */
#include "ReplyBuffer.h"

#include <algorithm>

namespace {
constexpr std::int64_t kFirstCapacity = 64 * 1024;
}

void ReplyBuffer::reserve(std::int64_t capacity) {
    data_.reserve(qsizetype(capacity));
    peakCapacity_ = std::max(peakCapacity_, std::int64_t(data_.capacity()));
}

void ReplyBuffer::expect(std::int64_t length) {
    if (length > 0)
        reserve(std::min(length, cap_) + kPadding);
}

bool ReplyBuffer::append(const char* data, qsizetype size) {
    const std::int64_t needed = std::int64_t(data_.size()) + size;
    // Refused before any growth, so an oversized piece never makes the buffer reserve room.
    if (needed > cap_)
        return false;
    if (needed > data_.capacity()) {
        // Example: capacity 64 KB and needed 70 KB give max(128 KB, 70 KB, 64 KB) = 128 KB, then
        // cut to the cap.
        const std::int64_t grown = std::max<std::int64_t>({2 * std::int64_t(data_.capacity()), needed, kFirstCapacity});
        reserve(std::min(grown, cap_) + kPadding);
    }
    data_.append(data, size);
    return true;
}

QByteArray ReplyBuffer::Take() {
    QByteArray out = std::move(data_);
    data_ = QByteArray();
    return out;
}
