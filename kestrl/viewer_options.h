// What KESTRL's command line sets for the connection and the register viewer.
#pragma once
#include <cstdint>

#include "fieldbus/link_types.h"
#include "register_values/word_order.h"

namespace kestrl {

constexpr int kAddressRoom = 83;
constexpr int kRouteRoom = 83;
constexpr int kPortSettingsRoom = 43;

// --float or --int32: a value over a register and the next, for -F and the viewer's column.
enum class WideValue { kNone, kFloat, kInt32 };

struct ViewerOptions {
    char addressText[kAddressRoom + 1] = {};
    char routeText[kRouteRoom + 1] = {};
    char portSettings[kPortSettingsRoom + 1] = {};
    fieldbus::Route route;
    int coils = 0;
    int inputs = 0;
    int inputRegisters = 0;
    int extended = 0;
    int file = 0;
    int hexNumbers = 0;
    int suppressStatus = 0;
    int trapOnError = 0;
    int minMax = 0;
    int multiWrites = 0;
    int singleWrites = 0;
    int transnum = -1;
    int replyTimeout = 500;
    int firstRegister = 1;
    int count = 20;
    int mode = 0;  // 0 Sy/Max, 1 Modbus ASCII, 2 Modbus RTU
    int gateway = 0;
    int netToNet = 0;
    int priority = 0;
    int crcCheck = 0;
    int rtuOverTcp = 0;
    unsigned tcpPort = 502;
    int adapterNumber = 100;
    long forceRegister = -1;
    long forceValue = -1;
    unsigned highestRegister = 8192;
    fieldbus::LinkHandle* handle = nullptr;
    int abortFlag = 0;
    WideValue wideValue = WideValue::kNone;
    register_values::WordOrder wordOrder = register_values::WordOrder::kABCD;  // --order
    uint32_t forceBits = 0;           // -F with a wide value: its bits, most significant first
    const char* traceFile = nullptr;  // --trace: every frame of the run, "-" standard error
};

}  // namespace kestrl
