"""A PE file's resources read from its bytes, and the version resource that
a file's Properties > Details show."""

import struct


def pe_resources(exe):
    """{(type, name, language): data} of a PE32 file's resources; numbers
    stand for themselves, names are strings."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    sections = struct.unpack_from("<H", exe, pe + 6)[0]
    optional_size = struct.unpack_from("<H", exe, pe + 20)[0]
    optional = pe + 24
    resource_rva = struct.unpack_from("<I", exe, optional + 96 + 16)[0]
    spans = [struct.unpack_from("<IIII", exe, optional + optional_size + 40 * i + 8)
             for i in range(sections)]

    def offset(rva):
        return next(raw + rva - start for size, start, raw_size, raw in spans
                    if start <= rva < start + max(size, raw_size))

    root = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", exe, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", exe, directory + 16 + 8 * i)
            if name & 0x80000000:
                at = root + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", exe, at)[0]
                name = exe[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, root + (target & 0x7FFFFFFF)

    found = {}
    for type_, names in entries(root):
        for name, languages in entries(names):
            for language, data_entry in entries(languages):
                rva, size = struct.unpack_from("<II", exe, data_entry)
                found[type_, name, language] = exe[offset(rva):offset(rva) + size]
    return found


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


def version_information(exe):
    """The one version resource of a PE file: its file and product versions
    as "a.b.c.d", and its strings as {key: value}."""
    resources = [data for (type_, _, _), data in pe_resources(exe).items() if type_ == 16]
    assert len(resources) == 1, f"{len(resources)} RT_VERSION resources, not one"
    (key, fixed, children), _ = version_block(resources[0])
    assert key == "VS_VERSION_INFO", key
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD, hex(signature)

    def dotted(ms, ls):
        return ".".join(str(n) for n in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))

    string_file_info = next(c for c in children if c[0] == "StringFileInfo")
    (table,) = string_file_info[2]
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), {k: v for k, v, _ in table[2]}
