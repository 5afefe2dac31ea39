"""Small HEVC Annex B toolkit shared by the test stand-ins for the dynamic-HDR metadata tools.

An Annex B stream is a sequence of NAL units, each after a start code (00 00 01 or 00 00 00 01).
The stand-ins only need to find access units (a new one begins with the first slice segment of a
picture, or with the parameter sets / SEI that precede it), to read SEI messages and to add one
prefix SEI NAL unit per access unit. Nothing here decodes pictures.
"""

import sys

PREFIX_SEI = 39
AUD = 35
SEI_USER_DATA_REGISTERED = 4  # ITU-T T.35 (HDR10+ travels here)
SEI_USER_DATA_UNREGISTERED = 5  # 16-byte UUID + free payload


def read_input(path):
    """The bytes of a file, or of standard input for "-"."""
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as f:
        return f.read()


def split_nals(data):
    """The NAL units of an Annex B stream, without start codes or trailing zero bytes."""
    nals = []
    positions = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        positions.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    for n, pos in enumerate(positions):
        start = pos + 3
        end = positions[n + 1] if n + 1 < len(positions) else len(data)
        nal = data[start:end].rstrip(b"\x00")
        if len(nal) >= 2:
            nals.append(nal)
    return nals


def nal_type(nal):
    return (nal[0] >> 1) & 0x3F


def is_first_slice(nal):
    """A VCL NAL unit that starts a new picture (first_slice_segment_in_pic_flag set)."""
    return nal_type(nal) < 32 and len(nal) > 2 and (nal[2] & 0x80) != 0


def access_units(nals):
    """Groups NAL units into access units (lists of NAL units) in stream order."""
    units = []
    current = []
    seen_vcl = False
    for nal in nals:
        t = nal_type(nal)
        starts_unit = False
        if seen_vcl and (t == AUD or 32 <= t <= 34 or t == PREFIX_SEI or 41 <= t <= 44 or
                         48 <= t <= 55 or is_first_slice(nal)):
            starts_unit = True
        if starts_unit:
            units.append(current)
            current = []
            seen_vcl = False
        current.append(nal)
        if t < 32:
            seen_vcl = True
    if current:
        units.append(current)
    return [u for u in units if any(nal_type(n) < 32 for n in u)]


def unescape(payload):
    """RBSP from NAL payload bytes: removes the emulation prevention bytes."""
    out = bytearray()
    zeros = 0
    for b in payload:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp):
    """NAL payload bytes from RBSP: inserts emulation prevention bytes."""
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def sei_messages(nal):
    """(payload type, payload bytes) of each message in a prefix SEI NAL unit."""
    rbsp = unescape(nal[2:])
    messages = []
    i = 0
    while i < len(rbsp):
        if len(rbsp) - i == 1 and rbsp[i] == 0x80:
            break  # rbsp_trailing_bits
        ptype = 0
        while i < len(rbsp) and rbsp[i] == 0xFF:
            ptype += 255
            i += 1
        if i >= len(rbsp):
            break
        ptype += rbsp[i]
        i += 1
        size = 0
        while i < len(rbsp) and rbsp[i] == 0xFF:
            size += 255
            i += 1
        if i >= len(rbsp):
            break
        size += rbsp[i]
        i += 1
        if i + size > len(rbsp):
            break
        messages.append((ptype, rbsp[i:i + size]))
        i += size
    return messages


def make_sei_nal(ptype, payload):
    """A prefix SEI NAL unit (layer 0, temporal id 0) holding one message."""
    rbsp = bytearray()
    for value in (ptype, len(payload)):
        while value >= 255:
            rbsp.append(0xFF)
            value -= 255
        rbsp.append(value)
    rbsp += payload
    rbsp.append(0x80)
    return bytes([PREFIX_SEI << 1, 0x01]) + escape(bytes(rbsp))


def unit_messages(unit, ptype):
    """Payloads of every SEI message of one type in an access unit."""
    found = []
    for nal in unit:
        if nal_type(nal) == PREFIX_SEI:
            found += [p for t, p in sei_messages(nal) if t == ptype]
    return found


def with_sei(unit, sei_nal):
    """The access unit with `sei_nal` placed just before its first slice segment."""
    out = []
    placed = False
    for nal in unit:
        if not placed and nal_type(nal) < 32:
            out.append(sei_nal)
            placed = True
        out.append(nal)
    return out


def join_units(units):
    return b"".join(b"\x00\x00\x00\x01" + nal for unit in units for nal in unit)


def write_output(path, data):
    if path == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    with open(path, "wb") as f:
        f.write(data)
