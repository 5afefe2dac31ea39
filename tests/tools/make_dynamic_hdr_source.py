#!/usr/bin/env python3
"""Adds dynamic HDR metadata to an HEVC Annex B stream, to make test sources.

    make_dynamic_hdr_source.py hdr10plus IN.hevc OUT.hevc
        one ST 2094-40 (HDR10+) SEI per picture, as an HDR10+ mastering would carry it; ffmpeg and
        ffprobe report it as "HDR Dynamic Metadata SMPTE2094-40 (HDR10+)" frame side data.
    make_dynamic_hdr_source.py dovi PROFILE IN.hevc OUT.hevc
        one Dolby Vision RPU record per picture in the form the dovi_tool stand-in uses
        (see dovi_tool_standin.py), claiming the given source profile (5, 7 or 8).

The HDR10+ values change from picture to picture, so a copy that lost its alignment shows.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import hevc_annexb as hevc  # noqa: E402
import dovi_tool_standin as dovi  # noqa: E402


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for shift in range(width - 1, -1, -1):
            self.bits.append((value >> shift) & 1)

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def hdr10plus_t35(frame):
    """ITU-T T.35 payload of one ST 2094-40 application 4 metadata set."""
    w = BitWriter()
    w.put(0xB5, 8)  # country code: United States
    w.put(0x003C, 16)  # provider: Samsung
    w.put(0x0001, 16)  # provider oriented code
    w.put(4, 8)  # application identifier
    w.put(1, 8)  # application version
    w.put(1, 2)  # num_windows
    w.put(1000, 27)  # targeted_system_display_maximum_luminance
    w.put(0, 1)  # targeted_system_display_actual_peak_luminance_flag
    for maxscl in (40000 + frame, 38000, 36000):
        w.put(maxscl, 17)
    w.put(2000 + 10 * frame, 17)  # average_maxrgb
    percentiles = [(1, 10), (5, 50), (10, 100), (25, 400), (50, 1000), (75, 2000), (90, 8000),
                   (95, 16000), (99, 30000)]
    w.put(len(percentiles), 4)
    for percentage, percentile in percentiles:
        w.put(percentage, 7)
        w.put(percentile, 17)
    w.put(0, 10)  # fraction_bright_pixels
    w.put(0, 1)  # mastering_display_actual_peak_luminance_flag
    w.put(1, 1)  # tone_mapping_flag
    w.put(100, 12)  # knee_point_x
    w.put(100, 12)  # knee_point_y
    anchors = [100, 200, 300, 400, 500, 600, 700, 800, 900]
    w.put(len(anchors), 4)
    for a in anchors:
        w.put(a, 10)
    w.put(0, 1)  # color_saturation_mapping_flag
    return w.data()


def main(argv):
    if len(argv) == 3 and argv[0] == "hdr10plus":
        units = hevc.access_units(hevc.split_nals(hevc.read_input(argv[1])))
        out = [hevc.with_sei(u, hevc.make_sei_nal(hevc.SEI_USER_DATA_REGISTERED, hdr10plus_t35(i)))
               for i, u in enumerate(units)]
        hevc.write_output(argv[2], hevc.join_units(out))
        return 0
    if len(argv) == 4 and argv[0] == "dovi":
        units = hevc.access_units(hevc.split_nals(hevc.read_input(argv[2])))
        records = [dovi.rpu_record(argv[1], i) for i in range(len(units))]
        hevc.write_output(argv[3], hevc.join_units(dovi.tag_units(units, records)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
