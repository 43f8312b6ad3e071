/*
 * Builds the unit table that requests are looked up in, with one memory per unit or one for all,
 * and fills the fixed registers of a memory.
 */
#include "tools/devsim/station.h"

#include <algorithm>

namespace devsim {

Station::Station(const std::vector<uint8_t>& ids, bool shared, const HandlerOptions& options)
    : options_(options), budget_(std::make_shared<RecordBudget>(options.recordLimit)) {
    std::shared_ptr<UnitMemory> common;
    for (uint8_t id : ids) {
        // A repeated id is skipped. The lookup passes false because with true an id of 0 or 255
        // after the first unit would match that unit and be lost.
        if (Find(id, false)) continue;
        std::shared_ptr<UnitMemory> m;
        if (shared) {
            if (!common) common = std::make_shared<UnitMemory>();
            m = common;
        } else {
            m = std::make_shared<UnitMemory>();
        }
        m->budget = budget_;
        units_.push_back({id, m});
    }
}

UnitMemory* Station::Find(uint8_t id, bool overTcp) const {
    // An exact match comes first, so a unit really numbered 0 or 255 wins over the fallback to the
    // first unit.
    for (const auto& u : units_)
        if (u.id == id) return u.memory.get();
    if (overTcp && (id == 0 || id == 255) && !units_.empty()) return units_.front().memory.get();
    return nullptr;
}

std::vector<UnitMemory*> Station::Memories() const {
    std::vector<UnitMemory*> out;
    for (const auto& u : units_)
        if (std::find(out.begin(), out.end(), u.memory.get()) == out.end())
            out.push_back(u.memory.get());
    return out;
}

namespace {
// Configuration words of a module at power-up, as (register, value).
constexpr struct {
    uint16_t reg;
    uint16_t value;
} kConfigDefaults[] = {
    {8035, 1},     // port 1 drop
    {8036, 13},    // port 1 baud rate index: 9600
    {8038, 2},     // port 1 parity: even
    {8041, 0},     // network id
    {8042, 10},    // CTS timer
    {8068, 13},    // port 2 baud rate index: 9600
    {8070, 2},     // port 2 parity: even
    {8074, 1000},  // port 2 timeout
    {8094, 0},     // option bits
    {8095, 8188},  // value given for register 8188 when spoofed
};
}  // namespace

void InstallFixedRegisters(UnitMemory& m, const Identity& id) {
    std::lock_guard<std::mutex> lock(m.mutex);
    // Register numbers count from 1 and holding from 0, hence the - 1: register 8035 is
    // holding[8034].
    for (const auto& d : kConfigDefaults)
        m.holding[d.reg - 1] = d.value;
    char text[20];
    std::fill(std::begin(text), std::end(text), ' ');
    std::copy_n(id.text.begin(), std::min<size_t>(id.text.size(), 20), text);
    // Two characters go into each register, the first in the high byte: "VE" gives 0x5645 in
    // register 8177, and the tenth pair lands in 8186.
    for (int i = 0; i < 10; ++i)
        m.holding[8177 - 1 + i] = static_cast<uint16_t>((static_cast<uint8_t>(text[2 * i]) << 8) |
                                                        static_cast<uint8_t>(text[2 * i + 1]));
    m.holding[8176 - 1] = static_cast<uint16_t>(0x8000 | (id.port & 0xFF));
    m.holding[8188 - 1] = id.model;
}

}  // namespace devsim
