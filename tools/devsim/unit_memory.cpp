#include "tools/devsim/unit_memory.h"

namespace devsim {

uint16_t UnitMemory::FileRecord(uint16_t file, uint16_t record) const {
    auto it = files.find(file);
    if (it == files.end() || record >= kFileRecords) return 0;
    return (*it->second)[record];
}

void UnitMemory::SetFileRecord(uint16_t file, uint16_t record, uint16_t value) {
    if (record >= kFileRecords) return;
    auto& slot = files[file];  // value-initialised: a new file reads as zeros
    if (!slot) slot = std::make_unique<std::array<uint16_t, kFileRecords>>();
    (*slot)[record] = value;
}

}  // namespace devsim
