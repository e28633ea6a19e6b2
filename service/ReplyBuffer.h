#pragma once

#include <QByteArray>
#include <cstdint>

// The body of a reply as it comes in, held to a cap: a declared length gets its room at once, a body
// without one grows by doubling, but never past the cap, so a reply that turns out too large has cost
// no more than the cap when it is refused.
class ReplyBuffer {
public:
    explicit ReplyBuffer(std::int64_t cap) : cap_(cap) {}

    // Room for a declared length (up to the cap), so that the body is never copied while it grows.
    void expect(std::int64_t length);
    // Appends a piece; false, and nothing appended, when the body would pass the cap.
    bool append(const char* data, qsizetype size);
    // The body; the buffer is empty afterwards.
    QByteArray Take();

    qsizetype size() const { return data_.size(); }
    // The largest capacity the buffer had.
    std::int64_t peakCapacity() const { return peakCapacity_; }

    // Bytes beyond the body that the JSON parser may read ahead, so that it needs no copy.
    static constexpr qsizetype kPadding = 16;

private:
    void reserve(std::int64_t capacity);

    std::int64_t cap_;
    QByteArray data_;
    std::int64_t peakCapacity_ = 0;
};
