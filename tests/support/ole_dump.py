#!/usr/bin/env python3
"""Reads a compound document with olefile, for the tests' C++ side (tests/support/xls_readers.cpp).

Usage: ole_dump.py list FILE          one line a stream: size, a tab, the path (storages
                                      joined by "/", control characters as \\xHH, backslash
                                      as \\\\), then a line "E"
       ole_dump.py cat FILE STREAM    the stream's bytes (STREAM its path, unescaped)

olefile is told to refuse every defect it can recover from, not only fatal ones: a file that
Excel might open but that breaks a rule of the format fails here.
Exit status 3 when olefile is not installed for this interpreter, 2 when the file cannot be
read or has no such stream (the reason on standard error).
"""

import sys

try:
    import olefile
except ImportError:
    sys.stderr.write("olefile is not installed for %s\n" % sys.executable)
    sys.exit(3)


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def main():
    if len(sys.argv) < 3 or (sys.argv[1], len(sys.argv)) not in (("list", 3), ("cat", 4)):
        sys.stderr.write("usage: ole_dump.py list FILE | cat FILE STREAM\n")
        return 1
    try:
        ole = olefile.OleFileIO(sys.argv[2], raise_defects=olefile.DEFECT_INCORRECT)
        if sys.argv[1] == "list":
            out = sys.stdout.buffer
            for entry in ole.listdir(streams=True, storages=False):
                name = escape("/".join(entry))
                out.write(("%d\t%s\n" % (ole.get_size(entry), name)).encode("utf-8"))
            out.write(b"E\n")
        else:
            wanted = sys.argv[3]
            for entry in ole.listdir(streams=True, storages=False):
                if "/".join(entry) == wanted:
                    sys.stdout.buffer.write(ole.openstream(entry).read())
                    break
            else:
                sys.stderr.write("no stream %s in %s\n" % (wanted, sys.argv[2]))
                return 2
        ole.close()
    except Exception as e:  # olefile raises its own and plain I/O errors
        sys.stderr.write("olefile cannot read %s: %s: %s\n" % (sys.argv[2], type(e).__name__, e))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
