"""Points a linked exe's load configuration entry (the eleventh of the PE
header's data directories) at the structure the program defines as
_load_config_used, as Windows' linkers do by themselves and GNU ld 2.40
does not, and puts the header's checksum right again. The structure's
address comes from the link's map.

    python3 tools/load_config.py EXE MAP
"""

import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10
PE32, PE32_PLUS = 0x10B, 0x20B
# Windows XP and earlier take a 32-bit image's load configuration only
# when its entry says 64 bytes, whatever the structure's own Size says.
PE32_ENTRY_SIZE = 64


def address_in_map(map_text):
    found = re.findall(r"^\s+0x([0-9a-f]+)\s+_load_config_used$", map_text, re.M)
    if len(found) != 1:
        raise SystemExit(f"load_config: the map names _load_config_used {len(found)} times, not once")
    return int(found[0], 16)


def file_offset(exe, sections, rva):
    for virtual_size, start, raw_size, raw in sections:
        if start <= rva < start + max(virtual_size, raw_size):
            return raw + rva - start
    raise SystemExit(f"load_config: {rva:#x} lies in no section")


def checksum(exe, at):
    """The PE checksum of the image, whose own checksum field lies at `at`."""
    data = exe[:at] + b"\0\0\0\0" + exe[at + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(exe)


def point_at_load_config(exe, address):
    pe, = struct.unpack_from("<I", exe, 0x3C)
    sections_count, = struct.unpack_from("<H", exe, pe + 6)
    optional_size, = struct.unpack_from("<H", exe, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", exe, optional)
    if magic == PE32:
        image_base, = struct.unpack_from("<I", exe, optional + 28)
        directories = optional + 96
    elif magic == PE32_PLUS:
        image_base, = struct.unpack_from("<Q", exe, optional + 24)
        directories = optional + 112
    else:
        raise SystemExit(f"load_config: no PE32 or PE32+ image (magic {magic:#x})")
    sections = [struct.unpack_from("<IIII", exe, optional + optional_size + 40 * i + 8)
                for i in range(sections_count)]
    rva = address - image_base
    structure_size, = struct.unpack_from("<I", exe, file_offset(exe, sections, rva))
    entry_size = PE32_ENTRY_SIZE if magic == PE32 else structure_size
    struct.pack_into("<II", exe, directories + 8 * LOAD_CONFIG_ENTRY, rva, entry_size)
    checksum_at = optional + 64
    struct.pack_into("<I", exe, checksum_at, checksum(exe, checksum_at))


def main(exe_path, map_path):
    with open(map_path) as f:
        address = address_in_map(f.read())
    with open(exe_path, "rb") as f:
        exe = bytearray(f.read())
    point_at_load_config(exe, address)
    with open(exe_path, "wb") as f:
        f.write(exe)


if __name__ == "__main__":
    main(*sys.argv[1:])
