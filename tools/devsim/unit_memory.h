// The data of one simulated controller: four tables of 65536 points and the 6x files.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace devsim {

constexpr uint32_t kTableSize = 65536;
constexpr uint16_t kFileRecords = 10000;

struct UnitMemory {
    // Held for a whole request, so that every client sees whole registers and whole writes.
    std::mutex mutex;
    std::vector<uint8_t> coils = std::vector<uint8_t>(kTableSize);
    std::vector<uint8_t> inputs = std::vector<uint8_t>(kTableSize);
    std::vector<uint16_t> inputRegs = std::vector<uint16_t>(kTableSize);
    std::vector<uint16_t> holding = std::vector<uint16_t>(kTableSize);
    // 6x files, created on first write; a file never written reads as zeros.
    std::map<uint16_t, std::unique_ptr<std::array<uint16_t, kFileRecords>>> files;

    // Caller holds the mutex.
    uint16_t FileRecord(uint16_t file, uint16_t record) const;
    void SetFileRecord(uint16_t file, uint16_t record, uint16_t value);
};

}  // namespace devsim
