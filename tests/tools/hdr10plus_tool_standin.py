#!/usr/bin/env python3
"""Test stand-in for hdr10plus_tool, honouring the command lines the program uses:

    extract IN.hevc -o OUT.json               HDR10+ metadata of every picture, as JSON
    inject -i IN.hevc -j META.json -o OUT.hevc
    --verify extract - -o OUT.json            the same extraction from standard input; fails when
                                              the stream carries no HDR10+ metadata

The metadata is the real carrier: an ITU-T T.35 SEI message of ST 2094-40 (application 4) in front
of each picture, which ffprobe reports as HDR10+ side data. The JSON keeps each picture's payload
as hexadecimal text, in stream order. Injection needs exactly one metadata set per picture: a
stream that lost or gained pictures (a trim, another frame rate) is refused, because per-picture
metadata would no longer match its pictures.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import hevc_annexb as hevc  # noqa: E402
from standin_common import ToolError, broken, fail_if_asked, parse_options, run  # noqa: E402

NAME = "hdr10plus_tool"
HDR10PLUS_PREFIX = bytes([0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04])


def hdr10plus_payloads(unit):
    return [p for p in hevc.unit_messages(unit, hevc.SEI_USER_DATA_REGISTERED)
            if p.startswith(HDR10PLUS_PREFIX)]


def extract(input_path, output_path):
    units = hevc.access_units(hevc.split_nals(hevc.read_input(input_path)))
    scenes = []
    for index, unit in enumerate(units):
        payloads = hdr10plus_payloads(unit)
        if payloads:
            scenes.append({"SequenceFrameIndex": index, "T35": payloads[0].hex()})
    if not scenes:
        raise ToolError("the input carries no HDR10+ metadata")
    if len(scenes) != len(units):
        raise ToolError("HDR10+ metadata found for %d of %d pictures" % (len(scenes), len(units)))
    document = {"JSONInfo": {"Version": "1.0", "Writer": "Trevana test stand-in"},
                "SceneInfo": scenes}
    with open(output_path, "w") as f:
        json.dump(document, f, indent=1)


def inject(input_path, json_path, output_path):
    units = hevc.access_units(hevc.split_nals(hevc.read_input(input_path)))
    with open(json_path) as f:
        scenes = json.load(f)["SceneInfo"]
    if len(scenes) != len(units):
        raise ToolError("metadata for %d pictures cannot be injected into %d pictures"
                        % (len(scenes), len(units)))
    if broken("inject-writes-garbage"):
        hevc.write_output(output_path, b"not a video stream\n" * 64)
        return
    if broken("inject-drops-metadata"):
        tagged = units
    else:
        tagged = []
        for unit, scene in zip(units, scenes):
            sei = hevc.make_sei_nal(hevc.SEI_USER_DATA_REGISTERED, bytes.fromhex(scene["T35"]))
            tagged.append(hevc.with_sei(unit, sei))
    hevc.write_output(output_path, hevc.join_units(tagged))


def main(args):
    verify = False
    if args[:1] == ["--verify"]:
        verify = True
        args = args[1:]
    if not args:
        raise ToolError("no subcommand")
    command, rest = args[0], args[1:]
    if command == "extract":
        fail_if_asked("verify" if verify else "extract")
        values, positional = parse_options(rest, {"-o": "output"}, positional=1)
        if "output" not in values:
            raise ToolError("extract needs -o")
        if verify and broken("verify-writes-empty"):
            open(values["output"], "w").close()
            return 0
        extract(positional[0], values["output"])
        return 0
    if command == "inject" and not verify:
        fail_if_asked("inject")
        values, _ = parse_options(rest, {"-i": "input", "-j": "json", "-o": "output"})
        if len(values) != 3:
            raise ToolError("inject needs -i, -j and -o")
        inject(values["input"], values["json"], values["output"])
        return 0
    raise ToolError("unsupported command line: " + " ".join(args))


if __name__ == "__main__":
    sys.exit(run(NAME, main))
