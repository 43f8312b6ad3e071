/*
 * Holds the rules for the values of a parameter block and converts the block to and from the bytes
 * of a .VLT file. AllowedValues and HighestDrop give the limits by module type, and
 * NormaliseParameters applies them to a block. The decoder checks format, size and type but not
 * the parameters, so a decoded block may still hold values outside the allowed sets.
 */
#include "veltsw/parameters.h"

#include <algorithm>
#include <cstring>

namespace veltsw {

const char* const kModuleParityTexts[] = {"NONE", "ODD", "EVEN", nullptr};

namespace {

const std::vector<uint16_t> kNone;
// The lists must stay in rising order, because StepChoice and NormaliseParameters run binary
// searches on them.
const std::vector<uint16_t> kBaudR1 = {0, 1, 4, 5, 6, 7, 9, 11, 13, 15};
const std::vector<uint16_t> kBaudT1 = {7, 9, 11, 13, 15};
const std::vector<uint16_t> kBaudR2 = {7, 9, 11, 13, 15};
const std::vector<uint16_t> kBaudT2 = {5, 7, 9, 11, 13, 15};
const std::vector<uint16_t> kParityR = {0, 2};
const std::vector<uint16_t> kParityT = {0, 1, 2};

}  // namespace

const std::vector<uint16_t>& AllowedValues(int type, int word) {
    const bool t = type == kTypeT;
    switch (word) {
        case kWordBaud1:
            return t ? kBaudT1 : kBaudR1;
        case kWordBaud2:
            return t ? kBaudT2 : kBaudR2;
        case kWordParity1:
        case kWordParity2:
            return t ? kParityT : kParityR;
        default:
            return kNone;
    }
}

int HighestDrop(int type) {
    return type == kTypeT ? 31 : 99;
}

// The defaults suit both types: baud index 13 and parity 2 are in the lists of both ports, so
// NormaliseParameters leaves them unchanged.
void DefaultParameters(uint16_t* block) {
    std::fill(block, block + kParamWords, 0);
    block[kWordDrop] = 1;
    block[kWordBaud1] = 13;
    block[kWordParity1] = 2;
    block[kWordNetworkId] = 0;
    block[kWordCtsTimer] = 10;
    block[kWordBaud2] = 13;
    block[kWordParity2] = 2;
    block[kWordTimeout] = 1000;
    block[kWordOptions] = 0;
    block[kWordSpoofValue] = 8188;
}

void NormaliseParameters(int type, uint16_t* block) {
    if (block[kWordDrop] < 1 || block[kWordDrop] > HighestDrop(type)) block[kWordDrop] = 1;
    if (type != kTypeT && block[kWordNetworkId] > 255) block[kWordNetworkId] = 0;
    for (int word : {kWordBaud1, kWordParity1, kWordBaud2, kWordParity2}) {
        const std::vector<uint16_t>& allowed = AllowedValues(type, word);
        if (std::find(allowed.begin(), allowed.end(), block[word]) != allowed.end()) continue;
        // A value not in the list is replaced by the next larger one, or by the first if none is
        // larger. For port 2 of type R, baud index 8 becomes 9 and 16 becomes 7.
        const auto larger = std::upper_bound(allowed.begin(), allowed.end(), block[word]);
        block[word] = larger != allowed.end() ? *larger : allowed.front();
    }
}

VltResult DecodeVlt(const std::vector<uint8_t>& b, uint16_t* block, int* type) {
    if (b.size() < 2) return VltResult::kUnreadable;
    // The format is tested before the exact size, so a file of another format is reported as
    // incompatible even when its length differs too.
    if (static_cast<uint16_t>(b[0] | (b[1] << 8)) != kVltFormat) return VltResult::kIncompatible;
    // A file cut short, or longer than any this program writes, is not half loaded.
    if (b.size() != kVltBytes && b.size() != kVltBytesWithoutType) return VltResult::kUnreadable;
    uint16_t words[kParamWords];
    for (int i = 0; i < kParamWords; ++i)
        words[i] = static_cast<uint16_t>(b[2 + 2 * static_cast<size_t>(i)] |
                                         (b[3 + 2 * static_cast<size_t>(i)] << 8));
    if (b.size() == kVltBytes) {
        uint32_t t = 0;
        for (int i = 3; i >= 0; --i)
            t = (t << 8) | b[kVltBytesWithoutType + static_cast<size_t>(i)];
        // The last check comes before anything is stored, which is how a refused file leaves the
        // caller's data alone. Type 0, undeclared, is accepted.
        if (t > kTypeT) return VltResult::kIncompatible;
        *type = static_cast<int>(t);
    } else {
        *type = kTypeR;
    }
    std::memcpy(block, words, sizeof words);
    return VltResult::kLoaded;
}

std::vector<uint8_t> EncodeVlt(const uint16_t* block, int type) {
    std::vector<uint8_t> b(kVltBytes, 0);
    b[0] = kVltFormat & 0xFF;
    b[1] = kVltFormat >> 8;
    // Word i lies at byte 2 + 2i: word 65 fills bytes 132 and 133, and the type follows at 134.
    for (int i = 0; i < kParamWords; ++i) {
        b[2 + 2 * static_cast<size_t>(i)] = static_cast<uint8_t>(block[i] & 0xFF);
        b[3 + 2 * static_cast<size_t>(i)] = static_cast<uint8_t>(block[i] >> 8);
    }
    const uint32_t t = static_cast<uint32_t>(type);
    for (int i = 0; i < 4; ++i)
        b[kVltBytesWithoutType + static_cast<size_t>(i)] = static_cast<uint8_t>(t >> (8 * i));
    return b;
}

}  // namespace veltsw
