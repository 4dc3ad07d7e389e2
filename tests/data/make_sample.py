#!/usr/bin/env python3
"""Writes sample.bin: a short meter capture with good frames, noise, a bad
checksum, a false sync byte, an unknown code and a frame cut at the end."""
import sys


def frame(code, digits, point=0, aux=0, status=0, err=False):
    d = [int(c) for c in digits]
    b = [0xAC, code, (d[3] << 4) | d[4], (d[1] << 4) | d[2], d[0], (aux << 4) | point,
         status & 0xFF]
    b.append((sum(b) & 0x7F) | (0x80 if err else 0))
    return bytes(b)


out = bytearray()
out += b"\x01\x02garbage"
out += frame(0x03, "12345", point=4)             # DC V 2: 1.2345
out += frame(0x04, "02345", point=3, status=0x80)  # - 2.345
out += frame(0x0C, "00000", point=0, status=0x40)  # AC 750 OL
bad = bytearray(frame(0x05, "01000", point=2)); bad[7] ^= 0x01
out += bad                                        # checksum error
out += b"\xac\x00"                                # false sync in garbage
out += frame(0x19, "00123", point=3, status=0x18)  # RES: HOLD+REL
out += frame(0x2E, "11111")                       # unknown code: no row
out += frame(0x25, "00100", point=0)               # hFE, unit beta
out += frame(0x24, "00012", point=2, err=True)     # Err
out += frame(0x2C, "1:345".replace(":", "0"), point=0, aux=2, status=0x103)
out += frame(0x03, "12345")[:5]                   # partial frame at the end
sys.stdout.buffer.write(out)
