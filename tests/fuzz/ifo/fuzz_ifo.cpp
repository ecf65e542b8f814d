// Title-set IFO parsing on arbitrary bytes: no read outside the input, no leak, and a table that is
// either empty or holds only cells and labels that hang together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvdsource/disc/ifo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TitleTable table{0, nullptr};
    if (ifo_read_title_table(data, size, &table)) {
        for (int i = 0; i < table.count; ++i) {
            const DvdTitle &t = table.titles[i];
            if (!t.label || t.audio_count < 0 || t.audio_count > 32 || t.subpic_count < 0 ||
                t.subpic_count > 32)
                std::abort();
            if ((t.cell_count == 0) != (t.cells == nullptr))
                std::abort();
            for (int c = 0; c < t.cell_count; ++c)
                if (t.cells[c].first_sector > t.cells[c].last_sector || t.cells[c].first_sector < 0 ||
                    t.cells[c].chapter < 0)
                    std::abort();
            for (int a = 0; a < t.audio_count; ++a)
                if (std::strlen(t.audio_labels[a]) == 0)
                    std::abort();
        }
    } else if (table.count != 0 || table.titles != nullptr) {
        std::abort();
    }
    title_table_free(&table);
    return 0;
}
