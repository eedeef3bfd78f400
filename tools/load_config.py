"""Points a linked exe's load configuration entry (the eleventh of the PE
header's data directories) at the structure the program defines as
_load_config_used, as Windows' linkers do by themselves and GNU ld 2.40
does not, and puts the header's checksum right again. The structure's
address comes from the link's map.

    python3 -m tools.load_config EXE MAP     (from the checkout's root)
"""

import re
import struct
import sys

from tools.pe_file import LOAD_CONFIG_ENTRY, PE32, PeError, PeFile

# Windows XP and earlier take a 32-bit image's load configuration only
# when its entry says 64 bytes, whatever the structure's own Size says.
PE32_ENTRY_SIZE = 64


def address_in_map(map_text):
    found = re.findall(r"^\s+0x([0-9a-f]+)\s+_load_config_used$", map_text, re.M)
    if len(found) != 1:
        raise SystemExit(f"load_config: the map names _load_config_used {len(found)} times, not once")
    return int(found[0], 16)


def point_at_load_config(exe, address):
    """Points the entry of exe, a bytearray, at the structure at address."""
    pe = PeFile(exe)
    rva = address - pe.image_base
    structure_size = pe.u32(pe.offset(rva))
    entry_size = PE32_ENTRY_SIZE if pe.magic == PE32 else structure_size
    struct.pack_into("<II", exe, pe.directory_entry_at(LOAD_CONFIG_ENTRY), rva, entry_size)
    struct.pack_into("<I", exe, pe.checksum_at, pe.computed_checksum())


def main(exe_path, map_path):
    with open(map_path) as f:
        address = address_in_map(f.read())
    with open(exe_path, "rb") as f:
        exe = bytearray(f.read())
    try:
        point_at_load_config(exe, address)
    except PeError as e:
        raise SystemExit(f"load_config: {exe_path}: {e}")
    with open(exe_path, "wb") as f:
        f.write(exe)


if __name__ == "__main__":
    main(*sys.argv[1:])
