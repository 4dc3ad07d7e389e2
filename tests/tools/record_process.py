#!/usr/bin/env python3
"""kv4410-cli record run as a process, the way a user or a service runs it: every
output format read back by a real parser, SIGINT and SIGTERM, and the status line
on a terminal. Usage: record_process.py PATH/TO/kv4410-cli"""
import csv
import io
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None

COLUMNS = ["time", "index", "code", "function", "range", "value_text", "value", "unit",
           "status", "aux"]
ISO_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(?:[+-]\d\d:\d\d|Z)$")

# InfluxDB line protocol: measurement, optional tags, at least one field, a time stamp.
_NAME = r"(?:[^,= \\\n]|\\[,= \\])+"
_FIELD_VALUE = (r"(?:-?\d+i|-?\d+u|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"
                r'|"(?:[^"\\]|\\["\\])*"|t|T|true|True|TRUE|f|F|false|False|FALSE)')
LINE_PROTOCOL = re.compile(
    rf"^(?:[^, \\\n]|\\[, \\])+(?:,{_NAME}={_NAME})* {_NAME}={_FIELD_VALUE}"
    rf"(?:,{_NAME}={_FIELD_VALUE})* -?\d+$")


def stream(lines):
    """Meter bytes from readable lines, built by the program's frame encoder."""
    writer = os.path.join(os.path.dirname(os.path.abspath(CLI)), "framewriter")
    return subprocess.run([writer], input="\n".join(lines).encode(), stdout=subprocess.PIPE,
                          check=True).stdout


CAPTURE_LINES = ["frame 03 1.2345", "frame 04 -02.345", "frame 0C OL", "frame 19 00.123 08",
                 "frame 25 00100", "frame 03 7.0000"]
CAPTURE = b""  # set once the program's folder is known
READINGS = 6


def unescape_tag(text):
    return re.sub(r"\\(.)", r"\1", text)


