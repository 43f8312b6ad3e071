// Checks every register operation makes before it reaches the protocol of the handle's kind.
#include <cstring>

#include "fieldbus/internal/link_ops.h"
#include "fieldbus/link.h"

namespace fieldbus {

namespace {

const LinkOps kAdapterOps = {};  // adapter cards: every operation fails without a text

constexpr unsigned kSymaxHighestRegister = 0x4000;

enum class Dir { kRead, kWrite };

// Modbus sends register n as address n - 1 in 16 bits (file records unchanged): a block that
// does not fit would wrap around and reach other registers, so it is refused instead.
bool FitsModbusAddresses(unsigned first, unsigned count, bool fileRecords) {
    uint64_t lowest = fileRecords ? 0 : 1;
    uint64_t last = static_cast<uint64_t>(first) + count - 1;
    return first >= lowest && last <= 0xFFFF + lowest;
}

// Checks 1 to 3; returns the kind's table or nullptr when the operation must fail.
const LinkOps* Check(LinkHandle* h, unsigned first, unsigned count, unsigned maxCount, Dir dir,
                     bool holdingRange, bool fileRecords = false) {
    if (!HandleValid(h)) return nullptr;
    if (holdingRange && h->kind >= LINK_SYMAX && h->kind <= LINK_SFI610) {
        // Computed in 64 bits so that a huge count cannot wrap past the limit.
        uint64_t last = static_cast<uint64_t>(first) + count - 1;
        if (first < 1 || last > kSymaxHighestRegister) {
            SetErrorText(h, dir == Dir::kRead ? "Illegal read register" : "Illegal write register");
            return nullptr;
        }
    }
    if (count < 1 || count > maxCount) {
        SetErrorText(h, dir == Dir::kRead ? "Illegal read count" : "Illegal write count");
        return nullptr;
    }
    const LinkOps* ops = OpsForKind(h->kind);
    if (ops == &kModbusOps && !FitsModbusAddresses(first, count, fileRecords)) {
        SetErrorText(h, dir == Dir::kRead ? "Illegal read register" : "Illegal write register");
        return nullptr;
    }
    if (!ops) SetErrorText(h, "Handle corruption 3");
    return ops;
}

// Packs coil values into bits in place: byte 0 is word 0's value, then bit i % 8 of byte i / 8
// for every later word i. Each byte is written only after the words it overlays were read.
void PackCoils(uint16_t* words, unsigned count) {
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    uint8_t packed[(2000 + 7) / 8] = {};
    packed[0] = words[0] ? 1 : 0;
    for (unsigned i = 1; i < count; ++i)
        if (words[i]) packed[i / 8] = static_cast<uint8_t>(packed[i / 8] | (1u << (i % 8)));
    std::memcpy(bytes, packed, (count + 7) / 8);
}

}  // namespace

const LinkOps* OpsForKind(uint32_t kind) {
    switch (kind) {
        case LINK_SYMAX:
            return &kSymaxOps;
        case LINK_GATEWAY:
            return &kGatewayOps;
        case LINK_SA85:
        case LINK_SFI610:
            return &kAdapterOps;
        case LINK_MODBUS_RTU:
        case LINK_MODBUS_ASCII:
        case LINK_MODBUS_TCP:
        case LINK_MODBUS_RTU_TCP:
            return &kModbusOps;
        default:
            return nullptr;
    }
}

int Read4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kRead, true);
    return ops && ops->read4x ? ops->read4x(h, first, count, words) : 0;
}

int Write4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kWrite, true);
    return ops && ops->write4x ? ops->write4x(h, first, count, words, false) : 0;
}

int Write4XMulti(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kWrite, true);
    return ops && ops->write4x ? ops->write4x(h, first, count, words, true) : 0;
}

int Read3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kRead, false);
    return ops && ops->read3x ? ops->read3x(h, first, count, words) : 0;
}

int Write3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kRead, false);
    return ops && ops->write3x ? ops->write3x(h, first, count, words) : 0;
}

int Read6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kRead, false, true);
    return ops && ops->read6x ? ops->read6x(h, file, first, count, words) : 0;
}

int Write6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 128, Dir::kRead, false, true);
    return ops && ops->write6x ? ops->write6x(h, file, first, count, words) : 0;
}

int Read0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 2000, Dir::kRead, false);
    return ops && ops->read0x ? ops->read0x(h, first, count, words) : 0;
}

int Read1X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 2000, Dir::kRead, false);
    return ops && ops->read1x ? ops->read1x(h, first, count, words) : 0;
}

int Write0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 20, Dir::kWrite, false);
    if (!ops || !ops->write0x) return 0;
    if (count > 1) PackCoils(words, count);
    return ops->write0x(h, first, count, words, count > 1);
}

int Write0XMulti(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    const LinkOps* ops = Check(h, first, count, 20, Dir::kWrite, false);
    if (!ops || !ops->write0x) return 0;
    PackCoils(words, count);
    return ops->write0x(h, first, count, words, true);
}

}  // namespace fieldbus
