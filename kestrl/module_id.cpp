/*
 * Queries the connected module over the link and paints one 20-character field; a failed read or a
 * zero model falls through to blanks.
 */
#include "kestrl/module_id.h"

#include <cstdint>

#include "console/console.h"
#include "fieldbus/link.h"
#include "kestrl/viewer_state.h"

namespace kestrl {

void ShowModuleId() {
    ViewerOptions& o = Options();
    if (o.suppressStatus) return;
    uint16_t model = 0;
    if (fieldbus::Read4X(o.handle, kModelRegister, 1, &model) && model != 0) {
        // Clearing the low four bits lets 0x9990 to 0x999F through to the text read; 0x9980 prints
        // as Model 39296.
        if ((model & 0xFFF0) != 0x9990) {
            console::PrintAtFormat("Model %d", 3, 60, 20, ' ', 2, model);
            return;
        }
        uint16_t words[11] = {};
        if (fieldbus::Read4X(o.handle, kIdentRegister, 11, words)) {
            char text[21] = {};
            // High byte first, so 0x4142 becomes "AB"; text[20] stays zero and ends the string.
            for (int i = 0; i < 10; ++i) {
                text[2 * i] = static_cast<char>(words[i] >> 8);
                text[2 * i + 1] = static_cast<char>(words[i] & 0xFF);
            }
            console::PrintAt(text, 3, 60, 20, ' ', 2);
            return;
        }
    }
    console::PrintAt("", 3, 60, 20, ' ', 0);
}

}  // namespace kestrl
