#pragma once
// A standard vector with a virtual destructor, holding its elements by value.
#include <cstddef>
#include <string>
#include <vector>

template <typename T>
class ZENTO_CVector : public std::vector<T> {
public:
    ZENTO_CVector() = default;
    explicit ZENTO_CVector(std::size_t count) : std::vector<T>(count) {}
    ZENTO_CVector(std::size_t count, const T& value) : std::vector<T>(count, value) {}
    ZENTO_CVector(const T* first, const T* last) : std::vector<T>(first, last) {}
    ZENTO_CVector(const ZENTO_CVector&) = default;
    ZENTO_CVector& operator=(const ZENTO_CVector&) = default;
    ZENTO_CVector(ZENTO_CVector&&) = default;
    ZENTO_CVector& operator=(ZENTO_CVector&&) = default;
    virtual ~ZENTO_CVector() = default;

    // The bytes of text, without a terminator (byte vectors only).
    void AssignString(const std::string& text) requires(sizeof(T) == 1) {
        this->assign(text.begin(), text.end());
    }

    // Callers compare the result with end(): an index past the last element
    // gives the end position, never a clamped one.
    T* At(std::size_t index) {
        return this->data() + (index < this->size() ? index : this->size());
    }
    const T* At(std::size_t index) const {
        return this->data() + (index < this->size() ? index : this->size());
    }
};
