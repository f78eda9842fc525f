#!/usr/bin/env python3
"""Text files of the Windows folder, with Windows line ends (Notepad of older systems shows a file of LF line
ends as one long line).

  folder_text.py copy SOURCE OUT
      SOURCE with CRLF line ends.
  folder_text.py licenses OUT LIBRARY=COPYRIGHT_FILE...
      The notices of the libraries linked into the programs, each taken whole from its package's copyright file,
      under a heading naming the library; a missing file stops the build.
"""
import sys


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
                 "copyright and licence notice as its package ships it.\n"]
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
            heading = "%s (from %s)" % (library, path)
            parts.append("\n\n%s\n%s\n\n%s" % (heading, "-" * len(heading), notice.rstrip("\n") + "\n"))
        write(argv[1], "".join(parts))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
