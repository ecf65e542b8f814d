#pragma once
// Storage for the program's plain C-style records (the clip lists, for one): a growable array
// (_Array, new room zero-filled) and a reference-counted shared buffer (_bufferPtr). They hold raw heap
// blocks and run no constructors or destructors, so they only take plain records and pointers.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T>
class _bufferPtr
{
    static_assert(std::is_trivially_copyable_v<T>, "_bufferPtr holds plain values only");

public:
    int32_t *countCell = nullptr;  // shared by every holder of the same data
    T *data = nullptr;
    uint32_t size = 0;

    explicit _bufferPtr(uint32_t n = 0) { Create(n); }
    _bufferPtr(const _bufferPtr &other) { Share(other); }
    _bufferPtr &operator=(const _bufferPtr &other)
    {
        Assign(other);
        return *this;
    }
    ~_bufferPtr() { Release(); }

    // Drops this holder's reference, then shares other's data. Assigning a holder of the same
    // data (itself included) changes nothing: dropping first could free what is about to be shared.
    void Assign(const _bufferPtr &other)
    {
        if (other.countCell == countCell && other.data == data)
            return;
        Release();
        Share(other);
    }

    // Makes the buffer hold the text and its terminator. With the same length as now, the text is
    // written into the data every other holder sees; otherwise this holder detaches onto a new
    // buffer. The new buffer is filled before the old one is let go, so a text that lies inside
    // the old data survives.
    void AssignText(const char *text) requires std::is_same_v<T, char>
    {
        if (!text)
            text = "";
        const size_t len = std::strlen(text);
        if (len + 1 != size) {
            if (len + 1 > UINT32_MAX)
                return;
            _bufferPtr fresh(static_cast<uint32_t>(len + 1));
            if (!fresh.data)
                return;  // out of memory: keep what we have
            std::memcpy(fresh.data, text, len + 1);
            Release();
            Share(fresh);
            return;
        }
        std::memmove(data, text, len + 1);
    }

    // The data as text: an empty text when there is none.
    const char *c_str() const requires std::is_same_v<T, char> { return data ? data : ""; }

    int32_t holders() const { return countCell ? *countCell : 0; }

private:
    void Create(uint32_t n)
    {
        countCell = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
        if (!countCell)
            return;
        *countCell = 1;
        if (n > 0) {
            data = static_cast<T *>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
            size = data ? n : 0;
        }
    }
    void Share(const _bufferPtr &other)
    {
        countCell = other.countCell;
        data = other.data;
        size = other.size;
        if (countCell)
            ++*countCell;
    }
    void Release()
    {
        if (countCell && --*countCell == 0) {
            std::free(countCell);
            std::free(data);
        }
        countCell = nullptr;
        data = nullptr;
        size = 0;
    }
};

template <typename T>
class _Array
{
    static_assert(std::is_trivially_copyable_v<T>, "_Array holds plain values only");

public:
    int32_t step;
    T *items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    explicit _Array(int32_t growStep = 1) : step(growStep > 0 ? growStep : 1) {}
    _Array(const _Array &) = delete;  // copies go through Assign
    _Array &operator=(const _Array &) = delete;
    ~_Array() { Clear(); }

    T &operator[](int32_t i) { return items[i]; }
    const T &operator[](int32_t i) const { return items[i]; }

    // Stores a copy of the element at index, moving the later elements up; an index at or beyond
    // count appends and one below 0 inserts at the front. Returns 0 when the block could not grow
    // (the array is then unchanged), else 1.
    int Insert(int32_t index, const T &element)
    {
        const T copy = element;  // the element may live inside the block that is about to move
        if (count >= capacity && !Grow())
            return 0;
        if (index >= count) {
            items[count++] = copy;
            return 1;
        }
        if (index < 0)
            index = 0;
        std::memmove(static_cast<void *>(items + index + 1), items + index,
                     static_cast<size_t>(count - index) * sizeof(T));
        items[index] = copy;
        ++count;
        return 1;
    }

    int Add(const T &element) { return Insert(count, element); }

    // Removes one element; out of range does nothing. Nothing is freed and the slot the last
    // element leaves keeps its value.
    void RemoveAt(int32_t index)
    {
        if (index < 0 || index >= count)
            return;
        if (index != count - 1)
            std::memmove(static_cast<void *>(items + index), items + index + 1,
                         static_cast<size_t>(count - 1 - index) * sizeof(T));
        --count;
    }

    void Clear()
    {
        std::free(items);
        items = nullptr;
        capacity = 0;
        count = 0;
    }

    // Becomes a copy of other, grown by this array's own step.
    void Assign(const _Array &other)
    {
        if (&other == this)
            return;
        Clear();
        for (int32_t i = 0; i < other.count; ++i)
            Add(other.items[i]);
    }

    // Per-element construction of new slots after a growth: plain values need none.
    void ConstructRange(int32_t, int32_t) {}

private:
    bool Grow()
    {
        if (capacity > INT32_MAX - step)
            return false;
        const int32_t newCapacity = capacity + step;
        T *block = static_cast<T *>(std::calloc(static_cast<size_t>(newCapacity), sizeof(T)));
        if (!block)
            return false;
        if (capacity > 0)
            std::memcpy(static_cast<void *>(block), items, static_cast<size_t>(capacity) * sizeof(T));
        std::free(items);
        items = block;
        const int32_t first = capacity;
        capacity = newCapacity;
        ConstructRange(first, newCapacity - first);
        return true;
    }
};
