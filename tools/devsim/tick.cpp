/*
 * Turns a tick list into unit and register indexes and adds one to those registers at a fixed
 * interval on a thread. ParseTickList reads only the text; whether a unit exists is settled later
 * by MemoryOf, through which Check refuses an unknown unit and TickOnce skips it. Check therefore
 * has to run before Start if an unknown unit is to be reported.
 */
#include "tools/devsim/tick.h"

#include <charconv>
#include <mutex>

namespace devsim {

namespace {

bool Decimal(const std::string& text, unsigned long min, unsigned long max, unsigned long* v) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *v, 10);
    // from_chars stops at the first character that is no digit, so "12a" leaves end short of the
    // text and fails.
    return ec == std::errc() && end == text.data() + text.size() && *v >= min && *v <= max;
}

bool ParsePoint(std::string name, TickPoint* point) {
    // "u2:4x:100" gives unit 2, holding, index 99; without the prefix the unit stays 0.
    if (!name.empty() && (name[0] == 'u' || name[0] == 'U')) {
        size_t colon = name.find(':');
        unsigned long unit = 0;
        if (colon == std::string::npos || !Decimal(name.substr(1, colon - 1), 1, 255, &unit))
            return false;
        point->unit = static_cast<uint8_t>(unit);
        name.erase(0, colon + 1);
    }
    if (name.size() < 4 || (name[1] != 'x' && name[1] != 'X') || name[2] != ':') return false;
    if (name[0] != '3' && name[0] != '4') return false;
    point->input = name[0] == '3';
    unsigned long number = 0;
    if (!Decimal(name.substr(3), 1, kTableSize, &number)) return false;
    point->index = static_cast<uint16_t>(number - 1);
    return true;
}

UnitMemory* MemoryOf(const TickPoint& p, const Station& station) {
    if (p.unit == 0)
        return station.units().empty() ? nullptr : station.units().front().memory.get();
    return station.Find(p.unit, false);
}

}  // namespace

bool ParseTickList(const std::string& text, std::vector<TickPoint>* points) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        TickPoint p;
        // For the last name comma is npos and the count is huge; substr cuts it to what is left.
        if (!ParsePoint(text.substr(start, comma - start), &p)) return false;
        points->push_back(p);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

void TickOnce(const std::vector<TickPoint>& points, const Station& station) {
    for (const TickPoint& p : points) {
        UnitMemory* m = MemoryOf(p, station);
        if (!m) continue;
        std::lock_guard<std::mutex> lock(m->mutex);
        uint16_t& r = p.input ? m->inputRegs[p.index] : m->holding[p.index];
        r = static_cast<uint16_t>(r + 1);
    }
}

bool Ticker::Check(std::string* error) const {
    for (const TickPoint& p : points_) {
        if (!MemoryOf(p, station_)) {
            *error = "--tick: unit " + std::to_string(p.unit) + " is not simulated";
            return false;
        }
    }
    return true;
}

void Ticker::Start() {
    if (points_.empty()) return;
    thread_ = std::thread([this] {
        // The wait is also the tick interval: a timeout ticks, a signal ends the thread.
        while (!stop_.WaitSignalled(kTickIntervalMs))
            TickOnce(points_, station_);
    });
}

void Ticker::Join() {
    // Not joinable when Start had no points, or when Join already ran before the destructor calls
    // it again.
    if (thread_.joinable()) thread_.join();
}

}  // namespace devsim
