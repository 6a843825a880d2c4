#!/usr/bin/python3
"""Checks a built Wirevoice.dll as Windows and a host see it: machine, export
table, imports, version resource and icon.

    check_dll.py Wirevoice.dll 64|32 wirevoice.ico
"""

import struct
import sys

import pefile

MACHINE = {"64": 0x8664, "32": 0x014C}
ENGLISH_US = 0x0409
CODE_PAGE = 1252
STRINGS = {
    "FileDescription": "DLL (GUI)",
    "FileVersion": "1.0.2.2",
    "LegalTrademarks": "VST is a trademark of Steinberg Soft-und Hardware GmbH",
    "ProductName": "Wirevoice",
    "ProductVersion": "1.0.0.0",
    "Comments": "ID Wv07",
}
VERSION_1_0_2_2 = (0x00010000, 0x00020002)
VFT_DLL = 2
VOS__WINDOWS32 = 4
# What every Windows system has: the kernel and the C runtime.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "ucrtbase.dll"}

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def resource_entries(pe, type_id):
    """(name or id, language, data entry) of every resource of one type."""
    found = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for item in kind.directory.entries:
            key = str(item.name) if item.name is not None else item.id
            for lang in item.directory.entries:
                found.append((key, lang.id, lang.data.struct))
    return found


def resource_bytes(pe, data):
    return pe.get_data(data.OffsetToData, data.Size)


def main():
    path, bits, ico_path = sys.argv[1:4]
    pe = pefile.PE(path)
    print(path)

    check(pe.FILE_HEADER.Machine == MACHINE[bits], f"machine is {bits}-bit x86")
    check(pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"] != 0,
          "the image is a DLL")

    exports = pe.DIRECTORY_ENTRY_EXPORT
    names = [s.name.decode() if s.name else None for s in exports.symbols]
    check(names == ["main"], f"the export table is exactly ['main'] (found {names})")
    check(pe.get_string_at_rva(exports.struct.Name) == b"Wirevoice.dll", "the module name is Wirevoice.dll")

    imported = sorted(d.dll.decode().lower() for d in pe.DIRECTORY_ENTRY_IMPORT)
    foreign = [d for d in imported if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-crt-")]
    check(not foreign, f"imports only system DLLs (imports {imported})")

    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == VERSION_1_0_2_2, "file version 1.0.2.2")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == VERSION_1_0_2_2, "product version 1.0.2.2")
    check(fixed.FileType == VFT_DLL, "file type: dynamic-link library")
    check(fixed.FileOS == VOS__WINDOWS32, "file system: 32-bit Windows")
    check(fixed.FileFlags == 0, "no file flags (no debug, pre-release or patched build)")

    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
    check(len(tables) == 1, "one string table")
    if tables:
        check(tables[0].LangID.lower() == b"%04x%04x" % (ENGLISH_US, CODE_PAGE),
              f"strings in US English, code page 1252 (found {tables[0].LangID})")
        strings = {k.decode(): v.decode("cp1252") for k, v in tables[0].entries.items()}
        check(strings == STRINGS, f"the six version strings as they stand (found {strings})")
    translations = [v.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
    check(translations == [{b"Translation": "0x%04x 0x%04x" % (ENGLISH_US, CODE_PAGE)}],
          f"translation US English, code page 1252 (found {translations})")
    versions = resource_entries(pe, pefile.RESOURCE_TYPE["RT_VERSION"])
    check([lang for _, lang, _ in versions] == [ENGLISH_US], "one version resource, in US English")

    groups = resource_entries(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    check([key for key, _, _ in groups] == ["MAINICON"], f"one icon group, MAINICON (found {groups})")
    if groups:
        group = resource_bytes(pe, groups[0][2])
        reserved, kind, count = struct.unpack_from("<HHH", group)
        check((reserved, kind, count) == (0, 1, 1), "MAINICON holds one icon")
        width, height, colours, _, planes, bit_count, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        check((width, height) == (32, 32), f"MAINICON is 32x32 (found {width}x{height})")
        check(colours == 16 and bit_count == 4, f"MAINICON has 16 colours (found {colours}, {bit_count} bits)")
        icons = {key: data for key, _, data in resource_entries(pe, pefile.RESOURCE_TYPE["RT_ICON"])}
        check(icon_id in icons, "the icon that MAINICON names is there")
        if icon_id in icons:
            image = resource_bytes(pe, icons[icon_id])
            header = struct.unpack_from("<IiiHH", image)
            check(header == (40, 32, 64, 1, 4), f"its bitmap is 32x32 at 4 bits a pixel (found {header})")
            with open(ico_path, "rb") as f:
                ico = f.read()
            check(len(image) == size and image == ico[22:], "it is the image of plugin/wirevoice.ico")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
