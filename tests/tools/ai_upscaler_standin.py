#!/usr/bin/env python3
"""Stand-in for the AI upscaling engine, for machines without a Vulkan GPU.

Tests install it as ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan in a test installation
folder. It accepts exactly the command line the program uses,

    -i FRAMES_DIR -o OUTPUT_DIR -s SCALE -n MODEL

(each option once, nothing else), refuses model names the engine does not ship and a scale that
does not match the model, and then really enlarges every PNG image of FRAMES_DIR by SCALE with
ffmpeg (Lanczos), writing an image of the same name into OUTPUT_DIR, as the engine does. It ends
with status 0 on success.

Environment, set by the tests:
  TREVANA_STANDIN_FFMPEG        the ffmpeg to scale with (default: "ffmpeg" on the search path)
  TREVANA_AI_STANDIN_FAIL       "CODE|TEXT": print TEXT on standard error and exit with CODE
                                before touching any image
  TREVANA_AI_STANDIN_WAIT_FOR   a path: print one line, then wait quietly (up to 10 minutes) until
                                that file exists before scaling, so that a test can act while the
                                upscaler runs
"""

import os
import subprocess
import sys
import time

MODEL_SCALES = {
    "realesr-animevideov3-x2": 2,
    "realesr-animevideov3-x3": 3,
    "realesr-animevideov3-x4": 4,
    "realesrgan-x4plus": 4,
    "realesrgan-x4plus-anime": 4,
}
BATCH = 50
OPTIONS = {"-i": "input", "-o": "output", "-s": "scale", "-n": "model"}


def usage(message):
    sys.stderr.write("ai upscaler stand-in: %s\n" % message)
    sys.stderr.write("usage: -i FRAMES_DIR -o OUTPUT_DIR -s SCALE -n MODEL\n")
    sys.exit(2)


def parse(args):
    values = {}
    i = 0
    while i < len(args):
        name = args[i]
        if name not in OPTIONS:
            usage("unexpected argument %r" % name)
        if OPTIONS[name] in values:
            usage("option %s given twice" % name)
        if i + 1 >= len(args):
            usage("option %s needs a value" % name)
        values[OPTIONS[name]] = args[i + 1]
        i += 2
    missing = [n for n, key in OPTIONS.items() if key not in values]
    if missing:
        usage("missing option(s) %s" % " ".join(missing))
    return values


def main():
    values = parse(sys.argv[1:])
    fail = os.environ.get("TREVANA_AI_STANDIN_FAIL", "")
    if "|" in fail:
        code, text = fail.split("|", 1)
        sys.stderr.write(text + "\n")
        sys.exit(int(code))

    model = values["model"]
    if model not in MODEL_SCALES:
        sys.stderr.write("ai upscaler stand-in: no such model: %s\n" % model)
        sys.exit(255)
    try:
        scale = int(values["scale"])
    except ValueError:
        usage("scale is not a whole number: %r" % values["scale"])
    if scale != MODEL_SCALES[model]:
        sys.stderr.write("ai upscaler stand-in: model %s works at scale %d, not %d\n"
                         % (model, MODEL_SCALES[model], scale))
        sys.exit(255)

    source, target = values["input"], values["output"]
    if not os.path.isdir(source):
        sys.stderr.write("ai upscaler stand-in: input folder missing: %s\n" % source)
        sys.exit(255)
    os.makedirs(target, exist_ok=True)

    wait_for = os.environ.get("TREVANA_AI_STANDIN_WAIT_FOR", "")
    if wait_for:
        print("waiting for %s" % wait_for, flush=True)
        deadline = time.monotonic() + 600
        while not os.path.exists(wait_for):
            if time.monotonic() > deadline:
                sys.stderr.write("ai upscaler stand-in: gave up waiting\n")
                sys.exit(1)
            time.sleep(0.05)

    ffmpeg = os.environ.get("TREVANA_STANDIN_FFMPEG", "ffmpeg")
    names = sorted(n for n in os.listdir(source) if n.lower().endswith(".png"))
    done = 0
    # One ffmpeg run scales a batch of images (one input and one output per image), since starting
    # ffmpeg costs more than scaling a small frame.
    for first in range(0, len(names), BATCH):
        batch = names[first:first + BATCH]
        command = [ffmpeg, "-hide_banner", "-loglevel", "error", "-y"]
        for name in batch:
            command += ["-i", os.path.join(source, name)]
        for index, name in enumerate(batch):
            command += ["-map", "%d:v:0" % index, "-vf",
                        "scale=iw*%d:ih*%d:flags=lanczos" % (scale, scale), "-frames:v", "1",
                        "-update", "1", os.path.join(target, name)]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        if result.returncode != 0:
            sys.stderr.write(result.stdout.decode("utf-8", "replace"))
            sys.stderr.write("ai upscaler stand-in: could not scale %s\n" % " ".join(batch))
            sys.exit(255)
        done += len(batch)
        print("%.2f%%" % (100.0 * done / len(names)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
