"""Behaviour shared by the test stand-ins for the dynamic-HDR metadata tools.

Tests steer a stand-in through two environment variables, so that failures that the real tools
show on real machines can be produced on demand:

  TREVANA_STANDIN_FAIL="PHASE|TEXT"  the phase (a subcommand name, or "verify" for the streaming
                                     check) prints TEXT on standard error and exits with status 1;
  TREVANA_STANDIN_BROKEN=KIND        "inject-drops-metadata": injection copies the stream without
                                     adding anything and still exits 0;
                                     "inject-writes-garbage": injection writes bytes that are no
                                     video stream and still exits 0;
                                     "verify-writes-empty": the check exits 0 with an empty output.
"""

import os
import sys


class ToolError(Exception):
    pass


def fail_if_asked(phase):
    setting = os.environ.get("TREVANA_STANDIN_FAIL", "")
    if "|" in setting:
        wanted, text = setting.split("|", 1)
        if wanted == phase:
            sys.stderr.write(text + "\n")
            sys.exit(1)


def broken(kind):
    return os.environ.get("TREVANA_STANDIN_BROKEN", "") == kind


def parse_options(args, known, positional=0):
    """Options of a subcommand: `known` maps option names to the key they fill. Anything else is an
    error, so a changed command line shows up as a failure."""
    values = {}
    rest = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in known:
            if known[a] is None:
                values[a] = True
                i += 1
                continue
            if i + 1 >= len(args):
                raise ToolError("option " + a + " needs a value")
            values[known[a]] = args[i + 1]
            i += 2
            continue
        if a.startswith("-") and a != "-":
            raise ToolError("unknown option " + a)
        rest.append(a)
        i += 1
    if len(rest) != positional:
        raise ToolError("unexpected arguments: " + " ".join(rest))
    return values, rest


def run(name, main):
    try:
        return main(sys.argv[1:])
    except ToolError as e:
        sys.stderr.write(name + " (test stand-in): error: " + str(e) + "\n")
        return 1
    except BrokenPipeError:
        return 1
