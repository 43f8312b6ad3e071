/*
 * Turns view options into one line of words and back. FormatsText() and ParseFormatsText() handle
 * the format words; the code here adds the poll word and the menu text of an interval.
 */
#include "desktop/ui/view_options.h"

#include <algorithm>
#include <sstream>

namespace tsltool {
namespace {

constexpr const char* kPollWord = "poll=";

}  // namespace

const char* PollIntervalText(int ms) {
    switch (ms) {
        case 0:
            return "As fast as possible";
        case 100:
            return "100 ms";
        case 250:
            return "250 ms";
        case 500:
            return "500 ms";
        case 1000:
            return "1 s";
        case 5000:
            return "5 s";
        default:
            break;
    }
    // Reached for an interval not in the menu, kPollNotChosen included.
    return "";
}

std::string ViewOptionsText(const ViewOptions& options) {
    std::string text = FormatsText(options.formats);
    if (options.pollIntervalMs != kPollNotChosen)
        text += std::string(" ") + kPollWord + std::to_string(options.pollIntervalMs);
    return text;
}

bool ParseViewOptionsText(std::string_view text, ViewOptions* options) {
    ViewOptions read;
    if (!ParseFormatsText(text, &read.formats)) return false;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        if (word.rfind(kPollWord, 0) != 0) continue;
        const std::string value = word.substr(std::string_view(kPollWord).size());
        // Compared as text, so no number conversion can fail or overflow: "500" matches, while
        // "0500", "500ms" and "-1" are refused.
        const auto known = std::find_if(std::begin(kPollIntervals), std::end(kPollIntervals),
                                        [&](int ms) { return std::to_string(ms) == value; });
        if (known == std::end(kPollIntervals)) return false;
        // When the poll word is repeated, the last one counts.
        read.pollIntervalMs = *known;
    }
    *options = read;
    return true;
}

}  // namespace tsltool
