#include "tools/devsim/serial_endpoint.h"

#include <cstring>

#include "platform/poll.h"
#include "tools/devsim/line_pacer.h"
#include "tools/devsim/session.h"

namespace devsim {

namespace {

class SerialChannel : public Channel {
  public:
    // With a pacer, bytes leave at the line's speed.
    SerialChannel(int fd, LinePacer* pacer, int stopFd) : fd_(fd), pacer_(pacer), stopFd_(stopFd) {}
    int fd() const override { return fd_; }
    long Read(uint8_t* buffer, size_t size) override {
        int err = 0;
        long n = platform::SerialRead(fd_, buffer, size, &err);
        if (pacer_ && n > 0) pacer_->Received(static_cast<size_t>(n));
        return n;
    }
    long Write(const uint8_t* data, size_t size) override {
        int err = 0;
        if (!pacer_) return platform::SerialWrite(fd_, data, size, &err);
        size_t due = pacer_->WaitDue(size, stopFd_);
        if (due == 0) return -1;  // stopping
        long n = platform::SerialWrite(fd_, data, due, &err);
        if (n > 0) pacer_->Sent(static_cast<size_t>(n));
        return n;
    }
    bool Closable() const override { return false; }

  private:
    int fd_;
    LinePacer* pacer_;
    int stopFd_;
};

}  // namespace

SerialEndpoint::SerialEndpoint(Protocol protocol, const Station& station, FaultState& faults,
                               int stopFd, const SymaxSettings& symax, bool lineRate)
    : protocol_(protocol),
      station_(station),
      faults_(faults),
      symax_(symax),
      stopFd_(stopFd),
      lineRate_(lineRate) {}

SerialEndpoint::~SerialEndpoint() {
    Join();
    if (pty_.master >= 0)
        platform::PtyClose(&pty_);
    else
        platform::SerialClose(fd_);
}

bool SerialEndpoint::Open(const std::string& device, const platform::SerialLine& line,
                          std::string* error) {
    line_ = line;
    int err = 0;
    if (device == "pty") {
        if (!platform::PtyOpen(&pty_, &err)) {
            *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(err);
            return false;
        }
        fd_ = pty_.master;
        path_ = pty_.slavePath;
        return true;
    }
    path_ = platform::ResolvePortName(device);
    fd_ = platform::SerialOpen(path_, line, &err);
    if (fd_ < 0) {
        *error = "cannot open " + path_ + ": " + std::strerror(err);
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
    SerialChannel channel(fd_, lineRate_ ? &pacer : nullptr, stopFd_);
    FramerSettings settings;
    settings.charMicros = charMicros;
    settings.symax = symax_;
    settings.faults = &faults_;
    auto framer = MakeFramer(protocol_, station_, settings);
    // A line error (a device unplugged) ends one session; the line is tried again until stop.
    while (RunSession(channel, *framer, faults_, stopFd_) != SessionEnd::kStopped) {
        if (platform::WaitReadable(stopFd_, 200)) break;
        framer = MakeFramer(protocol_, station_, settings);
    }
}

}  // namespace devsim
