/*
 * Tests the numbered message texts: the built-in set, the resource file compiled in, and a loaded
 * tree installed in their place. The RAII guard puts the built-in texts back when a test ends, so
 * one test's tree cannot leak into the next. Each thread receives its own result buffer from
 * lang_message, which the last test checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/lang.h"
#include "common/langtree.h"

namespace {

// The index is the message number. An empty entry means that number has no text, and the spelling
// is what the resource holds.
const char *const expected_messages[18] = {
    "Unknown Error",
    "Frames Buffer Overflow",
    "Detect unknown audio track",
    "Audio format not supported",
    "Can't initialize MPEG2 decoder",
    "Ocurred error while reading DVD video",
    "Ocurred error while seeking DVD video",
    "Scanning vob file",
    "Scanning",
    "Cannot found sequence header.",
    "",
    "Ocurred error while writing file",
    "No enough memory to allocate for reading.",
    "Can't read",
    "",
    "Failed to open IFO",
    "",
    "Width or Height can be zero.",
};

// Restores the built-in tree when a test ends.
struct InstalledTree {
    // Installing a null pointer in the destructor returns lang_message to the built-in texts.
    explicit InstalledTree(const VortaMultiLanguage *t) { lang_install(t); }
    ~InstalledTree() { lang_install(nullptr); }
};

}  // namespace

TEST(LangMessage, BuiltInTexts)
{
    for (int n = 0; n < 18; ++n)
        EXPECT_STREQ(lang_message(n), expected_messages[n]) << "message " << n;
    // Numbers past the table, negative numbers and the largest int all give the empty string
    // rather than reading outside the table.
    for (int n : {18, 19, 100, -1, 2147483647})
        EXPECT_STREQ(lang_message(n), "") << "message " << n;
    EXPECT_STREQ(ui_error_caption(), "Quondrel Error");
}

TEST(LangMessage, BuiltInTextIsTheStoredResource)
{
    // The compiled-in bytes are the resource file as stored: CR LF ends, the blank after
    // message 17's closing quote.
    const std::string builtin(lang_builtin_text_data(), lang_builtin_text_size());
    EXPECT_EQ(builtin.rfind(":+Strings\r\n0 = \"Unknown Error\"\r\n", 0), 0u);
    EXPECT_NE(builtin.find("\r\n17 = \"Width or Height can be zero.\" \r\n:-\r\n"), std::string::npos);
    // The first line feed must come straight after the first carriage return, so the first line
    // end is CR LF.
    EXPECT_EQ(builtin.find('\n'), builtin.find("\r\n") + 1);
    for (size_t i = 0; i < builtin.size(); ++i) {
        if (builtin[i] == '\n') {
            ASSERT_EQ(builtin[i - 1], '\r') << "bare line feed at " << i;
        }
    }

    // Reading the file in binary mode keeps CR LF as stored, so the comparison with the
    // compiled-in bytes is exact.
    std::ifstream file(QUONDREL_SOURCE_DIR "/resources/langfile.txt", std::ios::binary);
    ASSERT_TRUE(file);
    std::ostringstream stored;
    stored << file.rdbuf();
    EXPECT_EQ(stored.str(), builtin);

    VortaMultiLanguage tree;
    ASSERT_EQ(tree.LoadText(builtin.data(), builtin.size()), 1);
    ASSERT_NE(tree.strings, nullptr);
    EXPECT_EQ(tree.strings->children.count, 15);
}

TEST(LangMessage, InstalledTreeIsUsed)
{
    VortaMultiLanguage tree;
    // The value 0x10 is an integer, and lang_message returns integers as decimal text, so message
    // 20 reads "16". Message 2 is missing from this tree and comes back empty; it does not fall
    // back to the built-in text.
    std::string text = ":+Strings\r\n1 = \"Eins\"\r\n20 = 0x10\r\n:-\r\n";
    ASSERT_EQ(tree.Load(text.data()), 1);
    {
        InstalledTree installed(&tree);
        EXPECT_STREQ(lang_message(1), "Eins");
        EXPECT_STREQ(lang_message(20), "16");
        EXPECT_STREQ(lang_message(2), "");
    }
    EXPECT_STREQ(lang_message(1), "Frames Buffer Overflow");

    // A failed load leaves an empty tree: installed, every text is empty.
    std::string bad = ":-\r\n";
    ASSERT_EQ(tree.Load(bad.data()), 0);
    InstalledTree installed(&tree);
    EXPECT_STREQ(lang_message(1), "");
}

TEST(LangMessage, LongestTextComesBackWhole)
{
    // The longest value a 4096-character line can carry fits the result buffer.
    VortaMultiLanguage tree;
    // The line `1 = "` takes 5 characters and the closing quote takes 1, so a value of 4090
    // characters makes the line exactly 4096 long.
    const std::string value(4096 - 6, 'v');
    std::string text = ":+Strings\r\n1 = \"" + value + "\"\r\n";
    ASSERT_EQ(tree.Load(text.data()), 1);
    InstalledTree installed(&tree);
    EXPECT_EQ(std::string(lang_message(1)), value);
}

TEST(LangMessage, TwoThreadsKeepTheirOwnText)
{
    // Each thread's pointer stays its own text while the other thread asks for other numbers.
    std::atomic<int> wrong{0};
    // Each pass reads the returned text four times, so a write from the other thread between reads
    // would be counted.
    auto worker = [&wrong](int mine) {
        for (int i = 0; i < 20000; ++i) {
            const char *p = lang_message(mine);
            for (int look = 0; look < 4; ++look)
                if (std::string(p) != expected_messages[mine])
                    ++wrong;
        }
    };
    std::thread gui(worker, 5), convert(worker, 13);
    gui.join();
    convert.join();
    EXPECT_EQ(wrong.load(), 0);

    // Pointers handed to different threads are different buffers.
    const char *mine = lang_message(1);
    const char *theirs = nullptr;
    std::thread([&theirs] { theirs = lang_message(1); }).join();
    EXPECT_NE(mine, theirs);
}
