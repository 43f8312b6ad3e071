// The link library's interface: open a connection of one kind, read or write registers of one
// kind, read the text of the last failure, close. Every operation is synchronous and returns 0
// for failure, nonzero for success.
#pragma once
#include <cstdint>

#include "fieldbus/link_types.h"

namespace fieldbus {

// Opening and closing. A failed open returns nullptr and leaves nothing allocated.
LinkHandle* OpenSymax(const char* port, int netToNet, const Route* route);
LinkHandle* OpenGateway(const char* port, const Route* route);
LinkHandle* OpenModbusRTU(const char* port, int slave);
LinkHandle* OpenModbusAscii(const char* port, int slave);
LinkHandle* OpenModbusTCP(const char* host, unsigned tcpPort, int unit);
LinkHandle* OpenModbusRTUTCP(const char* host, unsigned tcpPort, int unit);
// Adapter cards have no driver: these opens always fail.
LinkHandle* OpenSylink(unsigned baseAddress, int netToNet, const Route* route);
LinkHandle* OpenSA85(int card, const Route* route);
LinkHandle* OpenSFI610(const Route* route);
int CloseLink(LinkHandle* h);

// Settings.
int SetPortParams(LinkHandle* h, int baud, int parity, int stopBits, int timeout, int dataBits);
int SetLinkOptions(LinkHandle* h, int crcCheck, int priority);
int SetReplyTimeout(LinkHandle* h, int centiseconds);
int SetIdleCallback(LinkHandle* h, IdleCallback callback, uintptr_t argument);
int SetTransnum(LinkHandle* h, int n);
const char* LinkErrorText(const LinkHandle* h);

// Register operations; registers are numbered from 1, words are host order.
int Read4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Write4X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Write4XMulti(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Read3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Write3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Read6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words);
int Write6X(LinkHandle* h, unsigned file, unsigned first, unsigned count, uint16_t* words);
int Read0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Read1X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
// Coil writes of more than one point pack the words into bits in the caller's buffer.
int Write0X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);
int Write0XMulti(LinkHandle* h, unsigned first, unsigned count, uint16_t* words);

}  // namespace fieldbus
