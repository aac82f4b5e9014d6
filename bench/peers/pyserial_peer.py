#!/usr/bin/python3
"""One article line for the register, written the way an integrator would
write it without velmorat: pyserial, 9600 8N1, the frame and a CR, then the
register's answer, ESC or NAK, within 25 seconds of the latest transmission.

Usage: pyserial_peer.py DEVICE
Exit status: 0 accepted, 1 not accepted.
"""

import sys
import time

import serial

# The article frame of "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2", 82 bytes.
FRAME = bytes.fromhex(
    "02BF313030303333312020202020202020202030303030323220202020202020"
    "2020202020202020414C4F432041434F43353232303030303030303035303030"
    "3030303131303133303530312D32353E3903"
)
CR = b"\r"
ESC = b"\x1b"
NAK = b"\x15"
WINDOW_SECONDS = 25.0
MAX_RESENDS = 5


def exchange(port):
    port.write(FRAME + CR)
    deadline = time.monotonic() + WINDOW_SECONDS
    resends = 0
    while True:
        port.timeout = max(0.0, deadline - time.monotonic())
        answer = port.read(1)
        if not answer:
            return False
        if answer == ESC:
            return True
        if answer == NAK:
            if resends == MAX_RESENDS:
                return False
            resends += 1
            port.write(FRAME + CR)
            deadline = time.monotonic() + WINDOW_SECONDS


def main():
    port = serial.Serial(
        sys.argv[1],
        baudrate=9600,
        bytesize=serial.EIGHTBITS,
        parity=serial.PARITY_NONE,
        stopbits=serial.STOPBITS_ONE,
        xonxoff=False,
        rtscts=False,
        dsrdtr=False,
    )
    try:
        return 0 if exchange(port) else 1
    finally:
        port.close()


if __name__ == "__main__":
    sys.exit(main())
