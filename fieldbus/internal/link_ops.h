// The register operations of one connection kind. A null entry is an operation the kind does not
// support: it fails without touching the error text.
#pragma once
#include <cstdint>

#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

struct LinkOps {
    int (*read4x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
    int (*write4x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words, bool multi);
    int (*read3x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
    int (*write3x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
    int (*read6x)(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words);
    int (*write6x)(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words);
    int (*read0x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
    int (*read1x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
    // `data` holds one coil value (single) or the packed bits (multi).
    int (*write0x)(LinkHandle* h, unsigned first, unsigned count, uint16_t* data, bool multi);
};

// The table of a kind, or nullptr for a kind that does not exist.
const LinkOps* OpsForKind(uint32_t kind);

extern const LinkOps kModbusOps;
extern const LinkOps kSymaxOps;
extern const LinkOps kGatewayOps;

}  // namespace fieldbus
