// Any bytes as a language text: the parser must neither crash nor read past the text, and a failed
// load must leave an empty tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/langtree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VortaMultiLanguage tree;
    const int ok = tree.LoadText(reinterpret_cast<const char *>(data), size);
    if (!ok && (tree.children.count != 0 || tree.strings != nullptr))
        std::abort();
    if (ok && tree.errorCode != 0)
        std::abort();
    if (!ok && tree.errorCode != 1 && tree.errorCode != 2)
        std::abort();
    for (int n = 0; n < 20; ++n)
        (void)tree.GetString(std::to_string(n).c_str(), nullptr);
    // Every value node's text form must be computable.
    for (int32_t i = 0; i < tree.children.count; ++i)
        (void)tree.children[i]->ValueText();
    return 0;
}
