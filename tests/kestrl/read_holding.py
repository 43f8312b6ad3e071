#!/usr/bin/python3
"""Reads holding registers with pymodbus, to check what KESTRL wrote with an independent client.

Usage: read_holding.py HOST PORT FIRST COUNT   (FIRST 1-based, as KESTRL numbers registers)
Prints "words=" and the words in decimal, comma-separated; a failure prints "error ..." and
exits 1.
"""
import sys

from pymodbus.client import ModbusTcpClient


def main():
    host, port, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    client = ModbusTcpClient(host, port=port, timeout=3)
    if not client.connect():
        print("error connect")
        return 1
    try:
        r = client.read_holding_registers(first - 1, count, slave=1)
        if r.isError():
            print("error read_holding_registers", r)
            return 1
        print("words=" + ",".join(str(w) for w in r.registers))
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
