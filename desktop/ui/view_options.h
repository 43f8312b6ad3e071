// What a device window's View menu adds to its register editor beyond the five columns: the
// multi-register format columns and the poll interval. A desktop file keeps them beside each
// connection record as a short text.
#pragma once
#include <string>
#include <string_view>

#include "desktop/ui/register_formats.h"

namespace tsltool {

// The View menu's poll intervals in milliseconds; 0 is "As fast as possible" (cycles back to
// back).
inline constexpr int kPollIntervals[] = {0, 100, 250, 500, 1000, 5000};
inline constexpr int kPollIntervalCount = 6;
// No interval chosen: the polling thread keeps the pacing it starts with.
inline constexpr int kPollNotChosen = -1;

// "As fast as possible", "100 ms", ..., "1 s", "5 s".
const char* PollIntervalText(int ms);

struct ViewOptions {
    EditorFormats formats;
    int pollIntervalMs = kPollNotChosen;
    bool operator==(const ViewOptions& other) const {
        return formats == other.formats && pollIntervalMs == other.pollIntervalMs;
    }
};

// "u32=ABCD s32=off f32=CDAB f64=off text=8 poll=500" (no poll word when none was chosen) and
// back; reading ignores words it does not know. False, with *options unchanged, when a known
// word has a value it cannot take.
std::string ViewOptionsText(const ViewOptions& options);
bool ParseViewOptionsText(std::string_view text, ViewOptions* options);

}  // namespace tsltool
