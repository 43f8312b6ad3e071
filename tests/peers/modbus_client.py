#!/usr/bin/python3
"""A pymodbus client that exercises a Modbus server and prints what it read.

Usage: modbus_client.py tcp HOST PORT | ascii DEVICE | rtu DEVICE
Writes holding registers 10..12 (wire addresses 9..11) and coil 4, reads them back, reads the
model code in register 8188 and a range beyond the table. Prints one line per check,
"name=value", and "done" at the end; a failure prints "error ..." and exits 1.
"""
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer


def main():
    kind = sys.argv[1]
    if kind == "tcp":
        client = ModbusTcpClient(sys.argv[2], port=int(sys.argv[3]), timeout=3)
    else:
        framer = ModbusAsciiFramer if kind == "ascii" else ModbusRtuFramer
        client = ModbusSerialClient(sys.argv[2], framer=framer, baudrate=9600, parity="E",
                                    timeout=3)
    if not client.connect():
        print("error connect")
        return 1
    try:
        r = client.write_registers(9, [111, 222, 333], slave=1)
        if r.isError():
            print("error write_registers", r)
            return 1
        r = client.read_holding_registers(9, 3, slave=1)
        if r.isError():
            print("error read_holding_registers", r)
            return 1
        print("holding=" + ",".join(str(v) for v in r.registers))
        r = client.write_coil(3, True, slave=1)
        if r.isError():
            print("error write_coil", r)
            return 1
        r = client.read_coils(0, 8, slave=1)
        if r.isError():
            print("error read_coils", r)
            return 1
        print("coils=" + "".join("1" if b else "0" for b in r.bits[:8]))
        r = client.read_holding_registers(8187, 1, slave=1)
        if r.isError():
            print("error read model", r)
            return 1
        print("model=%04X" % r.registers[0])
        r = client.read_holding_registers(65535, 2, slave=1)
        print("beyond=" + ("exception %d" % r.exception_code if r.isError() else "no error"))
    finally:
        client.close()
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
