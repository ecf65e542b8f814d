/*
 * Tests the growable array and the shared buffer through their public fields, checking the
 * contents, count, capacity, step and holder count after each call. The array cases follow growth
 * by step into zero-filled blocks, insertion and removal at every kind of index, assigning and
 * clearing. The buffer cases follow how copies share one block, how assignment moves a holder from
 * one block to another, and when assigning text writes into the shared block and when it detaches
 * into a block of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/array.h"

namespace {

// Copies only the first count items, so slots past count that growth zero-filled or removal left
// behind never reach the comparison.
std::vector<int> contents(const _Array<int> &a) { return std::vector<int>(a.items, a.items + a.count); }

// Returns a heap array the caller owns; the tests wrap it in unique_ptr so it is freed even when
// an assertion returns early.
_Array<int> *filled(int step, std::initializer_list<int> values)
{
    auto *a = new _Array<int>(step);
    for (int v : values)
        a->Add(v);
    return a;
}

}  // namespace

// Capacity grows in whole steps: with step 16, the seventeenth add takes capacity from 16 to 32,
// and with step 512, add 513 takes it to 1024. A step of 0 or below grows one slot at a time, so
// two adds give capacity 2.
TEST(Array, GrowsByStepIntoZeroFilledBlock)
{
    struct Case {
        int step, adds, capacity;
    } cases[] = {
        {0, 1, 1},     {0, 2, 2},       {0, 3, 3},  // step 0 grows one at a time
        {512, 1, 512}, {512, 512, 512}, {512, 513, 1024}, {16, 17, 32}, {-3, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " adds " << c.adds);
        _Array<int> a(c.step);
        for (int i = 0; i < c.adds; ++i)
            a.Add(i + 1);
        EXPECT_EQ(a.count, c.adds);
        EXPECT_EQ(a.capacity, c.capacity);
        for (int i = 0; i < c.adds; ++i)
            ASSERT_EQ(a[i], i + 1);
        // Slots from count up to capacity must read zero, so a grown block cannot carry leftover
        // memory into slots a later Add has not yet written.
        for (int i = c.adds; i < c.capacity; ++i)
            ASSERT_EQ(a[i], 0) << "slot " << i << " of a grown block is not zero";
    }
}

// Uses a 100-byte record with step 20, so the twenty-first add grows the block to 40 records and
// moves them. The first and last names must survive the move, and records 21 to 39 must compare
// byte for byte with a value-initialised record.
TEST(Array, GrowthKeepsRecordsAndZeroesNewSlots)
{
    struct Rec {
        char name[50];
        char value[50];
    };
    _Array<Rec> a(20);
    Rec r{};
    for (int i = 0; i < 21; ++i) {
        std::snprintf(r.name, sizeof r.name, "opt%d", i);
        a.Add(r);
    }
    EXPECT_EQ(a.capacity, 40);
    EXPECT_STREQ(a[0].name, "opt0");
    EXPECT_STREQ(a[20].name, "opt20");
    Rec zero{};
    for (int i = 21; i < 40; ++i)
        EXPECT_EQ(std::memcmp(&a[i], &zero, sizeof zero), 0);
}

// Each case starts from {1, 2, 3} with step 0. An index past count appends, and an index below
// zero puts the element at the front.
TEST(Array, InsertPlacesElements)
{
    struct Case {
        const char *what;
        int index;
        std::vector<int> expect;
    } cases[] = {
        {"front shifts all up", 0, {9, 1, 2, 3}},
        {"middle", 1, {1, 9, 2, 3}},
        {"before last", 2, {1, 2, 9, 3}},
        {"at count appends", 3, {1, 2, 3, 9}},
        {"beyond count appends", 100, {1, 2, 3, 9}},
        {"below zero goes to the front", -5, {9, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<_Array<int>> a(filled(0, {1, 2, 3}));
        a->Insert(c.index, 9);
        EXPECT_EQ(contents(*a), c.expect);
    }
}

// With step 0 and two adds, count equals capacity, so this Insert must grow the block. The element
// it copies lives in the old block, so it has to be read before that block goes; the expected {8,
// 7, 8} shows that the value 8 arrived intact.
TEST(Array, InsertOfOwnElementWhileGrowing)
{
    _Array<int> a(0);
    a.Add(7);
    a.Add(8);
    ASSERT_EQ(a.count, a.capacity);
    a.Insert(0, a[1]);  // the reference points into the block that growth frees
    EXPECT_EQ(contents(a), (std::vector<int>{8, 7, 8}));
}

// Indices -1 and count, and any index into an empty array, change nothing. In every case capacity
// stays what the adds made it.
TEST(Array, RemoveAt)
{
    struct Case {
        const char *what;
        std::vector<int> start;
        int index;
        std::vector<int> expect;
    } cases[] = {
        {"minus one", {1, 2, 3}, -1, {1, 2, 3}},
        {"count", {1, 2, 3}, 3, {1, 2, 3}},
        {"empty", {}, 0, {}},
        {"first", {1, 2, 3}, 0, {2, 3}},
        {"middle", {1, 2, 3}, 1, {1, 3}},
        {"last", {1, 2, 3}, 2, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _Array<int> a(4);
        for (int v : c.start)
            a.Add(v);
        const int capacity = a.capacity;
        a.RemoveAt(c.index);
        EXPECT_EQ(contents(a), c.expect);
        EXPECT_EQ(a.capacity, capacity);
    }
}

// RemoveAt lowers count but leaves the old value in the slot it vacated; it does not clear the
// slot.
TEST(Array, RemovingLastLeavesValueInItsSlot)
{
    std::unique_ptr<_Array<int>> a(filled(8, {1, 2, 3}));
    a->RemoveAt(2);
    EXPECT_EQ(a->count, 2);
    EXPECT_EQ(a->items[2], 3);
}

// Self-assignment must not free the block before copying from it. Assigning three items to b,
// which held seven at step 2, resizes b to 4, so capacity can shrink here.
TEST(Array, ClearAndAssign)
{
    std::unique_ptr<_Array<int>> a(filled(512, {1, 2, 3}));
    a->Assign(*a);
    EXPECT_EQ(contents(*a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a->capacity, 512);

    std::unique_ptr<_Array<int>> b(filled(2, {7, 7, 7, 7, 7, 7, 7}));
    b->Assign(*a);  // b keeps its own step: capacity is the smallest multiple of 2 holding 3
    EXPECT_EQ(contents(*b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b->capacity, 4);
    EXPECT_EQ(b->step, 2);

    // Clear frees the block and zeroes count and capacity, and a later Add starts a new block.
    b->Clear();
    EXPECT_EQ(b->items, nullptr);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(b->capacity, 0);
    b->Add(5);
    EXPECT_EQ(contents(*b), std::vector<int>{5});
}

// holders() counts the buffer objects that share one block. A zero-size buffer has no data but
// still counts itself as one holder.
TEST(BufferPtr, ConstructionAndSharing)
{
    _bufferPtr<unsigned char> empty(0);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.holders(), 1);

    auto *first = new _bufferPtr<unsigned char>(16);
    ASSERT_NE(first->data, nullptr);
    EXPECT_EQ(first->size, 16u);
    // The copy shares the block rather than duplicating it, so a write through either object shows
    // through the other.
    _bufferPtr<unsigned char> second(*first);
    EXPECT_EQ(second.data, first->data);
    EXPECT_EQ(second.holders(), 2);

    first->data[3] = 0xAB;
    EXPECT_EQ(second.data[3], 0xAB);
    second.data[4] = 0xCD;
    EXPECT_EQ(first->data[4], 0xCD);

    delete first;  // the data lives on with the second holder (ASan would see a free here)
    EXPECT_EQ(second.holders(), 1);
    EXPECT_EQ(second.data[3], 0xAB);
}

// a2 shares a's first block. After a moves to b's block, a2 is the only holder of the old block,
// and b's block has two holders.
TEST(BufferPtr, AssignDropsOldAndSharesNew)
{
    _bufferPtr<char> a(4), b(8);
    _bufferPtr<char> a2(a);
    a.Assign(b);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.size, 8u);
    EXPECT_EQ(b.holders(), 2);
    EXPECT_EQ(a2.holders(), 1);  // the old data lost one holder

    a.Assign(a);  // self-assignment keeps the data alive
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(b.holders(), 2);
    // Plain assignment acts like Assign: a drops b's block, which falls back to one holder, and
    // joins a2's block.
    a = a2;
    EXPECT_EQ(a.data, a2.data);
    EXPECT_EQ(b.holders(), 1);
    EXPECT_EQ(a2.holders(), 2);
}

// size counts the terminating zero, so "abcd" gives 5. New text of the same length is written into
// the shared block, and the other holder sees it; any other length gives a a new block, leaving
// the other holder alone with the old text.
TEST(BufferPtr, AssignText)
{
    struct Case {
        const char *what;
        const char *second;
        bool shared;  // whether the other holder sees the new text
    } cases[] = {
        {"same length writes into shared data", "DEFG", true},
        {"shorter detaches", "xy", false},
        {"longer detaches", "a longer text", false},
        {"empty detaches", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _bufferPtr<char> a;
        a.AssignText("abcd");
        EXPECT_EQ(a.size, 5u);
        _bufferPtr<char> other(a);
        a.AssignText(c.second);
        EXPECT_STREQ(a.c_str(), c.second);
        EXPECT_EQ(a.size, std::strlen(c.second) + 1);
        EXPECT_STREQ(other.c_str(), c.shared ? c.second : "abcd");
        EXPECT_EQ(other.holders(), c.shared ? 2 : 1);
    }
}

// The source points inside a's own block, so the new text must be copied before the old block is
// released. A null pointer gives the empty string.
TEST(BufferPtr, AssignTextFromOwnData)
{
    _bufferPtr<char> a;
    a.AssignText("hello world");
    a.AssignText(a.data + 6);  // detaching must not free the source first
    EXPECT_STREQ(a.c_str(), "world");
    a.AssignText(nullptr);
    EXPECT_STREQ(a.c_str(), "");
}
