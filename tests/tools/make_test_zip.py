#!/usr/bin/env python3
"""Writes a zip archive for tests, with member names exactly as given (zipfile allows names that
extraction must refuse: "../x", "/abs", "C:\\x").

Usage: make_test_zip.py OUT MEMBERS_JSON_FILE
The file holds a JSON list of objects:
  {"name": N, "data": TEXT}       a regular file
  {"name": N, "symlink": TARGET}  a Unix symbolic link
  {"name": N, "dir": true}        a folder entry (N should end in "/")
"""

import json
import sys
import zipfile


def main():
    out = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        members = json.load(f)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for member in members:
            info = zipfile.ZipInfo(member["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3  # Unix, so that the mode bits below are meaningful
            if "symlink" in member:
                info.external_attr = (0o120777 << 16)
                archive.writestr(info, member["symlink"])
            elif member.get("dir"):
                info.external_attr = (0o040755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = (0o100644 << 16)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, member["data"])


if __name__ == "__main__":
    main()
