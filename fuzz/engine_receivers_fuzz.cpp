// Replies into the desktop engine's receivers (ASCII, RTU, Modbus TCP) and every reply rule.
// Byte 0 picks the framing, byte 1 the request waiting for the reply, byte 2 the chunk size;
// the rest arrives in chunks as a stream thread would hand it over. Destinations are sized
// exactly, so that a reply writing past one is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/engine/internal/ascii_framing.h"
#include "desktop/engine/internal/rtu_framing.h"
#include "desktop/engine/internal/tcp_framing.h"
#include "desktop/engine/modbus_base.h"

using namespace engine;

namespace {

// Requests go nowhere; serial framings match by key 0, Modbus TCP by identifiers from 0.
class Sink : public ModBusBase {
  public:
    explicit Sink(bool counting) : counting_(counting) {}

  protected:
    int32_t transmit(const RouteEntry*, int32_t, const uint8_t*) override {
        return counting_ ? next_++ : 0;
    }

  private:
    const bool counting_;
    int32_t next_ = 0;
};

const RouteEntry kRoute[kRouteEntries] = {1, -1};

void issue(Sink& link, uint8_t which, std::vector<std::unique_ptr<uint8_t[]>>& buffers) {
    // Set when a request finishes; nothing waits on it.
    static platform::Event finished(platform::Event::kManual);
    platform::Event* ev = &finished;
    auto bytes = [&](size_t n) {
        buffers.push_back(std::make_unique<uint8_t[]>(n));
        return buffers.back().get();
    };
    auto words = [&](size_t n) { return reinterpret_cast<uint16_t*>(bytes(2 * n)); };
    const uint16_t values[3] = {0x8001, 2, 3};
    switch (which % 9) {
        case 0:
            link.readCoils(60000, kRoute, 10, 0, bytes(10), ev);
            break;
        case 1:
            link.readInputs(60000, kRoute, 3, 0, bytes(3), ev);
            break;
        case 2:
            link.readHoldingRegisters(60000, kRoute, 3, 0, words(3), ev);
            break;
        case 3:
            link.readInputRegisters(60000, kRoute, 1, 0, words(1), ev);
            break;
        case 4:
            link.readFileRecords(60000, kRoute, 4, 2, 0, words(2), ev);
            break;
        case 5:
            link.diagnose(60000, kRoute, 0, 0, words(1), ev);
            break;
        case 6:
            link.readExceptionStatus(60000, kRoute, bytes(1), ev);
            break;
        case 7:
            link.writeFileRecords(60000, kRoute, 4, 3, 0, values, ev, 6);
            break;
        default:
            link.sendPdu(60000, kRoute, 0x41, 4, bytes(4), ev);
            break;
    }
}

template <class Receiver>
void feed(Receiver& receiver, Sink& sink, const uint8_t* data, size_t size, size_t chunk) {
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        receiver.feed(data + pos, static_cast<int32_t>(n), sink);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int framing = data[0] % 3;
    const size_t chunk = 1 + data[2] % 64;
    Sink sink(framing == 2);
    sink.setMaxAsyncReads(4);
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    for (int i = 0; i < (framing == 2 ? 4 : 1); ++i)
        issue(sink, static_cast<uint8_t>(data[1] + i), buffers);
    data += 3;
    size -= 3;
    if (framing == 0) {
        auto r = std::make_unique<AsciiReceiver>();
        feed(*r, sink, data, size, chunk);
    } else if (framing == 1) {
        auto r = std::make_unique<RtuReceiver>();
        feed(*r, sink, data, size, chunk);
    } else {
        auto r = std::make_unique<TcpReceiver>();
        feed(*r, sink, data, size, chunk);
    }
    return 0;
}
