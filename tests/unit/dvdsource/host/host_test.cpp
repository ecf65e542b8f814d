/*
 * Tests for the host services: message boxes, error boxes shown once, progress, message pumping
 * and mem_copy. Most tests install a FakeHost through ScopedHost, which records each box with its
 * text, caption, type, answer and thread, plus each progress event and each pump. One test removes
 * the installed host and checks the headless host instead. The threaded tests check that duplicate
 * errors are suppressed under contention, that answers come back unchanged, and that
 * message_box_hook can send a box to another thread. Tests that change shared state, such as the
 * hook, the GUI thread or the headless answer, set it back before they end.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dvdsource/host.h"
#include "support/fake_host.h"

TEST(FakeHost, RecordsTextsCaptionsAndTypes)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // One scripted answer. The first box takes IDNO, and later boxes get IDOK for MB_OK and IDYES
    // for MB_YESNO.
    fake.answer({IDNO});
    EXPECT_EQ(ui_message_box(nullptr, lang_message(2), "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ui_message_box(nullptr, "second", "Info", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(ui_message_box(nullptr, "third", "Q", MB_YESNO), IDYES);  // script used up
    // Recorded as a fourth box with the "Quondrel Error" caption and MB_OK | MB_ICONERROR.
    ui_show_error_once(lang_message(13));

    const auto boxes = fake.boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Detect unknown audio track");
    EXPECT_EQ(boxes[0].caption, "Question");
    EXPECT_TRUE(boxes[0].is_question());
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[3].text, "Can't read");
    EXPECT_EQ(boxes[3].caption, "Quondrel Error");
    EXPECT_EQ(boxes[3].type, MB_OK | MB_ICONERROR);
    // The one scripted answer was used, so nothing is left over.
    EXPECT_EQ(fake.unused_answers(), 0u);

    // Progress calls are recorded in order as Begin, a step with its status and value, then End.
    ui_progress_begin("Scanning vob file");
    ui_progress_step("Scanning", 40);
    ui_progress_end();
    const auto p = fake.progress();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].kind, FakeHost::Progress::Begin);
    EXPECT_EQ(p[1].status, "Scanning");
    EXPECT_EQ(p[1].value, 40);
    EXPECT_EQ(p[2].kind, FakeHost::Progress::End);
}

TEST(HostServices, ResultCodesKeepTheirValues)
{
    // The source tests answers against these numbers.
    EXPECT_EQ(IDOK, 1);
    EXPECT_EQ(IDYES, 6);
    EXPECT_EQ(IDNO, 7);
    EXPECT_EQ(MB_YESNO, 4u);
    EXPECT_EQ(MB_ICONERROR, 0x10u);
}

TEST(HostServices, ShowErrorOnce)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // Both strings are 256 characters long and differ only in the last one, so they match in the
    // first 255 characters that are remembered.
    const std::string long_a = std::string(255, 'x') + "A";
    const std::string long_b = std::string(255, 'x') + "B";
    struct Step {
        std::string text;
        bool shown;
    } steps[] = {
        {"read error", true},
        {"read error", false},  // same text: no second box
        {"read error", false},
        {"seek error", true},
        {"read error", true},  // a different text in between makes it show again
        {"", true},
        {"", false},
        {long_a, true},
        {long_b, false},  // only the first 255 characters are remembered
        {"read error", true},
    };
    // Adding the bool counts one for each step that should show a box. The count is checked after
    // every call, so a wrong step fails at once.
    size_t expected = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.text.substr(0, 20));
        ui_show_error_once(s.text.c_str());
        expected += s.shown;
        ASSERT_EQ(fake.boxes().size(), expected);
        if (s.shown) {
            EXPECT_EQ(fake.boxes().back().text, s.text);  // shown whole, even when long
        }
    }
    // Clears the remembered text, so the last text shown appears again.
    ui_forget_error_once();
    ui_show_error_once("read error");
    EXPECT_EQ(fake.boxes().size(), expected + 1);
}

TEST(HostServices, ShowErrorOnceFromTwoThreads)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // 4000 calls with one text from two threads must give exactly one box. Checking the remembered
    // text and storing it has to happen as one step.
    auto spam = [] {
        for (int i = 0; i < 2000; ++i)
            ui_show_error_once("Ocurred error while reading DVD video");
    };
    std::thread a(spam), b(spam);
    a.join();
    b.join();
    EXPECT_EQ(fake.boxes().size(), 1u);
}

TEST(HostServices, HeadlessDefaultRecordsAndAnswersBySetting)
{
    HeadlessHost &headless = host_headless();
    // With no host installed, calls go to the headless host.
    host_install(nullptr);
    // Clears the remembered error and the earlier messages so the counts below start from zero.
    ui_forget_error_once();
    headless.clear_messages();
    // The headless host answers questions with IDYES until set_question_answer changes it.
    EXPECT_EQ(ui_message_box(nullptr, "q1", "c", MB_YESNO), IDYES);
    headless.set_question_answer(IDNO);
    EXPECT_EQ(ui_message_box(nullptr, "q2", "c", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ui_message_box(nullptr, "note", "c", MB_OK), IDOK);
    ui_show_error_once("boom");
    ui_progress_begin("x");  // nowhere to show it; nothing fails
    ui_progress_step("x", 50);
    ui_progress_end();
    ui_pump_messages();
    // Sets the default back for later tests.
    headless.set_question_answer(IDYES);
    const auto m = headless.messages();
    // q1, q2, note and boom are recorded. The progress calls and the pump leave nothing.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].text, "q2");
    EXPECT_EQ(m[3].text, "boom");
    EXPECT_EQ(m[3].caption, "Quondrel Error");
    ui_forget_error_once();
}

TEST(HostServices, QuestionFromAnotherThreadComesBackUnchanged)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // 42 is no result code, so getting it back shows the answer passes through unchanged.
    fake.answer({IDNO, IDYES, 42});
    std::vector<int> results;
    std::thread worker([&results] {
        for (int i = 0; i < 3; ++i)
            results.push_back(ui_message_box(nullptr, lang_message(2), "Audio", MB_YESNO | MB_ICONQUESTION));
    });
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    EXPECT_EQ(results, (std::vector<int>{IDNO, IDYES, 42}));
    const auto boxes = fake.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Detect unknown audio track");
    // No hook is installed, so the box is recorded on the worker thread that asked.
    EXPECT_EQ(boxes[0].thread, worker_id);
}

namespace {

// Stands in for the conversion worker's hook: hands the box to the GUI thread, which answers it
// through the installed services, and waits for the answer.
struct GuiHandOver {
    // Guards pending and answer, which both threads read and write.
    std::mutex lock;
    std::condition_variable cv;
    std::function<int()> pending;
    std::optional<int> answer;
} handover;

// Posts the box as a closure, then blocks until the GUI side fills in answer. The worker waits the
// whole time, so the captured text and caption pointers stay valid.
int hand_to_gui(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    std::unique_lock<std::mutex> g(handover.lock);
    // Without this reset, the answer left from the last box would end the wait at once.
    handover.answer.reset();
    handover.pending = [owner, text, caption, type] { return host_message_box(owner, text, caption, type); };
    handover.cv.notify_all();
    handover.cv.wait(g, [] { return handover.answer.has_value(); });
    return *handover.answer;
}

}  // namespace

TEST(HostServices, QuestionOnWorkerIsAnsweredOnGuiThread)
{
    FakeHost fake;
    ScopedHost installed(fake);
    fake.answer({IDNO, IDYES});
    // With the hook set, the worker's ui_message_box goes through hand_to_gui instead of straight
    // to the host.
    message_box_hook = hand_to_gui;

    std::vector<int> results;
    std::thread worker([&results] {
        results.push_back(ui_message_box(nullptr, lang_message(2), "Audio", MB_YESNO | MB_ICONQUESTION));
        results.push_back(ui_message_box(nullptr, "again?", "Audio", MB_YESNO));
    });
    // This thread plays the GUI thread: it answers two boxes.
    for (int i = 0; i < 2; ++i) {
        std::unique_lock<std::mutex> g(handover.lock);
        // Waits until a closure has been posted.
        handover.cv.wait(g, [] { return static_cast<bool>(handover.pending); });
        auto box = std::move(handover.pending);
        // Clears pending on purpose, because a moved-from std::function is left in an unspecified
        // state.
        handover.pending = nullptr;
        // Runs host_message_box on this thread while holding the lock. The worker is waiting on
        // cv, so it does not need the lock until notified.
        handover.answer = box();
        handover.cv.notify_all();
    }
    worker.join();
    // Cleared so later tests call the host directly.
    message_box_hook = nullptr;

    EXPECT_EQ(results, (std::vector<int>{IDNO, IDYES}));
    const auto boxes = fake.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Detect unknown audio track");
    EXPECT_EQ(boxes[0].caption, "Audio");
    // Both boxes were recorded on this thread, not on the worker.
    EXPECT_EQ(boxes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(boxes[1].thread, std::this_thread::get_id());
}

TEST(HostServices, PumpRunsOnlyOnTheGuiThread)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // Marks the calling thread as the GUI thread. Pumps count only when made from it.
    host_set_gui_thread();
    EXPECT_TRUE(host_on_gui_thread());
    ui_pump_messages();
    ui_pump_messages();
    EXPECT_EQ(fake.pumps(), 2);
    std::thread worker([] {
        EXPECT_FALSE(host_on_gui_thread());
        for (int i = 0; i < 5; ++i)
            ui_pump_messages();
    });
    worker.join();
    EXPECT_EQ(fake.pumps(), 2);

    // Another thread marked as the GUI thread takes over.
    std::thread([] {
        host_set_gui_thread();
        ui_pump_messages();
    }).join();
    EXPECT_EQ(fake.pumps(), 3);
    ui_pump_messages();
    EXPECT_EQ(fake.pumps(), 3);
    // Takes the GUI role back for the tests that follow.
    host_set_gui_thread();
}

TEST(HostServices, MemCopy)
{
    unsigned char src[16], dst[24];
    for (int i = 0; i < 16; ++i)
        src[i] = static_cast<unsigned char>(0xA0 + i);
    // The counts cover zero, values around 4 and 8, and the full 16 bytes.
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 15u, 16u}) {
        for (size_t offset : {0u, 1u, 3u}) {  // unaligned destinations too
            SCOPED_TRACE(testing::Message() << "count " << count << " offset " << offset);
            // Every byte starts as 0x55, so any write outside the copied range shows up.
            std::memset(dst, 0x55, sizeof dst);
            // Like memcpy, it returns the destination.
            EXPECT_EQ(mem_copy(dst + offset, src, count), dst + offset);
            EXPECT_EQ(std::memcmp(dst + offset, src, count), 0);
            for (size_t i = 0; i < sizeof dst; ++i) {
                if (i < offset || i >= offset + count) {
                    ASSERT_EQ(dst[i], 0x55) << "byte " << i << " outside the copy changed";
                }
            }
        }
    }
    // Installing sets mem_copy_hook to mem_copy.
    mem_copy_install();
    EXPECT_EQ(mem_copy_hook, &mem_copy);
}
