#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_versioninfo: version records as the build
lays them out (app/VersionInfo.h), alone and inside small ELF files of both
classes, one of them with the extended section numbering. Run it from this
folder; the seeds are kept in corpus/."""

import struct

KEYS = ["CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "LegalTradeMarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"]


def counted(text):
    data = text.encode("ascii")
    return struct.pack("<H", len(data)) + data


def record(tables, file_version=(1, 5, 1, 0), product_version=(1, 5, 1, 0)):
    body = b""
    for name, entries in tables:
        body += counted(name) + struct.pack("<H", len(entries))
        for key, value in entries:
            body += counted(key) + counted(value)
    header = b"MEROVERS" + struct.pack("<IHH", 32 + len(body), 1, len(tables))
    header += struct.pack("<4H", *file_version) + struct.pack("<4H", *product_version)
    return header + body


def elf(payload, wide, extended=False, padding=16):
    """An ELF file with three sections: none, the name table, .mero_version."""
    names = b"\0.shstrtab\0.mero_version\0"
    section = payload + b"\0" * padding
    ehsize, shentsize = (64, 64) if wide else (52, 40)
    names_at = ehsize
    section_at = names_at + len(names)
    shoff = section_at + len(section)
    count, names_index = 3, 1
    if extended:
        count, names_index = 0, 0xFFFF  # SHN_XINDEX: both held by section 0
    ident = b"\x7fELF" + bytes([2 if wide else 1, 1, 1]) + b"\0" * 9
    if wide:
        header = ident + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, shoff, 0, ehsize, 0, 0,
                                     shentsize, count, names_index)
        shdr = lambda name, kind, off, size, link=0: struct.pack(
            "<IIQQQQIIQQ", name, kind, 0, 0, off, size, link, 0, 1, 0)
    else:
        header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, shoff, 0, ehsize, 0, 0,
                                     shentsize, count, names_index)
        shdr = lambda name, kind, off, size, link=0: struct.pack(
            "<IIIIIIIIII", name, kind, 0, 0, off, size, link, 0, 1, 0)
    first = shdr(0, 0, 0, 3 if extended else 0, 1 if extended else 0)
    sections = first + shdr(1, 3, names_at, len(names)) + shdr(11, 1, section_at, len(section))
    return header + names + section + sections


german = ("040704E4", [(key, "Vorn" if key in ("CompanyName", "LegalCopyright") else "")
                       for key in KEYS])
german[1][2] = ("FileVersion", "1.5.1.0")
german[1][7] = ("ProductName", "MERO")
german[1][8] = ("ProductVersion", "1.5.1")
english = ("040904B0", [("CompanyName", "Someone Else"), ("ProductVersion", "9.9")])

seeds = {
    "record.bin": record([german]),
    "record_two_tables.bin": record([english, german]),
    "elf64.bin": elf(record([german]), wide=True),
    "elf32.bin": elf(record([english, german]), wide=False),
    "elf64_extended_numbering.bin": elf(record([german]), wide=True, extended=True),
}
for name, data in seeds.items():
    with open("corpus/" + name, "wb") as out:
        out.write(data)
