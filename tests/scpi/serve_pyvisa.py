#!/usr/bin/env python3
"""kv4410-cli serve read by a test script as a lab writes one: PyVISA with its
pure-Python backend (Debian's python3-pyvisa and python3-pyvisa-py) over simulated
meters replaying known streams. The readings it answers are checked against the
stream decoded by kv4410-cli decode and recorded by kv4410-cli record.
Usage: serve_pyvisa.py PATH/TO/kv4410-cli"""
import csv
import io
import os
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa

CLI = None
FRAMES = 600  # distinct readings per replayed stream, then it starts again


def stream(lines):
    """Meter bytes from readable lines, built by the program's frame encoder."""
    writer = os.path.join(os.path.dirname(os.path.abspath(CLI)), "framewriter")
    return subprocess.run([writer], input="\n".join(lines).encode(), stdout=subprocess.PIPE,
                          check=True).stdout


def decoded(path):
    """The values of the readings of a capture as kv4410-cli decode gives them, in order."""
    out = subprocess.run([CLI, "decode", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    return [float(row["value"]) for row in csv.DictReader(io.StringIO(out))]


class ServeWithPyVisa(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # DC millivolts, a different reading in each frame: 10.000 mV, 10.001 mV, ...
        cls.millivolts = os.path.join(cls.dir.name, "millivolts.bin")
        with open(cls.millivolts, "wb") as f:
            f.write(stream(["frame 01 %s.%s" % (str(10000 + i)[:2], str(10000 + i)[2:])
                            for i in range(FRAMES)]))
        # Ohms: 150.00 ohm, 150.01 ohm, ...
        cls.ohms = os.path.join(cls.dir.name, "ohms.bin")
        with open(cls.ohms, "wb") as f:
            f.write(stream(["frame 19 %s.%s" % (str(15000 + i)[:3], str(15000 + i)[3:])
                            for i in range(FRAMES)]))
        # The readings in SI units: volts and ohms.
        cls.volts = [v * 1e-3 for v in decoded(cls.millivolts)]
        cls.ohm_values = decoded(cls.ohms)
        assert len(cls.volts) == FRAMES and len(set(cls.volts)) == FRAMES
        assert len(cls.ohm_values) == FRAMES

        cls.env = dict(os.environ)
        cls.env["KV4410_SIM"] = ("replay:%s,loop,serial=KVMV;replay:%s,loop,serial=KVOHM"
                                 % (cls.millivolts, cls.ohms))
        version = subprocess.run([CLI, "--version"], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().splitlines()[0].split()[-1]
        cls.version = version

        # The same meter recorded: every reading of its stream from the start.
        record = subprocess.run(
            [CLI, "record", "--bridge", "KVMV", "--interval", "0", "--points", "40"],
            env=cls.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60,
            check=True).stdout.decode()
        cls.recorded = [float(row["value"]) * 1e-3 for row in csv.DictReader(io.StringIO(record))]

        cls.serve = subprocess.Popen(
            [CLI, "serve", "--listen", "127.0.0.1:0", "--bridge", "KVMV", "--bridge", "KVOHM",
             "--read-timeout", "1000"],
            env=cls.env, stdout=subprocess.PIPE)
        cls.started = time.monotonic()
        cls.resources = {}
        for _ in range(2):
            serial, address, resource = cls.serve.stdout.readline().decode().rstrip("\n").split("\t")
            cls.resources[serial] = resource
        cls.rm = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.serve.terminate()
        cls.serve.wait(timeout=10)
        cls.serve.stdout.close()
        cls.dir.cleanup()

    def open(self, serial, timeout=3000):
        instrument = self.rm.open_resource(self.resources[serial], read_termination="\n",
                                           write_termination="\n", timeout=timeout)
        self.addCleanup(instrument.close)
        return instrument

    def index(self, values, answer):
        """Where the value of an answer is in `values` (within the rounding of SI units)."""
        value = float(answer)
        for i, v in enumerate(values):
            if abs(v - value) <= 1e-9 * abs(v):
                return i
        self.fail("%s is no reading of the stream" % answer)

    def test_0_first_readings_equal_the_recording(self):
        """The buffer's first readings are the recording's, one for one."""
        meter = self.open("KVMV")
        points = int(meter.query("DATA:POIN?"))
        self.assertGreaterEqual(points, 0)
        while points < len(self.recorded):
            time.sleep(0.05)
            points = int(meter.query("DATA:POIN?"))
        self.assertLess(points, 10000, "the first readings are still held")
        values = [float(v) for v in meter.query("FETC:ARR? %d" % points).split(",")]
        self.assertEqual(len(values), points)
        for got, wanted in zip(values, self.recorded):
            self.assertAlmostEqual(got, wanted, delta=1e-9 * abs(wanted))

    def test_idn(self):
        self.assertEqual(self.open("KVMV").query("*IDN?"),
                         "kv4410,KV4410,KVMV,%s" % self.version)
        self.assertEqual(self.open("KVOHM").query("*IDN?"),
                         "kv4410,KV4410,KVOHM,%s" % self.version)

    def test_read_answers_the_next_readings_of_the_stream(self):
        meter = self.open("KVMV")
        first = self.index(self.volts, meter.query("READ?"))
        second = self.index(self.volts, meter.query("READ?"))
        # A later reading of the stream, never the same one again (within the 2.5 s of half
        # the stream: a busy machine may hold the script up between its queries).
        self.assertIn((second - first) % FRAMES, range(1, FRAMES // 2))
        # FETCh? is the latest: the one READ? gave or one after it.
        latest = self.index(self.volts, meter.query("FETC?"))
        self.assertIn((latest - second) % FRAMES, range(0, FRAMES // 2))
        # The last readings kept are consecutive readings of the stream: none lost.
        values = meter.query("FETC:ARR? 50").split(",")
        self.assertEqual(len(values), 50)
        start = self.index(self.volts, values[0])
        for k, value in enumerate(values):
            self.assertEqual(self.index(self.volts, value), (start + k) % FRAMES)
        # In SI units as SCPI instruments write them.
        self.assertRegex(values[0], r"^\+1\.0\d{7}E-02$")

    def test_measure_volt_dc_while_the_meter_shows_dc_volts(self):
        meter = self.open("KVMV")
        self.index(self.volts, meter.query("MEAS:VOLT:DC?"))
        self.index(self.volts, meter.query("measure:voltage:dc?"))
        self.assertEqual(meter.query("SYST:ERR?"), '0,"No error"')
        self.assertEqual(meter.query("CONF?"), '"VOLT:DC +2.00000000E-01,+1.00000000E-06"')

    def test_measure_volt_dc_while_the_meter_shows_ohms(self):
        meter = self.open("KVOHM", timeout=2500)
        meter.write("MEAS:VOLT:DC?")
        # No answer comes...
        with self.assertRaises(pyvisa.errors.VisaIOError):
            meter.read()
        # ... and the error queue says why.
        self.assertEqual(meter.query("SYST:ERR?"),
                         '-221,"Settings conflict;the meter shows RES"')
        self.assertEqual(meter.query("SYST:ERR?"), '0,"No error"')
        # What it shows it measures.
        self.index(self.ohm_values, meter.query("MEAS:RES?"))

    def test_error_after_a_bad_command(self):
        meter = self.open("KVMV")
        meter.write("*CLS")
        meter.write("FOO:BAR 1")
        meter.write("MEAS:VOLT:DC? NOPE")
        self.assertEqual(meter.query("*STB?"), "4")
        self.assertEqual(meter.query("SYST:ERR?"), '-113,"Undefined header;FOO:BAR"')
        self.assertEqual(meter.query("SYSTEM:ERROR?"), '-220,"Parameter error"')
        self.assertEqual(meter.query("SYST:ERR?"), '0,"No error"')
        self.assertEqual(meter.query("*ESR?"), "48")

    def test_several_commands_on_a_line(self):
        meter = self.open("KVMV")
        answers = meter.query("*OPC?;:FETC?;DATA:POIN?").split(";")
        self.assertEqual(answers[0], "1")
        self.index(self.volts, answers[1])
        self.assertGreater(int(answers[2]), 0)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
