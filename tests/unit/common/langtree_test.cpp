/*
 * Tests the tree that the language text loads into. Each line is a comment, a section command
 * (`:+name` opens, `:-` closes) or a dotted path with a value, and each case checks the return
 * code, error code and failing line. Loading replaces the previous tree. Any failure leaves the
 * tree empty, with the strings pointer null, and GetString then finds nothing. Nodes are reached
 * through the at() helper, which walks the dotted path one name at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/langtree.h"

namespace {

// Passes the string's data, which std::string keeps zero-terminated, so Load gets a C string.
int load(VortaMultiLanguage &tree, std::string text) { return tree.Load(text.data()); }

// Splits the path at each dot and looks up the next name among the current node's children. Before
// each lookup, it stops with null if the current node is missing or is a plain value. For
// "Form.Inner.x" the walk goes root, then Form, then Inner, then x.
const VortaMultiProperty *at(const VortaMultiObj *obj, const std::string &dotted)
{
    const VortaMultiProperty *node = obj;
    size_t start = 0;
    for (;;) {
        const size_t dot = dotted.find('.', start);
        const std::string name = dotted.substr(start, dot == std::string::npos ? dot : dot - start);
        if (!node || !node->isObject)
            return nullptr;
        node = static_cast<const VortaMultiObj *>(node)->FindChild(name.c_str());
        if (dot == std::string::npos)
            return node;
        start = dot + 1;
    }
}

// Returns "<missing>" for an absent path, so a failed lookup cannot match any expected value text.
std::string text_of(const VortaMultiObj *root, const std::string &path)
{
    const VortaMultiProperty *p = at(root, path);
    return p ? p->ValueText() : "<missing>";
}

}  // namespace

TEST(LangTree, LineEnds)
{
    // Each case's text must yield a = 1 and b = 2 under the strings object. When the load fails,
    // the case checks instead that nothing was kept.
    struct Case {
        const char *what;
        std::string text;
        int ok;
        std::string a, b;
    } cases[] = {
        {"CR LF", ":+Strings\r\na = 1\r\nb = 2\r\n:-\r\n", 1, "1", "2"},
        {"LF only", ":+Strings\na = 1\nb = 2\n:-\n", 1, "1", "2"},
        {"CR only", ":+Strings\ra = 1\rb = 2\r:-\r", 1, "1", "2"},
        {"blank LF lines are part of the line end", ":+Strings\r\n\n\na = 1\n\nb = 2", 1, "1", "2"},
        {"no end after last line", ":+Strings\r\na = 1\r\nb = 2", 1, "1", "2"},
        // While a carriage return remains, a lone line feed stays inside the line.
        {"mixed: LF before a later CR joins lines", ":+Strings\na = 1\r\nb = 2\r\n", 0, "", ""},
        {"mixed: LF after the last CR splits", ":+Strings\r\na = 1\nb = 2\n", 1, "1", "2"},
        {"mixed: quoted text keeps the LF", ":+Strings\r\na = \"x\ny\"\r\nb = 2\r\n", 1, "x\ny", "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VortaMultiLanguage tree;
        EXPECT_EQ(load(tree, c.text), c.ok);
        // On failure, both the strings pointer and the root's children must be empty, not left
        // half-built.
        if (!c.ok) {
            EXPECT_EQ(tree.strings, nullptr);
            EXPECT_EQ(tree.children.count, 0);
            continue;
        }
        ASSERT_NE(tree.strings, nullptr);
        EXPECT_EQ(tree.GetString("a", "?").c_str(), c.a);
        EXPECT_EQ(tree.GetString("b", "?").c_str(), c.b);
    }
}

TEST(LangTree, LineLengthLimit)
{
    struct Case {
        size_t length;
        int ok, error, line;
    } cases[] = {
        {4095, 1, 0, 0},
        {4096, 1, 0, 0},
        {4097, 0, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // A comment line of the given length, between two good lines.
        std::string long_line = ";" + std::string(c.length - 1, 'x');
        for (const char *end : {"\r\n", "\n"}) {
            VortaMultiLanguage tree;
            std::string text = std::string(":+Strings") + end + "a = 1" + end + long_line + end + ":-" + end;
            EXPECT_EQ(load(tree, text), c.ok);
            EXPECT_EQ(tree.errorCode, c.error);
            if (!c.ok) {
                EXPECT_EQ(tree.lineNumber, c.line);
            }
        }
    }
    // The limit counts a value line as well, up to its line end only.
    VortaMultiLanguage tree;
    // Five characters of `a = "`, 4091 of value and the closing quote make 4097. Dropping one
    // value character brings the line to 4096, which loads.
    std::string value(4097 - 6, 'v');
    EXPECT_EQ(load(tree, ":+S\r\na = \"" + value + "\"\r\n"), 0);  // 4097 characters
    EXPECT_EQ(tree.errorCode, 1);
    EXPECT_EQ(load(tree, ":+S\r\na = \"" + value.substr(1) + "\"\r\n"), 1);
}

TEST(LangTree, Values)
{
    struct Case {
        const char *line;
        int ok;
        const char *text;  // the value as text when ok
        int kind;          // variant index: 1 text, 2 integer, 3 double
    } cases[] = {
        {"a = 5", 1, "5", 2},
        {"a=5", 1, "5", 2},
        {"a\t=\t5\t", 1, "5", 2},
        {"a = 5 ; note", 1, "5", 2},
        {"a = 5;note", 1, "5", 2},
        {"a = 5x", 0, "", 0},
        {"a = -5", 0, "", 0},
        {"a = +5", 0, "", 0},
        {"a =", 1, "0", 2},
        {"a =   ", 1, "0", 2},
        {"a = ; only a comment", 1, "0", 2},
        {"a = 007", 1, "7", 2},
        {"a = 4294967295", 1, "-1", 2},  // 32-bit arithmetic wraps
        {"a = 0x", 1, "0", 2},
        {"a = 0x1F", 1, "31", 2},
        {"a = 0XfF", 1, "255", 2},
        {"a = 0x80000000", 1, "-2147483648", 2},
        {"a = 0x123456789", 1, "591751049", 2},  // wraps: 0x23456789
        {"a = 0x1G", 0, "", 0},
        {"a = 2.5", 1, "2.5", 3},
        {"a = 2.", 1, "2", 3},
        {"a = .5", 1, "0.5", 3},
        {"a = 100000000000000000000.0", 1, "1E20", 3},
        {"a = 0.00001", 1, "1E-5", 3},
        {"a = 1.2.3", 0, "", 0},
        {"a = 1.5x", 0, "", 0},
        {"a = 0x1.5", 0, "", 0},
        {"a = word", 0, "", 0},
        {"a = word.other", 0, "", 0},
        {"a = 5 5", 1, "5", 2},  // after a blank the rest of the line is not looked at
        {"a = \"text\"", 1, "text", 1},
        {"a = 'text'", 1, "text", 1},
        {"a = \"\"", 1, "", 1},
        {"a = 'it\\'s'", 1, "it's", 1},
        {"a = \"say \\\"hi\\\"\"", 1, "say \"hi\"", 1},
        {"a = \"it's\"", 1, "it's", 1},
        {"a = \"x\" trailing words ignored", 1, "x", 1},
        {"a = \"x\"junk", 1, "x", 1},
        {"a = \"1\\n2\\N3\\r4\\R5\"", 1, "1\n2\n3\r4\r5", 1},
        {"a = \"\\q\\\\z\"", 1, "q\\z", 1},
        {"a = \"unterminated", 0, "", 0},
        {"a = \"ends in escaped quote\\\"", 0, "", 0},
        {"a = 'mixed\"", 0, "", 0},
        {"a 5", 0, "", 0},
        {"a == 5", 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VortaMultiLanguage tree;
        EXPECT_EQ(load(tree, std::string(":+Strings\r\n") + c.line + "\r\n:-\r\n"), c.ok);
        if (!c.ok) {
            EXPECT_EQ(tree.errorCode, 2);
            EXPECT_EQ(tree.lineNumber, 2);
            continue;
        }
        // The value's kind is checked from the variant index as well as its text. GetString must
        // give the same text as ValueText for every kind.
        const VortaMultiProperty *a = at(&tree, "Strings.a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value.index(), static_cast<size_t>(c.kind));
        EXPECT_EQ(a->ValueText(), c.text);
        EXPECT_EQ(tree.GetString("a", "?").c_str(), std::string(c.text));
    }
}

// A failing case must report error code 2, the line number of the offending line, and a root with
// no children. A section left open at end of text still loads.
TEST(LangTree, PathsAndSections)
{
    struct Case {
        const char *what;
        const char *text;
        int ok;
        int line;  // failing line when not ok
    } cases[] = {
        {"dotted path creates objects", "b.c = 1\r\n", 1, 0},
        {"assigning to an object fails", "b.c = 1\r\nb = 2\r\n", 0, 2},
        {"path through a plain value fails", "b = 2\r\nb.c = 1\r\n", 0, 2},
        {"section over a plain value fails", "b = 2\r\n:+b\r\n", 0, 2},
        {"section reopens an object", "b.c = 1\r\n:+b\r\nd = 2\r\n:-\r\n", 1, 0},
        {"close on first line", ":-\r\n", 0, 1},
        {"close twice", ":+A\r\n:-\r\n:- extra\r\n", 0, 3},
        {"close ignores the rest", ":+A\r\n:- anything at all\r\n", 1, 0},
        {"open without a name", ":+\r\n", 0, 1},
        {"open with blank name", ":+   ; x\r\n", 0, 1},
        {"open then comment", ":+ A ; note\r\n:-\r\n", 1, 0},
        {"open with bad name", ":+A-B\r\n", 0, 1},
        {"unknown section command", "\r\n:x\r\n", 0, 2},
        {"empty path part", "a..b = 1\r\n", 0, 1},
        {"path ends in a dot", "a. = 1\r\n", 0, 1},
        {"line not starting with a name", "\r\n; c\r\n  \r\n= 1\r\n", 0, 4},
        {"comments and blanks", "; one\r\n\t; two\r\n   \r\n", 1, 0},
        {"section left open is fine", ":+A\r\na = 1\r\n", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VortaMultiLanguage tree;
        EXPECT_EQ(load(tree, c.text), c.ok);
        if (c.ok) {
            EXPECT_EQ(tree.errorCode, 0);
        } else {
            EXPECT_EQ(tree.errorCode, 2);
            EXPECT_EQ(tree.lineNumber, c.line);
            EXPECT_EQ(tree.children.count, 0);
        }
    }
}

// A section opened inside Form adds to Form's children, and a later dotted path can reach into
// that same object. Reassigning Caption keeps its first position among Form's children.
TEST(LangTree, TreeShape)
{
    VortaMultiLanguage tree;
    ASSERT_EQ(load(tree, ":+Form\r\n"
                         "Caption = \"Main\"\r\n"
                         "List.Columns.0 = \"Name\"\r\n"
                         ":+Inner\r\nx = 1\r\n:-\r\n"
                         "Caption = \"Again\"\r\n"
                         ":-\r\n"
                         "Form.Inner.y = 2.5\r\n"
                         ":+Strings\r\n1 = 'one'\r\n:-\r\n"),
              1);
    EXPECT_EQ(text_of(&tree, "Form.Caption"), "Again");  // overwritten in place
    EXPECT_EQ(text_of(&tree, "Form.List.Columns.0"), "Name");
    EXPECT_EQ(text_of(&tree, "Form.Inner.x"), "1");
    EXPECT_EQ(text_of(&tree, "Form.Inner.y"), "2.5");
    // The node named Columns takes the VortaMultiColumns type, while its parent List is a plain
    // object.
    EXPECT_NE(dynamic_cast<const VortaMultiColumns *>(at(&tree, "Form.List.Columns")), nullptr);
    EXPECT_EQ(dynamic_cast<const VortaMultiColumns *>(at(&tree, "Form.List")), nullptr);
    EXPECT_EQ(at(&tree, "Form.List")->isObject, 1);
    EXPECT_EQ(at(&tree, "Form.Inner.x")->isObject, 0);
    const auto *form = static_cast<const VortaMultiObj *>(at(&tree, "Form"));
    ASSERT_EQ(form->children.count, 3);  // in the order first named
    EXPECT_STREQ(form->children[0]->name.c_str(), "Caption");
    EXPECT_STREQ(form->children[1]->name.c_str(), "List");
    EXPECT_STREQ(form->children[2]->name.c_str(), "Inner");
    EXPECT_EQ(at(&tree, "form"), nullptr);  // names are case-sensitive
    ASSERT_NE(tree.strings, nullptr);
    EXPECT_STREQ(tree.GetString("1", "").c_str(), "one");
    EXPECT_STREQ(tree.GetString("2", "dflt").c_str(), "dflt");
    // GetString with a null default returns an empty string rather than failing.
    EXPECT_STREQ(tree.GetString("2", nullptr).c_str(), "");
}

// A plain value named Strings does not set the strings pointer. GetString then looks nowhere else,
// so it returns the default even though a node with that name exists.
TEST(LangTree, StringsMustBeAnObject)
{
    VortaMultiLanguage tree;
    ASSERT_EQ(load(tree, "Strings = 5\r\n"), 1);
    EXPECT_EQ(tree.strings, nullptr);
    EXPECT_STREQ(tree.GetString("Strings", "d").c_str(), "d");
}

// Each successful Load drops the previous tree. The third load fails on its last line, after 3 =
// 'c' was already read, and the whole tree is still cleared.
TEST(LangTree, ReloadAndFailureClear)
{
    VortaMultiLanguage tree;
    ASSERT_EQ(load(tree, ":+Strings\r\n1 = 'a'\r\n"), 1);
    ASSERT_EQ(load(tree, ":+Strings\r\n2 = 'b'\r\n"), 1);
    EXPECT_STREQ(tree.GetString("1", "none").c_str(), "none");  // the earlier tree is gone
    EXPECT_STREQ(tree.GetString("2", "").c_str(), "b");
    ASSERT_EQ(load(tree, ":+Strings\r\n3 = 'c'\r\n3 = x\r\n"), 0);
    EXPECT_EQ(tree.strings, nullptr);
    EXPECT_EQ(tree.children.count, 0);
    EXPECT_STREQ(tree.GetString("3", "").c_str(), "");
}

// The text begins with bytes FF FE and each UTF-16 unit is written low byte first. After loading,
// é comes back as the single byte 0xE9, and the CJK character becomes '?'.
TEST(LangTree, LoadTextAcceptsUtf16)
{
    const std::u16string wide = u":+Strings\r\n1 = \"\u00e9t\u00e9 \u4e2d\"\r\n:-\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    VortaMultiLanguage tree;
    ASSERT_EQ(tree.LoadText(bytes.data(), bytes.size()), 1);
    EXPECT_STREQ(tree.GetString("1", "").c_str(), "\xE9t\xE9 ?");
}
