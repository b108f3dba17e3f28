"""Scripted output for the fake programs of testing/fakes.

A script is a list of steps, each a JSON object with one of these keys:
  {"out": text}      writes text to standard output at once
  {"split": text}    writes text in two writes with a pause between them
  {"err": text}      writes text to standard error
  {"sleep": ms}      waits
  {"exit": code}     exits at once with that status
  {"hang": true}     stops answering and sleeps until killed
"$ID" in out, split and err texts is replaced by the request id, when
there is one. Nothing here reads or writes anything but the given files and
the standard streams.
"""
import json
import os
import sys
import time


def load(variable):
    """The JSON scenario in the file named by the environment variable."""
    path = os.environ.get(variable, "")
    if not path:
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def record(path, text):
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(text)


def _write(stream, text):
    stream.buffer.write(text.encode("utf-8"))
    stream.flush()


def play(steps, request_id=None):
    for step in steps:
        def fill(text):
            return text.replace("$ID", str(request_id)) if request_id is not None else text

        if "out" in step:
            _write(sys.stdout, fill(step["out"]))
        elif "split" in step:
            text = fill(step["split"])
            half = len(text) // 2
            _write(sys.stdout, text[:half])
            time.sleep(0.15)
            _write(sys.stdout, text[half:])
        elif "err" in step:
            _write(sys.stderr, fill(step["err"]))
        elif "sleep" in step:
            time.sleep(step["sleep"] / 1000.0)
        elif "exit" in step:
            os._exit(step["exit"])
        elif "hang" in step:
            while True:
                time.sleep(3600)
