// Registers that count on their own (--tick), so that a viewer, a plot or a test sees values
// change without a client writing them.
#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/wait.h"
#include "tools/devsim/station.h"

namespace devsim {

constexpr int kTickIntervalMs = 100;

// A register named on the command line: [uU:]3x:N or [uU:]4x:N, N from 1.
struct TickPoint {
    uint8_t unit = 0;    // 0: the first unit
    bool input = false;  // 3x (input register) rather than 4x (holding register)
    uint16_t index = 0;  // from 0
};

// Parses "REG[,REG...]" and adds the points to *points. False on the first bad name.
bool ParseTickList(const std::string& text, std::vector<TickPoint>* points);

// Adds one to every point (65535 wraps to 0), each under its memory's lock.
void TickOnce(const std::vector<TickPoint>& points, const Station& station);

// Ticks the points every kTickIntervalMs on a thread of its own until stop is signalled.
class Ticker {
  public:
    Ticker(const Station& station, std::vector<TickPoint> points, const platform::WakeUp& stop)
        : station_(station), points_(std::move(points)), stop_(stop) {}
    ~Ticker() { Join(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
    // False with a message when a point names a unit the station does not play.
    bool Check(std::string* error) const;
    void Start();
    void Join();

  private:
    const Station& station_;
    std::vector<TickPoint> points_;
    const platform::WakeUp& stop_;
    std::thread thread_;
};

}  // namespace devsim
