#!/usr/bin/env python3
"""Builds an update package (zip) from a folder, the way a release is packed.

Usage: updater_make_package.py OUT FOLDER [--prefix trevana/] [--corrupt NAME] [--extra NAME]...

Every file under FOLDER becomes "{prefix}{relative path}" with its Unix mode; links are followed,
so the package holds the files they point to. Entries are stored uncompressed (a release of
tens of megabytes packs in a moment). --corrupt flips one byte of the named entry's data after
writing, so its checksum no longer matches. --extra adds an entry of exactly that name (after the
folder's files), holding "extra\n": names a release would never have.
"""

import argparse
import os
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("folder")
    parser.add_argument("--prefix", default="trevana/")
    parser.add_argument("--corrupt")
    parser.add_argument("--extra", action="append", default=[])
    args = parser.parse_args()

    offsets = {}
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_STORED) as archive:
        for root, dirs, files in os.walk(args.folder, followlinks=True):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                relative = os.path.relpath(path, args.folder).replace(os.sep, "/")
                info = zipfile.ZipInfo(args.prefix + relative, date_time=(2024, 1, 1, 0, 0, 0))
                info.create_system = 3
                info.external_attr = (0o100000 | (os.stat(path).st_mode & 0o777)) << 16
                with open(path, "rb") as f:
                    archive.writestr(info, f.read())
                offsets[info.filename] = info
        for name in args.extra:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            archive.writestr(info, b"extra\n")

    if args.corrupt:
        info = offsets[args.corrupt]
        with open(args.out, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_length = int.from_bytes(f.read(2), "little")
            extra_length = int.from_bytes(f.read(2), "little")
            data_at = info.header_offset + 30 + name_length + extra_length
            f.seek(data_at)
            byte = f.read(1)
            f.seek(data_at)
            f.write(bytes([byte[0] ^ 0xFF]))


if __name__ == "__main__":
    main()
