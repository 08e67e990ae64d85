#!/usr/bin/python3
"""Changes an OVMF variable store file from the host, as the firmware's own writes would
(the layout variable-store.awk reads): only bits from 1 to 0, in the erased space or in a
variable's state byte, so that the store stays one the variable driver takes.

  variable-store.py add FILE NAME GUID ATTRIBUTES DATA_HEX
      appends the authenticated variable NAME (GUID as stored, 32 hex digits) after the last
      one, state added (0x3F)
  variable-store.py delete FILE NAME GUID
      marks every live variable NAME under GUID deleted (state 0x3D)

Exits 1 with a reason when the store is not as expected (not one store, no room, not found).
"""
import struct
import sys

STORE_GUID = bytes.fromhex("782cf3aa7b949a43a1802e144ec37792")
HEADER = 60
LIVE = (0x3F, 0x3E)


def fail(reason):
    sys.exit(f"variable-store.py: {reason}")


def walk(image):
    """The store's end, each variable as (offset, state, name, guid), and the free space."""
    if image[40:44] != b"_FVH":
        fail("no firmware volume signature")
    at = struct.unpack_from("<H", image, 48)[0]
    if image[at:at + 16] != STORE_GUID:
        fail("no authenticated variable store")
    end = at + struct.unpack_from("<I", image, at + 16)[0]
    if image[at + 20] != 0x5A or image[at + 21] != 0xFE or end > len(image):
        fail("the store is not formatted and healthy")
    at += 28
    found = []
    while at + HEADER <= end and image[at:at + 2] == b"\xaa\x55":
        state = image[at + 2]
        name_size, data_size = struct.unpack_from("<II", image, at + 36)
        guid = image[at + 44:at + 60]
        name = image[at + HEADER:at + HEADER + name_size].decode("utf-16-le").rstrip("\0")
        found.append((at, state, name, guid))
        at += HEADER + name_size + data_size
        at += (4 - at % 4) % 4
    if at > end or any(b != 0xFF for b in image[at:end]):
        fail(f"the space after the last variable at {at:#x} is not erased")
    return end, found, at


def main(argv):
    if len(argv) < 4 or argv[0] not in ("add", "delete"):
        fail(__doc__)
    command, path, name, guid_hex = argv[:4]
    guid = bytes.fromhex(guid_hex)
    if len(guid) != 16:
        fail("a GUID is 32 hex digits, as stored")
    with open(path, "r+b") as file:
        image = bytearray(file.read())
        end, found, free = walk(image)
        if command == "add":
            attributes, data = int(argv[4], 0), bytes.fromhex(argv[5])
            encoded = (name + "\0").encode("utf-16-le")
            record = struct.pack("<HBBIQ16sIII16s", 0x55AA, 0x3F, 0, attributes, 0, bytes(16), 0,
                                 len(encoded), len(data), guid) + encoded + data
            if free + len(record) > end:
                fail("no room in the store")
            image[free:free + len(record)] = record
        else:
            live = [at for at, state, n, g in found if n == name and g == guid and state in LIVE]
            if not live:
                fail(f"no live variable {name}")
            for at in live:
                image[at + 2] &= 0xFD
        file.seek(0)
        file.write(image)


if __name__ == "__main__":
    main(sys.argv[1:])
