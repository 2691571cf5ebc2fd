#!/usr/bin/env python3
"""Writes a zip archive for the kit's tests, entry by entry, exactly as asked: names are kept as
given (absolute paths and ".." included), links are stored as links.

Usage: make_archive.py OUT.zip ITEM...
  --from ZIP             every entry of another archive, unchanged
  --tree DIR NAME        the folder DIR, stored under NAME, with its modes and links
  --file NAME TEXT       a file of mode 644
  --dir NAME             a folder of mode 755
  --link NAME TARGET     a symbolic link
"""
import os
import stat
import sys
import zipfile


def info(name, mode):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    i.create_system = 3  # Unix: the high 16 bits of external_attr are the mode
    i.external_attr = mode << 16
    return i


def add_tree(z, folder, name):
    z.writestr(info(name.rstrip("/") + "/", stat.S_IFDIR | 0o755), b"")
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        inside = name.rstrip("/") + "/" + entry
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            z.writestr(info(inside, stat.S_IFLNK | 0o777), os.readlink(path))
        elif stat.S_ISDIR(st.st_mode):
            add_tree(z, path, inside)
        else:
            with open(path, "rb") as f:
                z.writestr(info(inside, stat.S_IFREG | stat.S_IMODE(st.st_mode)), f.read(), zipfile.ZIP_DEFLATED)


def main(argv):
    out, items = argv[0], argv[1:]
    with zipfile.ZipFile(out, "w") as z:
        i = 0
        while i < len(items):
            kind = items[i]
            if kind == "--from":
                with zipfile.ZipFile(items[i + 1]) as source:
                    for entry in source.infolist():
                        z.writestr(entry, source.read(entry))
                i += 2
            elif kind == "--tree":
                add_tree(z, items[i + 1], items[i + 2])
                i += 3
            elif kind == "--file":
                z.writestr(info(items[i + 1], stat.S_IFREG | 0o644), items[i + 2])
                i += 3
            elif kind == "--dir":
                z.writestr(info(items[i + 1].rstrip("/") + "/", stat.S_IFDIR | 0o755), b"")
                i += 2
            elif kind == "--link":
                z.writestr(info(items[i + 1], stat.S_IFLNK | 0o777), items[i + 2])
                i += 3
            else:
                sys.exit("make_archive: unknown item " + kind)


if __name__ == "__main__":
    main(sys.argv[1:])
