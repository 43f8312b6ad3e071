// Bytes from a client into each of devsim's framers (Modbus TCP, RTU over TCP, RTU, ASCII,
// Sy/Max link, Gateway lines), with the line falling quiet now and then and every reply damaged
// as the fault flags would.
//   byte 0: bits 0-2 the protocol (modulo 6), bit 3 Sy/Max CRC, bit 4 no acknowledgements,
//           bits 5-7 NAK every Nth frame
//   byte 1: bits 0-2 SYN every Nth frame, bits 3-7 the chunk size less one
//   then the bytes, fed in chunks; the line is quiet after every third chunk.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/devsim/framer.h"

using namespace devsim;

namespace {

constexpr Protocol kProtocols[] = {Protocol::kModbusTcp, Protocol::kRtuOverTcp, Protocol::kRtu,
                                   Protocol::kAscii,     Protocol::kSymax,      Protocol::kGateway};

void Check(Framer& f, std::vector<Exchange>& out) {
    for (Exchange& ex : out) {
        // No reply is longer than a Sy/Max frame of a full body with every byte doubled.
        if (ex.reply.size() > 2 * 263 + 32) __builtin_trap();
        std::vector<uint8_t> copy = ex.reply;
        f.Corrupt(copy);
        copy = ex.reply;
        f.Garble(copy);
    }
    out.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Station station({1, 2}, false, HandlerOptions{});
    if (size < 2) return 0;
    FaultPlan plan;
    plan.noAck = data[0] & 0x10;
    plan.nakEvery = data[0] >> 5;
    plan.synEvery = data[1] & 7;
    FaultState faults(plan);
    FramerSettings settings;
    settings.charMicros = 1146;
    settings.symax.crc = data[0] & 0x08;
    settings.faults = &faults;
    auto f = MakeFramer(kProtocols[(data[0] & 7) % 6], station, settings);
    size_t chunk = 1 + (data[1] >> 3);
    std::vector<Exchange> out;
    int n = 0;
    for (size_t at = 2; at < size && !f->Broken(); at += chunk, ++n) {
        f->Receive(data + at, size - at < chunk ? size - at : chunk, out);
        Check(*f, out);
        if (n % 3 == 2 && f->Pending()) {
            f->Silence(out);
            Check(*f, out);
        }
    }
    f->Silence(out);
    Check(*f, out);
    // The station outlives the input: files it wrote would pile up over the run.
    for (UnitMemory* m : station.Memories()) {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->ClearFileRecords();
    }
    return 0;
}