class RecordProcess(unittest.TestCase):
    def test_grammar_tells_good_lines_from_bad(self):
        good = ['kv4410,function=DC,unit=V value=1.5,value_text="1.5",range=2i 1',
                'kv4410,function=a\\ b\\,c value_text="x\\"y" -5']
        bad = ['kv4410,function=a b value=1 1', 'kv4410 1', 'kv4410,unit= value=1 1',
               'kv4410 value=1.5i 1', 'kv4410 value="x 1', 'kv4410 value=1 1.5']
        for line in good:
            self.assertRegex(line, LINE_PROTOCOL)
        for line in bad:
            self.assertNotRegex(line, LINE_PROTOCOL)

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.capture = os.path.join(self.dir.name, "capture.bin")
        self.runtime = os.path.join(self.dir.name, "runtime")
        os.mkdir(self.runtime, 0o700)
        with open(self.capture, "wb") as f:
            f.write(CAPTURE)

    def tearDown(self):
        self.dir.cleanup()

    def env(self, options=",fast"):
        env = dict(os.environ)
        env["KV4410_SIM"] = "replay:" + self.capture + options
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env["XDG_RUNTIME_DIR"] = self.runtime  # Qt warns on standard error without one
        return env

    def record(self, *args, options=",fast"):
        return subprocess.run([CLI, "record", "--interval", "0", "--points", str(READINGS),
                               "--seconds", "30", *args], env=self.env(options),
                              capture_output=True, timeout=60)

    def csv_rows(self, data):
        text = data.decode("utf-8")
        reader = csv.reader(io.StringIO(text, newline=""))
        rows = list(reader)
        self.assertEqual(rows[0], COLUMNS)
        return [dict(zip(COLUMNS, row)) for row in rows[1:]]

    def test_formats_read_back(self):
        runs = {fmt: self.record("--format", fmt, "-") for fmt in ("csv", "jsonl", "influx")}
        for fmt, run in runs.items():
            self.assertEqual(run.returncode, 0, (fmt, run.stderr))
            self.assertTrue(run.stderr.startswith(b"Recorded 6 readings in "), run.stderr)

        rows = self.csv_rows(runs["csv"].stdout)
        self.assertEqual(len(rows), READINGS)
        self.assertTrue(runs["csv"].stdout.endswith(b"\r\n"))
        for i, row in enumerate(rows):
            self.assertRegex(row["time"], ISO_TIME)
            self.assertEqual(int(row["index"]), i)

        objects = [json.loads(line) for line in runs["jsonl"].stdout.decode().splitlines()]
        self.assertEqual(len(objects), READINGS)
        for obj, row in zip(objects, rows):
            self.assertEqual(list(obj), COLUMNS)
            self.assertRegex(obj["time"], ISO_TIME)
            for key in ("index", "code", "range", "status", "aux"):
                self.assertEqual(obj[key], int(row[key]), key)
            for key in ("function", "value_text", "unit"):
                self.assertEqual(obj[key], row[key], key)
            if int(row["status"]) & 0x140:  # overload or error display
                self.assertIsNone(obj["value"])
            else:
                self.assertEqual(obj["value"], float(row["value"]))
        self.assertEqual(sum(obj["value"] is None for obj in objects), 1)

        lines = runs["influx"].stdout.decode().split("\n")
        self.assertEqual(lines.pop(), "")
        self.assertEqual(len(lines), READINGS)
        for line, row in zip(lines, rows):
            self.assertRegex(line, LINE_PROTOCOL)
            head, fields, stamp = re.match(r"^((?:[^ \\]|\\.)+) (.+) (-?\d+)$", line).groups()
            parts = re.split(r"(?<!\\),", head)
            self.assertEqual(parts[0], "kv4410")
            tags = dict(unescape_tag(p).split("=", 1) for p in parts[1:])
            # The meter's serial, as publishing tags its points.
            self.assertEqual(tags, {"serial": "KVSIM0001", "function": row["function"],
                                    "unit": row["unit"]})
            names = [f.split("=", 1)[0] for f in re.findall(r'\w+=(?:"(?:[^"\\]|\\.)*"|[^,]+)',
                                                             fields)]
            numeric = not int(row["status"]) & 0x140
            expected = (["value"] if numeric else []) + ["value_text", "range", "status",
                                                         "flags"]
            self.assertEqual(names, expected)
            if numeric:
                self.assertEqual(float(re.search(r"value=([^,]+)", fields).group(1)),
                                 float(row["value"]))
            self.assertIn('value_text="%s"' % row["value_text"], fields)
            self.assertIn("range=%si" % row["range"], fields)
            self.assertIn("status=%si" % row["status"], fields)
            # The time stamp is the CSV time, in nanoseconds.
            seconds = time.mktime(time.strptime(row["time"][:19], "%Y-%m-%dT%H:%M:%S"))
            self.assertLess(abs(int(stamp) / 1e9 - (seconds + int(row["time"][20:23]) / 1000)),
                            1.5)
        self.assertIn('flags="NEG"', lines[1])
        self.assertIn('flags="OL"', lines[2])

    def test_every_reading_has_a_time_of_its_own(self):
        # A meter streams without pause: a poll every 30 ms brings three or four frames.
        # InfluxDB keeps one point per series and time, so no two stamps may be equal; at the
        # line's pace the frames are 8 ms apart, so the milliseconds of the CSV differ too.
        # Without pacing, many frames come in one read: they are a nanosecond apart.
        points = 40
        for options, csv_distinct in ((",loop", True), (",fast,loop", False)):
            with self.subTest(options=options):
                runs = {}
                for fmt in ("influx", "csv"):
                    runs[fmt] = subprocess.run(
                        [CLI, "record", "--interval", "0", "--points", str(points), "--format",
                         fmt, "-"], env=self.env(options), capture_output=True, timeout=60)
                    self.assertEqual(runs[fmt].returncode, 0, runs[fmt].stderr)
                stamps = [int(line.rsplit(" ", 1)[1])
                          for line in runs["influx"].stdout.decode().splitlines()]
                self.assertEqual(len(stamps), points)
                self.assertTrue(all(a < b for a, b in zip(stamps, stamps[1:])), stamps)
                self.assertLess(stamps[-1] - stamps[0], 30e9)
                times = [row["time"] for row in self.csv_rows(runs["csv"].stdout)]
                self.assertEqual(len(times), points)
                if csv_distinct:
                    self.assertTrue(all(a < b for a, b in zip(times, times[1:])), times)
                else:
                    self.assertTrue(all(a <= b for a, b in zip(times, times[1:])), times)

    def test_signals_end_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = os.path.join(self.dir.name, sig.name + ".csv")
                proc = subprocess.Popen([CLI, "record", "--interval", "0", out],
                                        env=self.env(",loop"), stderr=subprocess.PIPE)
                # Wait for a few rows to arrive, then stop it.
                deadline = time.monotonic() + 30
                seen = 0
                while time.monotonic() < deadline and seen < 3:
                    if os.path.exists(out):
                        with open(out, "rb") as f:
                            seen = f.read().count(b"\n") - 1
                    time.sleep(0.05)
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 0, err)
                self.assertRegex(err.decode(), r"^Recorded \d+ readings in [\d.:]+( s)?, "
                                 r"0 checksum errors, 0 reconnections\n  DC \(V\): ")
                recorded = int(re.match(r"Recorded (\d+)", err.decode()).group(1))
                with open(out, "rb") as f:
                    data = f.read()
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual(len(self.csv_rows(data)), recorded)
                self.assertGreaterEqual(recorded, max(seen, 3))

    def wait_for_rows(self, path, rows, proc):
        """Waits until the file at `path` holds `rows` rows, while `proc` runs."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(path):
                with open(path, "rb") as f:
                    if f.read().count(b"\n") - 1 >= rows:
                        return
            time.sleep(0.05)
        self.fail("no %d rows in %s" % (rows, path))

    def test_one_file_one_recording(self):
        # A recording holds its file while it writes it: a second one into the same file, by
        # whatever name, is refused with exit code 2 and the file stays the first one's,
        # whole. A lock that a killed recording held goes with its process.
        def same(path):
            return path

        def relative(path):
            return os.path.join(os.path.dirname(path), ".", "..",
                                os.path.basename(os.path.dirname(path)), os.path.basename(path))

        def symlink(path):
            link = path + ".link"
            os.symlink(path, link)
            return link

        def hardlink(path):
            link = path + ".hard"
            os.link(path, link)
            return link

        cases = [("the same name", same, []), ("another spelling", relative, []),
                 ("a symbolic link", symlink, []), ("a hard link", hardlink, []),
                 ("several meters into it", same, ["--all"]),
                 ("a meter's file of --split", lambda p: p[:-len("-KVSIM0001.csv")] + ".csv",
                  ["--split", "--all"])]
        for name, other, second_args in cases:
            with self.subTest(case=name):
                first_file = os.path.join(self.dir.name, name.replace(" ", "_") + ".csv")
                if "--split" in second_args:
                    first_file = first_file[:-4] + "-KVSIM0001.csv"
                first = subprocess.Popen([CLI, "record", "--interval", "0", first_file],
                                         env=self.env(",loop"), stderr=subprocess.PIPE)
                try:
                    self.wait_for_rows(first_file, 3, first)
                    second = subprocess.run(
                        [CLI, "record", "--interval", "0", "--seconds", "2", *second_args,
                         other(first_file)], env=self.env(",loop"), capture_output=True,
                        timeout=60)
                    self.assertEqual(second.returncode, 2, second.stderr)
                    self.assertIn(b": another recording is writing it\n", second.stderr)
                    self.assertNotIn(b"Recorded", second.stderr)
                    time.sleep(0.3)  # the first goes on writing
                finally:
                    first.send_signal(signal.SIGTERM)
                    _, err = first.communicate(timeout=30)
                self.assertEqual(first.returncode, 0, err)
                with open(first_file, "rb") as f:
                    data = f.read()
                rows = self.csv_rows(data)
                recorded = int(re.match(r"Recorded (\d+)", err.decode()).group(1))
                self.assertEqual(len(rows), recorded)
                self.assertEqual([int(row["index"]) for row in rows], list(range(recorded)))
                self.assertTrue(data.endswith(b"\r\n"))

        # kill -9: the lock goes with the process, and the file can be recorded into again.
        path = os.path.join(self.dir.name, "killed.csv")
        killed = subprocess.Popen([CLI, "record", "--interval", "0", path],
                                  env=self.env(",loop"), stderr=subprocess.DEVNULL)
        self.wait_for_rows(path, 3, killed)
        killed.kill()
        killed.wait(timeout=30)
        again = self.record(path)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(path, "rb") as f:
            self.assertEqual(len(self.csv_rows(f.read())), READINGS)

    def test_capture_ends_cleanly_on_signals(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = os.path.join(self.dir.name, sig.name + ".bin")
                proc = subprocess.Popen([CLI, "capture", out], env=self.env(",loop"),
                                        stderr=subprocess.PIPE)
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and (
                        not os.path.exists(out) or os.path.getsize(out) < 100):
                    time.sleep(0.05)
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 0, err)
                size = os.path.getsize(out)
                self.assertGreaterEqual(size, 100)
                self.assertEqual(err.decode(), "%d bytes captured in %s\n" % (size, out))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), (CAPTURE * (size // len(CAPTURE) + 1))[:size])

    def test_reader_that_goes_away(self):
        proc = subprocess.Popen([CLI, "record", "--interval", "0", "--seconds", "30"],
                                env=self.env(",fast,loop"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.read(100)
        proc.stdout.close()  # like `| head -c 100`
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 2, err)
        self.assertTrue(err.startswith(b"Recorded "), err)
        self.assertIn(b"\nkv4410-cli: cannot write standard output: Broken pipe\n", err)

    def read_terminal(self, args, options, env=None):
        """Runs a recording with its standard error on a terminal; returns what it showed."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([CLI, "record", *args], env=env or self.env(options),
                                stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the process ended and closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        proc.wait(timeout=30)
        os.close(master)
        self.assertEqual(proc.returncode, 0, shown)
        return shown.decode("utf-8")

    def test_status_line_on_a_terminal_only(self):
        shown = self.read_terminal(["--interval", "0", "--seconds", "1.3", "-"], ",fast")
        updates = re.findall(r"\r(\d+) readings?, last ([^,]+), ([\d.:]+ s)\x1b\[K", shown)
        self.assertGreaterEqual(len(updates), 2, shown)
        self.assertLessEqual(len(updates), 7, shown)  # at most four a second
        self.assertEqual(updates[-1][:2], ("6", "7.0000 V"))
        # The line is cleared before the summary.
        self.assertIn("\r\x1b[KRecorded 6 readings", shown)

        quiet = self.record("-")
        self.assertEqual(quiet.returncode, 0)
        self.assertNotIn(b"\r", quiet.stderr)
        self.assertNotIn(b"\x1b", quiet.stderr)

    def test_status_line_while_waiting(self):
        shown = self.read_terminal(["--reconnect", "--interval", "0", "--seconds", "1.5", "-"],
                                   ",fast,vanish=16,serial=KVTTY")
        self.assertRegex(shown, r"\rwaiting for KVTTY, 2 readings, [\d.]+ s\x1b\[K")

    def two_meters(self):
        env = self.env()
        env["KV4410_SIM"] = "replay:%s,loop,serial=KVP1;replay:%s,loop,serial=KVP2" % (
            self.capture, self.capture)
        return env

    def test_several_meters_end_cleanly(self):
        out = os.path.join(self.dir.name, "two.csv")
        proc = subprocess.Popen([CLI, "record", "--all", "--interval", "0", out],
                                env=self.two_meters(), stderr=subprocess.PIPE)
        # Wait until both meters have rows in the file, then stop it.
        deadline = time.monotonic() + 30
        counts = {}
        while time.monotonic() < deadline and min(counts.values(), default=0) < 3:
            if os.path.exists(out):
                with open(out, "rb") as f:
                    rows = list(csv.reader(io.StringIO(f.read().decode(), newline="")))[1:]
                counts = {serial: sum(1 for row in rows if row[-1] == serial)
                          for serial in ("KVP1", "KVP2")}
            time.sleep(0.05)
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        with open(out, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        rows = list(csv.reader(io.StringIO(data.decode(), newline="")))
        self.assertEqual(rows[0], COLUMNS + ["serial"])
        # Each meter numbers its own rows: 0, 1, 2, ...
        for serial in ("KVP1", "KVP2"):
            indexes = [int(row[1]) for row in rows[1:] if row[-1] == serial]
            self.assertEqual(indexes, list(range(len(indexes))))
        # Each meter's summary counts its rows, and each replays the capture in order.
        texts = [row[5] for row in csv.reader(io.StringIO(
            subprocess.run([CLI, "decode", self.capture], capture_output=True,
                           check=True).stdout.decode(), newline=""))][1:]
        for serial in ("KVP1", "KVP2"):
            mine = [row[6] for row in rows[1:] if row[-1] == serial]
            self.assertGreaterEqual(len(mine), 3)
            found = re.search(r"(?m)^%s:\nRecorded (\d+) readings? in " % serial, err.decode())
            self.assertIsNotNone(found, err)
            self.assertEqual(int(found.group(1)), len(mine))
            self.assertEqual(mine, (texts * (len(mine) // len(texts) + 1))[:len(mine)])

    def test_status_line_of_several_meters(self):
        shown = self.read_terminal(["--all", "--interval", "0", "--seconds", "1.3", "-"], "",
                                   env=self.two_meters())
        updates = re.findall(r"\rKVP1 (\d+), KVP2 (\d+), ([\d.]+ s)\x1b\[K", shown)
        self.assertGreaterEqual(len(updates), 2, shown)
        self.assertLessEqual(len(updates), 7, shown)  # at most four a second
        self.assertIn("\r\x1b[KKVP1:\r\nRecorded ", shown)  # the terminal ends lines in CRLF


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    CAPTURE = stream(CAPTURE_LINES)
    unittest.main(verbosity=2)
