#include "tools/devsim/unit_memory.h"

namespace devsim {

namespace {
uint32_t Key(uint16_t file, uint16_t record) {
    return static_cast<uint32_t>(file) << 16 | record;
}
}  // namespace

UnitMemory::~UnitMemory() {
    budget->Give(records_.size());
}

uint16_t UnitMemory::FileRecord(uint16_t file, uint16_t record) const {
    auto it = records_.find(Key(file, record));
    return it == records_.end() ? 0 : it->second;
}

bool UnitMemory::WriteFileRecords(const RecordWrite* writes, size_t count) {
    // A record written twice in one request counts twice here: the refusal may come one
    // record early, never late.
    size_t added = 0;
    for (size_t i = 0; i < count; ++i)
        if (writes[i].value != 0 && !records_.count(Key(writes[i].file, writes[i].record))) ++added;
    if (added && !budget->Take(added)) return false;
    size_t before = records_.size();
    for (size_t i = 0; i < count; ++i) {
        const RecordWrite& w = writes[i];
        if (w.record >= kFileRecords) continue;
        if (w.value != 0)
            records_[Key(w.file, w.record)] = w.value;
        else
            records_.erase(Key(w.file, w.record));
    }
    // Give back what was taken but not used, and what zeros erased.
    size_t after = records_.size();
    if (before + added > after) budget->Give(before + added - after);
    return true;
}

void UnitMemory::ClearFileRecords() {
    budget->Give(records_.size());
    records_.clear();
}

}  // namespace devsim
