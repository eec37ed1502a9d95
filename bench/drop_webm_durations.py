#!/usr/bin/env python3
"""Takes the default frame duration out of a WebM's track header, as a
recorder that writes frames as they come (GNOME's) leaves it out: the element
becomes padding of the same size, so nothing else moves.
Usage: drop_webm_durations.py FILE"""
import sys

path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.find(bytes([0x23, 0xE3, 0x83]))
if at < 0:
    sys.exit(f'{path}: no default frame duration')
length = 4 + (data[at + 3] & 0x7f)
data[at:at + length] = bytes([0xEC, 0x80 | (length - 2)]) + bytes(length - 2)
open(path, 'wb').write(data)
