#!/usr/bin/env python3
"""Test stand-in for dovi_tool, honouring the command lines the program uses:

    -m MODE convert -i IN.hevc -o OUT.hevc -d   rewrite every RPU as profile 8.1
    extract-rpu -i IN.hevc -o RPU.bin [-l N]     the RPUs of the stream (the first N); IN may be "-"
    inject-rpu -i IN.hevc -r RPU.bin -o OUT.hevc one RPU per picture

A stand-in RPU is a user-data-unregistered SEI message (UUID below) in front of each picture whose
text names the profile, for example "dovi-rpu profile=5 frame=3"; it survives ffmpeg and mkvmerge
remuxing like any SEI. Conversion mode "3" accepts only profile 5 RPUs and mode "2" only profiles 7
and 8, so a source converted with the wrong mode fails. RPU.bin holds one record per line after a
header line. Injection needs exactly one RPU per picture, as per-picture metadata must stay aligned.
With "-i -" and "-l N" the extraction reads standard input only until it has N RPUs.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import hevc_annexb as hevc  # noqa: E402
from standin_common import ToolError, broken, fail_if_asked, parse_options, run  # noqa: E402

NAME = "dovi_tool"
RPU_UUID = bytes.fromhex("7a1f3c529d0b4e86b3a15f2c8d64e913")
RPU_FILE_HEADER = "# Dolby Vision RPU list (Trevana test stand-in)"
MODE_PROFILES = {"2": ("7", "8", "8.1"), "3": ("5",)}


def rpu_record(profile, frame, extra=""):
    return ("dovi-rpu profile=%s%s frame=%d" % (profile, extra, frame))


def record_fields(record):
    return dict(part.split("=", 1) for part in record.split()[1:])


def rpu_sei(record):
    return hevc.make_sei_nal(hevc.SEI_USER_DATA_UNREGISTERED, RPU_UUID + record.encode())


def unit_records(unit):
    return [p[16:].decode() for p in hevc.unit_messages(unit, hevc.SEI_USER_DATA_UNREGISTERED)
            if p.startswith(RPU_UUID)]


def first_records(units):
    """One RPU per picture: a copy of the first picture's SEI may also sit in the parameter sets
    that a container keeps apart and ffmpeg puts back in front of the first picture."""
    return [records[0] for records in map(unit_records, units) if records]


def untagged(unit):
    """The access unit without stand-in RPU SEI NAL units."""
    return [n for n in unit if not (hevc.nal_type(n) == hevc.PREFIX_SEI and any(
        t == hevc.SEI_USER_DATA_UNREGISTERED and p.startswith(RPU_UUID)
        for t, p in hevc.sei_messages(n)))]


def tag_units(units, records):
    return [hevc.with_sei(untagged(u), rpu_sei(r)) for u, r in zip(units, records)]


def read_records(path, limit):
    """RPU records of a stream in picture order, reading no further than needed for `limit`."""
    if path != "-" or limit is None:
        units = hevc.access_units(hevc.split_nals(hevc.read_input(path)))
        records = first_records(units)
        return records if limit is None else records[:limit]
    data = b""
    while True:
        chunk = sys.stdin.buffer.read1(65536)
        nals = hevc.split_nals(data + chunk)
        if chunk:
            nals = nals[:-1]  # the last NAL unit may still be incomplete
        records = first_records(hevc.access_units(nals))
        if len(records) >= limit or not chunk:
            return records[:limit]
        data += chunk


def convert(mode, input_path, output_path):
    if mode not in MODE_PROFILES:
        raise ToolError("conversion mode %s is not supported" % mode)
    units = hevc.access_units(hevc.split_nals(hevc.read_input(input_path)))
    converted = []
    for index, unit in enumerate(units):
        records = unit_records(unit)
        if not records:
            raise ToolError("picture %d has no Dolby Vision RPU" % index)
        profile = record_fields(records[0])["profile"]
        if profile not in MODE_PROFILES[mode]:
            raise ToolError("mode %s cannot convert a profile %s RPU" % (mode, profile))
        converted.append(rpu_record("8.1", index, " source-profile=%s mode=%s" % (profile, mode)))
    hevc.write_output(output_path, hevc.join_units(tag_units(units, converted)))


def extract_rpu(input_path, output_path, limit):
    records = read_records(input_path, limit)
    if not records:
        raise ToolError("no Dolby Vision RPU found in the input")
    with open(output_path, "w") as f:
        f.write(RPU_FILE_HEADER + "\n" + "\n".join(records) + "\n")


def inject_rpu(input_path, rpu_path, output_path):
    units = hevc.access_units(hevc.split_nals(hevc.read_input(input_path)))
    with open(rpu_path) as f:
        lines = f.read().splitlines()
    if not lines or lines[0] != RPU_FILE_HEADER:
        raise ToolError("not an RPU file: " + rpu_path)
    records = lines[1:]
    if len(records) != len(units):
        raise ToolError("%d RPUs cannot be injected into %d pictures" % (len(records), len(units)))
    if broken("inject-writes-garbage"):
        hevc.write_output(output_path, b"not a video stream\n" * 64)
        return
    tagged = units if broken("inject-drops-metadata") else tag_units(units, records)
    hevc.write_output(output_path, hevc.join_units(tagged))


def main(args):
    mode = None
    if args[:1] == ["-m"]:
        if len(args) < 2:
            raise ToolError("-m needs a value")
        mode, args = args[1], args[2:]
    if not args:
        raise ToolError("no subcommand")
    command, rest = args[0], args[1:]
    if command == "convert":
        fail_if_asked("convert")
        values, _ = parse_options(rest, {"-i": "input", "-o": "output", "-d": None})
        if "input" not in values or "output" not in values or mode is None:
            raise ToolError("convert needs -m, -i and -o")
        convert(mode, values["input"], values["output"])
        return 0
    if command == "extract-rpu" and mode is None:
        values, _ = parse_options(rest, {"-i": "input", "-o": "output", "-l": "limit"})
        if "input" not in values or "output" not in values:
            raise ToolError("extract-rpu needs -i and -o")
        verify = values["input"] == "-"
        fail_if_asked("verify" if verify else "extract-rpu")
        if verify and broken("verify-writes-empty"):
            open(values["output"], "w").close()
            return 0
        limit = int(values["limit"]) if "limit" in values else None
        extract_rpu(values["input"], values["output"], limit)
        return 0
    if command == "inject-rpu" and mode is None:
        fail_if_asked("inject-rpu")
        values, _ = parse_options(rest, {"-i": "input", "-r": "rpu", "-o": "output"})
        if len(values) != 3:
            raise ToolError("inject-rpu needs -i, -r and -o")
        inject_rpu(values["input"], values["rpu"], values["output"])
        return 0
    raise ToolError("unsupported command line: " + " ".join(args))


if __name__ == "__main__":
    sys.exit(run(NAME, main))
