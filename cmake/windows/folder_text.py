#!/usr/bin/env python3
"""Text files of the Windows folder, with Windows line ends (Notepad of older systems shows a file of LF line
ends as one long line).

  folder_text.py copy SOURCE OUT
      SOURCE with CRLF line ends.
  folder_text.py licenses OUT LIBRARY=COPYRIGHT_FILE...
      The notices of the libraries linked into the programs, each taken whole from its package's copyright file,
      under a heading naming the library, then the full licence texts they refer to in Debian's
      /usr/share/common-licenses, which a Windows user does not have: each reference names the text's section
      instead. A notice or licence text that cannot be read stops the build.
"""
import os
import re
import sys

COMMON_LICENSES = "/usr/share/common-licenses/"
# A name there ends in a letter, digit or "+": the full stop or quote after a reference is not part of it.
REFERENCE = re.compile(re.escape(COMMON_LICENSES) + r"([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+]|[A-Za-z0-9])")


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(crlf(text))


def main(argv):
    if len(argv) == 3 and argv[0] == "copy":
        with open(argv[1], encoding="utf-8") as f:
            write(argv[2], f.read())
        return 0
    if len(argv) >= 3 and argv[0] == "licenses":
        parts = ["Licences of the libraries linked into zanthor.exe and zanthor-interp.exe\n"
                 "=========================================================================\n\n"
                 "Both programs carry these libraries, linked in statically. Each section below is the library's\n"
                 "copyright and licence notice as its package ships it, except that a reference to a licence's\n"
                 "full text on Debian systems names instead the section of this file that holds the text, in the\n"
                 "part \"Licence texts\" at the end.\n"]
        texts = {}  # section name -> the text, read once however many names and notices lead to it
        for entry in argv[2:]:
            library, sep, path = entry.partition("=")
            if not sep:
                print("folder_text.py: %r is not LIBRARY=FILE" % entry, file=sys.stderr)
                return 2
            try:
                with open(path, encoding="utf-8") as f:
                    notice = f.read()
            except OSError as e:
                print("folder_text.py: the notice of %s: %s" % (library, e), file=sys.stderr)
                return 1
            sections = {}
            for name in sorted(set(REFERENCE.findall(notice))):
                # GPL and LGPL are links to the latest versions: the reference leads to the text it names today.
                text_path = os.path.realpath(COMMON_LICENSES + name)
                section = "Licence text " + os.path.basename(text_path)
                try:
                    if section not in texts:
                        with open(text_path, encoding="utf-8") as f:
                            texts[section] = f.read()
                except OSError as e:
                    print("folder_text.py: the licence text %s that the notice of %s refers to: %s"
                          % (name, library, e), file=sys.stderr)
                    return 1
                sections[name] = section
            notice = REFERENCE.sub(lambda m: "[%s, at the end of this file]" % sections[m.group(1)], notice)
            heading = "%s (from %s)" % (library, path)
            parts.append("\n\n%s\n%s\n\n%s" % (heading, "-" * len(heading), notice.rstrip("\n") + "\n"))
        if texts:
            parts.append("\n\nLicence texts\n=============\n\n"
                         "The full texts the notices above refer to, as Debian ships them.\n")
            for section in sorted(texts):
                parts.append("\n\n%s\n%s\n\n%s" % (section, "-" * len(section), texts[section].rstrip("\n") + "\n"))
        write(argv[1], "".join(parts))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
