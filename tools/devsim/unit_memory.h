// The data of one simulated controller: four tables of 65536 points and the 6x files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/devsim/record_budget.h"

namespace devsim {

constexpr uint32_t kTableSize = 65536;
constexpr uint16_t kFileRecords = 10000;

// One 6x record to store.
struct RecordWrite {
    uint16_t file;
    uint16_t record;  // below kFileRecords
    uint16_t value;
};

struct UnitMemory {
    // Held for a whole request, so that every client sees whole registers and whole writes.
    std::mutex mutex;
    std::vector<uint8_t> coils = std::vector<uint8_t>(kTableSize);
    std::vector<uint8_t> inputs = std::vector<uint8_t>(kTableSize);
    std::vector<uint16_t> inputRegs = std::vector<uint16_t>(kTableSize);
    std::vector<uint16_t> holding = std::vector<uint16_t>(kTableSize);
    // The budget the stored records count against; a Station shares one among its memories.
    std::shared_ptr<RecordBudget> budget = std::make_shared<RecordBudget>(kDefaultRecordLimit);

    // Caller holds the mutex. A record never written (or last written 0) reads as 0.
    uint16_t FileRecord(uint16_t file, uint16_t record) const;
    // Stores every write or none: false when the records it adds would pass the budget.
    bool WriteFileRecords(const RecordWrite* writes, size_t count);
    bool SetFileRecord(uint16_t file, uint16_t record, uint16_t value) {
        RecordWrite w{file, record, value};
        return WriteFileRecords(&w, 1);
    }
    // Forgets every stored record and gives them back to the budget (the caller holds mutex).
    void ClearFileRecords();
    // The nonzero records in file, then record, order: key is file << 16 | record.
    const std::map<uint32_t, uint16_t>& records() const { return records_; }

    ~UnitMemory();

  private:
    // Only nonzero records are kept, so memory grows with what is written, not with the
    // file numbers touched.
    std::map<uint32_t, uint16_t> records_;
};

}  // namespace devsim
