/*
 * Short copies and equality tests use at most two fixed-size moves that may overlap each other, so
 * copies of up to 32 bytes and comparisons of up to 16 need no variable-length library call.
 * Longer ranges go to memcpy or memcmp.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies and comparisons of the short texts that make up lines and cells, without a library call
// for each: fixed-size moves that may overlap inside the range.

inline void copySmall(char* d, const char* s, std::size_t n) {
    if (n >= 16) {
        if (n > 32) {
            std::memcpy(d, s, n);
            return;
        }
        std::memcpy(d, s, 16);
        // The second move covers the tail; for n = 20, bytes 4 to 15 are written twice with the
        // same values. Source and destination must not overlap.
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        d[0] = s[0];
        // Three single-byte writes cover every index for n from 1 to 3: n = 3 writes 0, 1, 2, n =
        // 2 writes 0, 1, 1, and n = 1 writes index 0 three times.
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

inline bool equalSmall(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        if (n > 16)
            return std::memcmp(a, b, n) == 0;
        std::uint64_t x0, y0, x1, y1;
        std::memcpy(&x0, a, 8);
        std::memcpy(&y0, b, 8);
        std::memcpy(&x1, a + n - 8, 8);
        std::memcpy(&y1, b + n - 8, 8);
        // The two overlapping words cover every byte for n from 8 to 16, and any differing bit
        // leaves the OR non-zero.
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    if (n >= 4) {
        std::uint32_t x0, y0, x1, y1;
        std::memcpy(&x0, a, 4);
        std::memcpy(&y0, b, 4);
        std::memcpy(&x1, a + n - 4, 4);
        std::memcpy(&y1, b + n - 4, 4);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
