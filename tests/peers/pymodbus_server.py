#!/usr/bin/python3
"""A pymodbus server as an independent peer for tests.

  pymodbus_server.py --tcp PORT [--framer socket|rtu]   Modbus TCP (or RTU frames) on 127.0.0.1
  pymodbus_server.py --serial DEVICE --framer rtu|ascii  Modbus RTU or ASCII on a serial device

Holding register n (1-based) starts as 1000 + n, input register n as 2000 + n, coil n and input n
are on when n is odd. Every unit id is answered. Runs until killed.
"""
import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)

FRAMERS = {"socket": ModbusSocketFramer, "rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}
SIZE = 10000


def make_context():
    # Without zero_mode, pymodbus stores wire address a at index a + 1.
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
    parser.add_argument("--tcp", type=int)
    parser.add_argument("--serial")
    parser.add_argument("--framer", default=None, choices=sorted(FRAMERS))
    parser.add_argument("--baud", type=int, default=9600)
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    context = make_context()
    if args.tcp:
        framer = FRAMERS[args.framer or "socket"]
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", args.tcp),
                                           framer=framer, allow_reuse_address=True,
                                           defer_start=True)
        print("ready", flush=True)
        await server.serve_forever()
    elif args.serial:
        if not args.framer:
            sys.exit("--framer is required for a serial server")
        server = await StartAsyncSerialServer(context=context, port=args.serial,
                                              framer=FRAMERS[args.framer], baudrate=args.baud,
                                              defer_start=True)
        await server.start()
        print("ready", flush=True)
        await server.serve_forever()
    else:
        sys.exit("give --tcp PORT or --serial DEVICE")


if __name__ == "__main__":
    asyncio.run(main())
