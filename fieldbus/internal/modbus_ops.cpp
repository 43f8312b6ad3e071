// The register operations of the Modbus kinds, over whichever transport the handle has.
#include "fieldbus/internal/link_ops.h"
#include "fieldbus/internal/modbus_master.h"
#include "fieldbus/internal/modbus_pdu.h"
#include "fieldbus/modbus_wire.h"

namespace fieldbus {

namespace {

// A write that no request can carry is refused before anything is sent.
bool Carried(LinkHandle* h, unsigned count, unsigned most) {
    if (count <= most) return true;
    SetErrorText(h, "Illegal write count");
    return false;
}

const ModbusTransport& TransportOf(const LinkHandle* h) {
    switch (h->kind) {
        case LINK_MODBUS_TCP:
            return kModbusTcp;
        case LINK_MODBUS_RTU_TCP:
            return kModbusRtuTcp;
        default:
            return kModbusSerial;
    }
}

int Read4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    return TransportOf(h).read(h, kFnReadHolding, first, count, words);
}
int Write4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words, bool multi) {
    if (!multi && count == 1) return TransportOf(h).write(h, kFnWriteRegister, first, 1, words);
    if (!Carried(h, count, kMaxWriteRegisters)) return 0;
    return TransportOf(h).write(h, kFnWriteRegisters, first, count, words);
}
int Read3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    return TransportOf(h).read(h, kFnReadInputRegs, first, count, words);
}
int Write3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    if (!Carried(h, count, kMaxWriteFileRegisters)) return 0;
    return TransportOf(h).writeInputRegs(h, first, count, words);
}
int Read6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words) {
    return TransportOf(h).readFile(h, file, first, count, words);
}
int Write6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words) {
    if (!Carried(h, count, kMaxWriteFileRegisters)) return 0;
    return TransportOf(h).writeFile(h, file, first, count, words);
}
int Read0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    return TransportOf(h).read(h, kFnReadCoils, first, count, words);
}
int Read1X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    return TransportOf(h).read(h, kFnReadInputs, first, count, words);
}
int Write0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* data, bool multi) {
    if (!multi && count == 1) return TransportOf(h).write(h, kFnWriteCoil, first, 1, data);
    return TransportOf(h).write(h, kFnWriteCoils, first, count, data);
}

}  // namespace

const LinkOps kModbusOps = {Read4X,  Write4X, Read3X, Write3X, Read6X,
                            Write6X, Read0X,  Read1X, Write0X};

}  // namespace fieldbus
