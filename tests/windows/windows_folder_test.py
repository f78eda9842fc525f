#!/usr/bin/python3
"""The Windows folder as a user unpacks it: what it holds, and what each program carries.

usage: windows_folder_test.py FOLDER GUEST_IMAGE

- the folder holds the two programs, the game's image (the build's), README.txt and LICENSES.txt, nothing else;
- each program is stripped (no symbol table, no debug sections) and carries an icon, version information naming
  its own file, and a manifest asking for per-monitor DPI awareness, long paths and UTF-8 as the code page;
- both text files have Windows line ends, and LICENSES.txt has the notice of every library linked in and, whole,
  every licence text a notice refers to: no reference leads out of the folder (to Debian's
  /usr/share/common-licenses, which a Windows user does not have), each leads to a section of the file, and that
  section is the text as this machine has it.
Prints one line per failed check and exits 1 when any failed.
"""
import os
import re
import struct
import sys

FAILURES = []
COMMON_LICENSES = "/usr/share/common-licenses/"


def check(what, ok):
    if not ok:
        FAILURES.append(what)
        print("FAILED: " + what)


def sections(image):
    """(PE header offset, COFF header fields, [(name, virtual address, virtual size, raw offset, raw size)])."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    machine, count, _, symbols_at, symbol_count, optional_size, _ = struct.unpack_from("<HHIIIHH", image, pe + 4)
    table = pe + 24 + optional_size
    found = []
    for i in range(count):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
        found.append((name.rstrip(b"\0").decode("latin-1"), vaddr, vsize, raw, rsize))
    return symbols_at, symbol_count, found


def resources(image, found):
    """{(type, name): data} of the image's resource directory (names and types by number)."""
    rsrc = [s for s in found if s[0] == ".rsrc"]
    if not rsrc:
        return {}
    _, vaddr, _, raw, rsize = rsrc[0]
    base = image[raw:raw + rsize]

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", base, offset + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", base, offset + 16 + 8 * i)
            yield ident, target

    out = {}
    for kind, to_names in entries(0):
        for name, to_languages in entries(to_names & 0x7FFFFFFF):
            for _, to_data in entries(to_languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", base, to_data)
                out[(kind, name)] = base[rva - vaddr:rva - vaddr + size]
    return out


def text_sections(text):
    """{heading: body} of the file's sections, each a heading underlined with dashes after two blank lines."""
    headings = list(re.finditer(r"\n\n\n([^\n]+)\n-+\n\n", text))
    ends = [h.start() for h in headings[1:]] + [len(text)]
    return {h.group(1): text[h.end():end] for h, end in zip(headings, ends)}


def check_licence_texts(notices):
    check("LICENSES.txt: no reference to /usr/share/common-licenses is left", COMMON_LICENSES not in notices)
    referred = sorted(set(re.findall(r"\[Licence text ([^],]+), at the end of this file\]", notices)))
    check("LICENSES.txt: the notices refer to licence texts in the file", referred != [])
    sections = text_sections(notices)
    for name in referred:
        body = sections.get("Licence text " + name)
        check("LICENSES.txt: the licence text " + name + " it refers to", body is not None)
        if body is not None:
            with open(COMMON_LICENSES + name, encoding="utf-8") as f:
                whole = f.read()
            check("LICENSES.txt: the licence text " + name + " is whole", body.rstrip("\n") == whole.rstrip("\n"))


def check_program(path):
    name = os.path.basename(path)
    image = open(path, "rb").read()
    symbols_at, symbol_count, found = sections(image)
    check(name + ": no symbol table", symbols_at == 0 and symbol_count == 0)
    # Section names longer than 8 characters (.debug_info and the like) are "/N" string-table references.
    check(name + ": no debug sections", not [s for s in found if s[0].startswith((".debug", "/"))])
    res = resources(image, found)
    kinds = {kind for kind, _ in res}
    check(name + ": an icon (group and images)", 14 in kinds and 3 in kinds)
    group = [data for (kind, _), data in res.items() if kind == 14]
    if group:
        count = struct.unpack_from("<H", group[0], 4)[0]
        sizes = sorted((group[0][6 + 14 * i] or 256) for i in range(count))
        check(name + ": icon sizes 16 to 256", sizes == [16, 24, 32, 48, 256])
    manifest = res.get((24, 1), b"").decode("utf-8", "replace")
    for setting in ("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
                    ">true/pm</dpiAware>", ">true</longPathAware>", ">UTF-8</activeCodePage>"):
        check(name + ": manifest has " + setting, setting in manifest)
    version = b"".join(data for (kind, _), data in res.items() if kind == 16).decode("utf-16-le", "replace")
    # Each string is its key, a terminating 0 and padding to 4 bytes, then its value.
    for key, value in (("ProductName", "Zanthor"), ("OriginalFilename", name), ("FileVersion", r"\d+\.\d+\.\d+\.\d+")):
        check(name + ": version information has " + key,
              re.search(re.escape(key) + "\0+" + (value if key == "FileVersion" else re.escape(value)) + "\0",
                        version) is not None)


def main(folder, guest_image):
    expected = ["LICENSES.txt", "README.txt", "zanthor-interp.exe", "zanthor.exe", "zanthor.gb"]
    check("folder holds " + ", ".join(expected), sorted(os.listdir(folder)) == expected)
    check("zanthor.gb is the build's image",
          open(os.path.join(folder, "zanthor.gb"), "rb").read() == open(guest_image, "rb").read())
    for program in ("zanthor.exe", "zanthor-interp.exe"):
        check_program(os.path.join(folder, program))
    for text in ("README.txt", "LICENSES.txt"):
        data = open(os.path.join(folder, text), "rb").read()
        check(text + ": Windows line ends only", b"\r\n" in data and data.count(b"\n") == data.count(b"\r\n"))
    notices = open(os.path.join(folder, "LICENSES.txt"), "rb").read().decode("utf-8").replace("\r\n", "\n")
    # A phrase of each library's own notice.
    for library, phrase in (("SDL2", "Sam Lantinga"), ("Dear ImGui", "Omar Cornut"),
                            ("mingw-w64 runtime and winpthreads", "winpthreads"),
                            ("GCC runtime libraries", "GCC RUNTIME LIBRARY EXCEPTION")):
        check("LICENSES.txt: the notice of " + library, library in notices and phrase in notices)
    check_licence_texts(notices)
    if FAILURES:
        return 1
    print("The Windows folder is complete")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
