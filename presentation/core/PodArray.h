#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

// A growable array of plain values (trivially copyable) that grows with realloc: on Linux a large block
// is moved by remapping its pages, so an array of hundreds of megabytes grows without holding its old
// and its new copy at once, as a std::vector would.
template <class T> class PodArray {
    static_assert(std::is_trivially_copyable_v<T>, "PodArray holds plain values only");

public:
    PodArray() = default;
    PodArray(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    PodArray(const PodArray& other) { assign(other.begin(), other.end()); }
    PodArray(PodArray&& other) noexcept { swap(other); }
    PodArray& operator=(const PodArray& other) {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    PodArray& operator=(PodArray&& other) noexcept {
        PodArray(std::move(other)).swap(*this);
        return *this;
    }
    ~PodArray() { std::free(data_); }

    void swap(PodArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = value;
    }
    void reserve(std::size_t n) {
        if (n > capacity_)
            reallocate(n);
    }
    // New elements are zero.
    void resize(std::size_t n) {
        reserve(n);
        if (n > size_)
            std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    void clear() { size_ = 0; }
    // Gives back the room beyond the size.
    void shrink_to_fit() {
        if (capacity_ > size_)
            reallocate(size_);
    }
    // Inserts n values at the front, moving the others back.
    void insert_front(const T* values, std::size_t n) {
        reserve(size_ + n);
        std::memmove(static_cast<void*>(data_ + n), data_, size_ * sizeof(T));
        std::memcpy(static_cast<void*>(data_), values, n * sizeof(T));
        size_ += n;
    }

    // The values converted one by one, in order, into an array of another plain type that takes over
    // this array's memory (shrunk to fit after), so that the two are never held at once. This array is
    // left empty. convert(value, index) gives the new value of each.
    template <class U, class Convert> PodArray<U> convertInPlace(Convert convert) {
        static_assert(sizeof(U) <= sizeof(T) && alignof(U) <= alignof(T), "converted in place to a smaller type");
        auto* bytes = reinterpret_cast<unsigned char*>(data_);
        for (std::size_t i = 0; i < size_; ++i) {
            T value;
            std::memcpy(static_cast<void*>(&value), bytes + i * sizeof(T), sizeof(T));
            const U converted = convert(value, i);
            std::memcpy(bytes + i * sizeof(U), static_cast<const void*>(&converted), sizeof(U));
        }
        PodArray<U> out;
        out.data_ = reinterpret_cast<U*>(data_);
        out.size_ = size_;
        out.capacity_ = capacity_ * sizeof(T) / sizeof(U);
        data_ = nullptr;
        size_ = capacity_ = 0;
        out.shrink_to_fit();
        return out;
    }

private:
    template <class> friend class PodArray;

    void assign(const T* first, const T* last) {
        clear();
        reserve(std::size_t(last - first));
        if (first != last)
            std::memcpy(static_cast<void*>(data_), first, std::size_t(last - first) * sizeof(T));
        size_ = std::size_t(last - first);
    }
    void grow(std::size_t atLeast) { reallocate(std::max(atLeast, capacity_ + capacity_ / 2 + 16)); }
    void reallocate(std::size_t n) {
        if (n == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* p = std::realloc(static_cast<void*>(data_), n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = n;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
