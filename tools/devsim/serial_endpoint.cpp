/*
 * Serves one protocol on a serial port or pseudo-terminal from a thread of its own. Open must
 * succeed before Start, whose thread runs sessions over a SerialChannel until stop is signalled;
 * the destructor joins that thread and then closes the port. With lineRate set, a LinePacer holds
 * writes to the speed of the line.
 */
#include "tools/devsim/serial_endpoint.h"

#include "platform/error_text.h"
#include "platform/wait.h"
#include "tools/devsim/line_pacer.h"
#include "tools/devsim/session.h"

namespace devsim {

namespace {

class SerialChannel : public Channel {
  public:
    // With a pacer, bytes leave at the line's speed.
    SerialChannel(platform::SerialHandle port, LinePacer* pacer, const platform::WakeUp& stop)
        : port_(port), pacer_(pacer), stop_(stop) {}
    platform::WaitItem WaitOn(bool read, bool write) const override {
        return platform::WaitItem::OnSerial(port_, read, write);
    }
    long Read(uint8_t* buffer, size_t size) override {
        int err = 0;
        long n = platform::SerialRead(port_, buffer, size, &err);
        if (pacer_ && n > 0) pacer_->Received(static_cast<size_t>(n));
        return n;
    }
    long Write(const uint8_t* data, size_t size) override {
        int err = 0;
        if (!pacer_) return platform::SerialWrite(port_, data, size, &err);
        // The pacer may release only part of the data, so a short count is a normal result and the
        // caller has to offer the rest again.
        size_t due = pacer_->WaitDue(size, stop_);
        if (due == 0) return -1;  // stopping
        long n = platform::SerialWrite(port_, data, due, &err);
        if (n > 0) pacer_->Sent(static_cast<size_t>(n));
        return n;
    }
    bool Closable() const override { return false; }

  private:
    platform::SerialHandle port_;
    LinePacer* pacer_;
    const platform::WakeUp& stop_;
};

}  // namespace

SerialEndpoint::SerialEndpoint(Protocol protocol, const Station& station, FaultState& faults,
                               const platform::WakeUp& stop, const SymaxSettings& symax,
                               bool lineRate)
    : protocol_(protocol),
      station_(station),
      faults_(faults),
      symax_(symax),
      stop_(stop),
      lineRate_(lineRate) {}

SerialEndpoint::~SerialEndpoint() {
    // Run still uses the port, so its thread has to end first; this blocks until stop is
    // signalled.
    Join();
    // For a pseudo-terminal port_ is a copy of pty_.master, so just one of the two closes may run.
    if (pty_.master != platform::kInvalidSerial)
        platform::PtyClose(&pty_);
    else
        platform::SerialClose(port_);
}

bool SerialEndpoint::Open(const std::string& device, const platform::SerialLine& line,
                          std::string* error) {
    // Kept for a pseudo-terminal too, since Run derives the character time and the pacing from it.
    line_ = line;
    int err = 0;
    if (device == "pty") {
        if (!platform::PtyOpen(&pty_, &err)) {
            *error = "cannot create a pseudo-terminal: " + platform::SystemErrorString(err);
            return false;
        }
        port_ = pty_.master;
        path_ = pty_.slavePath;
        return true;
    }
    path_ = platform::ResolvePortName(device);
    port_ = platform::SerialOpen(path_, line, &err);
    if (port_ == platform::kInvalidSerial) {
        *error = "cannot open " + path_ + ": " + platform::SystemErrorString(err);
        return false;
    }
    return true;
}

void SerialEndpoint::Start() {
    thread_ = std::thread([this] { Run(); });
}

void SerialEndpoint::Join() {
    if (thread_.joinable()) thread_.join();
}

void SerialEndpoint::Run() {
    const int charMicros = platform::CharTimeMicros(line_);
    // RTU frames are set apart by 3.5 quiet characters; the other framings need no gap.
    LinePacer pacer(line_, protocol_ == Protocol::kRtu ? 3.5 : 0.0);
    // The channel keeps a bare pointer to the pacer, which is declared first and so outlives it.
    SerialChannel channel(port_, lineRate_ ? &pacer : nullptr, stop_);
    FramerSettings settings;
    settings.charMicros = charMicros;
    settings.symax = symax_;
    settings.faults = &faults_;
    auto framer = MakeFramer(protocol_, station_, settings);
    // A line error (a device unplugged) ends one session; the line is tried again until stop.
    while (RunSession(channel, *framer, faults_, stop_, protocol_) != SessionEnd::kStopped) {
        // Waiting on stop between tries keeps a dead port from spinning the loop.
        if (stop_.WaitSignalled(200)) break;
        // A new framer starts the next session with nothing left over from the broken one.
        framer = MakeFramer(protocol_, station_, settings);
    }
}

}  // namespace devsim
