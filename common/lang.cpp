/*
 * Resolves a numbered text from the installed language tree, or else from a tree parsed once from
 * the built-in text, and copies it into a per-thread buffer.
 */
#include "common/lang.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/langtree.h"

extern const char langfile_bytes[];
extern const unsigned long langfile_bytes_size;

namespace {

constexpr size_t MessageBufferSize = 4096;

std::atomic<const VortaMultiLanguage *> installed_tree{nullptr};

const VortaMultiLanguage &builtin_tree()
{
    // The lambda runs once, on the first call.
    static const VortaMultiLanguage *tree = [] {
        auto *t = new VortaMultiLanguage;  // lives for the process; worker threads may still read it at exit
        t->LoadText(langfile_bytes, langfile_bytes_size);
        return t;
    }();
    return *tree;
}

}  // namespace

const char *lang_builtin_text_data() { return langfile_bytes; }
size_t lang_builtin_text_size() { return langfile_bytes_size; }

const VortaMultiLanguage *lang_install(const VortaMultiLanguage *tree)
{
    return installed_tree.exchange(tree);
}

const char *lang_message(int number)
{
    thread_local char buffer[MessageBufferSize];
    const VortaMultiLanguage *tree = installed_tree.load();
    if (!tree)
        tree = &builtin_tree();
    char key[16];
    // The key is the number in decimal: 12 looks up "12".
    std::snprintf(key, sizeof key, "%d", number);
    const _bufferPtr<char> text = tree->GetString(key, "");
    // Texts longer than 4095 characters are cut.
    std::strncpy(buffer, text.c_str(), MessageBufferSize - 1);
    buffer[MessageBufferSize - 1] = 0;
    return buffer;
}

const char *ui_error_caption() { return "Quondrel Error"; }
