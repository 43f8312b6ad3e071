// The VELT2 module's configuration: 66 words, word n being holding register 8035 + n, the
// allowed values of each parameter by module type, and the ".VLT" file that keeps one block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltsw {

constexpr unsigned kParamFirst = 8035;
constexpr int kParamWords = 66;
constexpr int kParamReadWords = 64;  // the online editor refreshes 8035..8098
using ParameterBlock = uint16_t[kParamWords];

enum ModuleType { kTypeUndeclared = 0, kTypeR = 1, kTypeT = 2 };

// Words of the parameters.
constexpr int kWordDrop = 0;
constexpr int kWordBaud1 = 1;
constexpr int kWordParity1 = 3;
constexpr int kWordNetworkId = 6;
constexpr int kWordCtsTimer = 7;
constexpr int kWordBaud2 = 33;
constexpr int kWordParity2 = 35;
constexpr int kWordTimeout = 39;
constexpr int kWordOptions = 59;
constexpr int kWordSpoofValue = 60;
constexpr uint16_t kBitSpoofing = 1u << 8;
constexpr uint16_t kBitSpoof8188 = 1u << 9;
constexpr uint16_t kBitRmwTrans = 1u << 10;

// Parity codes of the module: 0 NONE, 1 ODD, 2 EVEN.
extern const char* const kModuleParityTexts[];

// The allowed values (baud indexes or parity codes) of a word for a type, in rising order;
// empty when the word has no set.
const std::vector<uint16_t>& AllowedValues(int type, int word);
int HighestDrop(int type);
void DefaultParameters(uint16_t* block);
// Brings every parameter of the block into its allowed set for the type.
void NormaliseParameters(int type, uint16_t* block);

// ".VLT" files: 2 bytes format 1001, the 66 words, a 32-bit module type; little-endian.
constexpr uint16_t kVltFormat = 1001;
constexpr size_t kVltBytes = 138;
constexpr size_t kVltBytesWithoutType = 134;
enum class VltResult { kLoaded, kUnreadable, kIncompatible };
// Decodes a whole file's bytes into block and type; nothing is changed unless kLoaded. A file
// of 134 bytes (without the type) loads with type 1; any other size is unreadable.
VltResult DecodeVlt(const std::vector<uint8_t>& bytes, uint16_t* block, int* type);
std::vector<uint8_t> EncodeVlt(const uint16_t* block, int type);

}  // namespace veltsw
