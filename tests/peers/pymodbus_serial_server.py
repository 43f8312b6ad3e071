#!/usr/bin/python3
"""A pymodbus Modbus RTU or ASCII server on a serial device, as an independent peer for tests.

  pymodbus_serial_server.py DEVICE --framer rtu|ascii [--baud N]

Holding register n (1-based) starts as 1000 + n, input register n as 2000 + n, coil n and
discrete input n are on when n is odd. Every unit id is answered. Prints "ready" once the device
is open and runs until killed.
"""
import argparse
import asyncio
import logging

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer

FRAMERS = {"rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}
SIZE = 10000


def make_context():
    # Without zero_mode, pymodbus keeps wire address a at index a + 1, so index n is register n.
    odd = [i % 2 == 1 for i in range(SIZE + 1)]
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, list(odd)),
        di=ModbusSequentialDataBlock(0, list(odd)),
        hr=ModbusSequentialDataBlock(0, [(1000 + i) & 0xFFFF for i in range(SIZE + 1)]),
        ir=ModbusSequentialDataBlock(0, [(2000 + i) & 0xFFFF for i in range(SIZE + 1)]),
    )
    return ModbusServerContext(slaves=slave, single=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("device")
    parser.add_argument("--framer", required=True, choices=sorted(FRAMERS))
    parser.add_argument("--baud", type=int, default=9600)
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    server = await StartAsyncSerialServer(context=make_context(), port=args.device,
                                          framer=FRAMERS[args.framer], baudrate=args.baud,
                                          defer_start=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
