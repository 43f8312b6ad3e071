// The controllers one devsim process plays: unit identifiers with their memories, and the
// request options every transport applies. Shared by all listeners of the process.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/devsim/pdu_handler.h"
#include "tools/devsim/unit_memory.h"

namespace devsim {

struct Unit {
    uint8_t id;
    std::shared_ptr<UnitMemory> memory;
};

class Station {
  public:
    // Units in the order given; with shared, all of them use one memory.
    Station(const std::vector<uint8_t>& ids, bool shared, const HandlerOptions& options);

    const HandlerOptions& options() const { return options_; }
    const std::vector<Unit>& units() const { return units_; }
    // Memory of a unit, or nullptr when this station does not play it. Over TCP units 0 and
    // 255 reach the first unit.
    UnitMemory* Find(uint8_t id, bool overTcp) const;
    // Every distinct memory once (for broadcasts and the dump).
    std::vector<UnitMemory*> Memories() const;
    // True when the units have memories of their own.
    bool Separate() const { return Memories().size() > 1; }
    // The 6x record budget every memory of the station draws on.
    RecordBudget& budget() const { return *budget_; }

  private:
    std::vector<Unit> units_;
    HandlerOptions options_;
    std::shared_ptr<RecordBudget> budget_;
};

// Identification and configuration registers a module answers with from power-up.
struct Identity {
    std::string text = "VELT2-R RNIM/Modbus";  // 20 characters at most, padded with spaces
    uint16_t model = 0x9990;
    uint16_t port = 1;  // module port in use, shown by register 8176
};
void InstallFixedRegisters(UnitMemory& memory, const Identity& identity);

}  // namespace devsim
