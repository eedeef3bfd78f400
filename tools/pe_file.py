"""A PE file read from its bytes, PE32 and PE32+ alike: its headers and
data directories, the DLLs it imports, its link time stamps, its resources
and the version resource that a file's Properties > Details show, and the
checksum its header should hold. The step after the link
(tools/load_config.py), the release's tests and the program benchmark read
PE files here, and nowhere else in Python."""

import struct
from dataclasses import dataclass

PE32, PE32_PLUS = 0x10B, 0x20B
# The data directories' entries, by their place in the optional header.
EXPORT_ENTRY, IMPORT_ENTRY, RESOURCE_ENTRY, LOAD_CONFIG_ENTRY = 0, 1, 2, 10
RT_VERSION = 16
IMPORT_DESCRIPTOR_SIZE = 20
SECTION_HEADER_SIZE = 40
VERSION_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    """Bytes that are no PE file, or that point outside it."""


@dataclass(frozen=True)
class Section:
    virtual_size: int
    rva: int
    raw_size: int
    raw: int

    def holds(self, rva):
        return self.rva <= rva < self.rva + max(self.virtual_size, self.raw_size)


class PeFile:
    """The headers of a PE file's bytes (bytes, or a bytearray that the
    caller may write into: every reading is of the bytes as they are then)."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, sections, self.time_stamp = struct.unpack_from("<HHI", data, pe + 4)
        optional_size = self.u16(pe + 20)
        optional = pe + 24
        self.magic = self.u16(optional)
        if self.magic == PE32:
            self.image_base = self.u32(optional + 28)
            self.directories_at = optional + 96
        elif self.magic == PE32_PLUS:
            self.image_base, = struct.unpack_from("<Q", data, optional + 24)
            self.directories_at = optional + 112
        else:
            raise PeError(f"no PE32 or PE32+ image (magic {self.magic:#x})")
        self.checksum_at = optional + 64
        first = optional + optional_size
        self.sections = [Section(*struct.unpack_from("<IIII", data, first + SECTION_HEADER_SIZE * i + 8))
                         for i in range(sections)]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        """Where in the file the address lies."""
        for section in self.sections:
            if section.holds(rva):
                return section.raw + rva - section.rva
        raise PeError(f"{rva:#x} lies in no section")

    def directory_entry_at(self, index):
        """Where in the file the data directories' entry lies: its address, then its size."""
        return self.directories_at + 8 * index

    def directory(self, index):
        """(address, size) of a data directory."""
        return struct.unpack_from("<II", self.data, self.directory_entry_at(index))

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imports(self):
        """The DLLs the file imports from, by the names and in the order its
        import directory gives."""
        names = []
        at = self.offset(self.directory(IMPORT_ENTRY)[0])
        while name := self.u32(at + 12):
            names.append(self.c_string(name))
            at += IMPORT_DESCRIPTOR_SIZE
        return names

    def export_time_stamp(self):
        """The time stamp of the export directory, which a linker writes as it
        does the file header's."""
        return self.u32(self.offset(self.directory(EXPORT_ENTRY)[0]) + 4)

    def resources(self):
        """{(type, name, language): data} of the file's resources; numbers
        stand for themselves, names are strings."""
        root = self.offset(self.directory(RESOURCE_ENTRY)[0])

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = root + (name & 0x7FFFFFFF)
                    name = self.data[at + 2:at + 2 + 2 * self.u16(at)].decode("utf-16-le")
                yield name, root + (target & 0x7FFFFFFF)

        found = {}
        for type_, names in entries(root):
            for name, languages in entries(names):
                for language, data_entry in entries(languages):
                    rva, size = struct.unpack_from("<II", self.data, data_entry)
                    found[type_, name, language] = bytes(self.data[self.offset(rva):self.offset(rva) + size])
        return found

    def version_information(self):
        """The one version resource of the file: its file and product
        versions as "a.b.c.d", and its strings as {key: value}."""
        resources = [data for (type_, _, _), data in self.resources().items() if type_ == RT_VERSION]
        if len(resources) != 1:
            raise PeError(f"{len(resources)} RT_VERSION resources, not one")
        (key, fixed, children), _ = version_block(resources[0])
        if key != "VS_VERSION_INFO":
            raise PeError(f"a version resource keyed {key}")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        if signature != VERSION_SIGNATURE:
            raise PeError(f"a version resource signed {signature:#x}")

        def dotted(ms, ls):
            return ".".join(str(n) for n in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))

        string_file_info = next(c for c in children if c[0] == "StringFileInfo")
        (table,) = string_file_info[2]
        return dotted(file_ms, file_ls), dotted(product_ms, product_ls), {k: v for k, v, _ in table[2]}

    def computed_checksum(self):
        """The checksum of the file as its header's checksum field should
        hold it: the field itself counted as 0."""
        at = self.checksum_at
        data = bytes(self.data[:at]) + b"\0\0\0\0" + bytes(self.data[at + 4:])
        if len(data) % 2:
            data += b"\0"
        total = 0
        for (word,) in struct.iter_unpack("<H", data):
            total += word
            total = (total & 0xFFFF) + (total >> 16)
        return total + len(self.data)


def version_block(data, pos=0):
    """One block of a version resource, (key, value, children), and where
    the next begins. Text values come as strings, others as bytes."""
    def aligned(p):
        return (p + 3) & ~3
    length, value_length, is_text = struct.unpack_from("<HHH", data, pos)
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    at = aligned(key_end + 2)
    if is_text:
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at = aligned(at + 2 * value_length)
    else:
        value = data[at:at + value_length]
        at = aligned(at + value_length)
    children = []
    while at < pos + length:
        child, at = version_block(data, at)
        children.append(child)
    return (key, value, children), aligned(pos + length)
