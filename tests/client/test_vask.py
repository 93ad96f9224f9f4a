"""The Python client against the real vask: the lines it writes are the
window's own, and a viewer it starts answers with values, errors and
timeouts as the reply file says."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import vask

TOOL = os.environ["VASK_CALLLINE_TOOL"]
PROGRAM = os.environ["VASK_PROGRAM"]
PROTEIN = os.environ["VASK_TEST_PROTEIN"]

SCRIPTS = [
    ("empty", ""),
    ("plain", "rotate x 30"),
    ("quotes", 'echo "step 1; done"'),
    ("backslashes", "load C:\\data\\x.pdb; echo \\\"\\\\"),
    ("CR LF", "load caffeine.xyz\r\nspin on\r\n"),
    ("lone CR and LF", "a\rb\nc\n\r"),
    ("no-break spaces", "echo\u00a0a\u00a0\u202fb"),
    ("non-ASCII", "echo é ☕ 𝄞 Å°"),
    ("tabs and controls", "echo a\tb\x01c"),
]


class CommandLineTest(unittest.TestCase):
    def test_the_command_file_is_written_as_the_window_writes_it(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, script in SCRIPTS:
                with self.subTest(name):
                    mine = os.path.join(folder, "client.js")
                    theirs = os.path.join(folder, "host.js")
                    vask.write_command_file(mine, vask.call_line(script, "0.1234567"))
                    subprocess.run([TOOL, "0.1234567", theirs], input=script.encode("utf-8"), check=True)
                    with open(mine, "rb") as a, open(theirs, "rb") as b:
                        self.assertEqual(a.read(), b.read())

    def test_tags_are_the_window_s_digits(self):
        for bits in [0, 1 << 8, 255, 0x12345678, 0x80000000, 0xFFFFFF00, 0xFFFFFFFF, 0x00000100 * 3]:
            with self.subTest(bits=bits):
                host = subprocess.run([TOOL, "--tag", str(bits)], capture_output=True, check=True).stdout
                self.assertEqual(vask.tag_text((bits >> 8) * 2.0 ** -24), host.decode().strip())

    def test_what_stands_there_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "vaskcmd.js")
            precious = os.path.join(folder, "precious.txt")
            with open(precious, "w") as f:
                f.write("someone else's file\n")
            os.symlink(precious, path)
            with self.assertRaisesRegex(vask.VaskError, "vaskcmd.js is a symbolic link"):
                vask.write_command_file(path, 'docmd("",0.5)')
            with open(precious) as f:
                self.assertEqual(f.read(), "someone else's file\n")
            os.remove(path)
            os.mkfifo(path)
            with self.assertRaisesRegex(vask.VaskError, r"vaskcmd.js is a FIFO \(named pipe\)"):
                vask.write_command_file(path, 'docmd("",0.5)')


    def test_a_folder_that_cannot_hear_is_told_at_once(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "no such folder")
            with self.assertRaisesRegex(vask.VaskError, "cannot write the command file .*No such file or directory"):
                vask.Viewer(missing, program=PROGRAM)
            os.symlink(os.path.join(folder, "elsewhere.js"), os.path.join(folder, "vaskcmd.js"))
            with self.assertRaisesRegex(vask.VaskError, "vaskcmd.js is a symbolic link"):
                vask.Viewer(folder, program=PROGRAM)
            self.assertFalse(os.path.lexists(os.path.join(folder, "elsewhere.js")))


class ViewerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vask-client-")
        shutil.copy(PROTEIN, os.path.join(cls.folder, "3aid.pdb"))
        cls.viewer = vask.Viewer(cls.folder, program=PROGRAM)

    @classmethod
    def tearDownClass(cls):
        cls.viewer.close()
        shutil.rmtree(cls.folder)

    def test_started_viewer_answers_with_values(self):
        v = self.viewer
        self.assertIsNotNone(v.process, "no viewer was there, so one was started")
        loaded = v.run("load 3aid.pdb")
        self.assertTrue(loaded.ok)
        self.assertEqual(loaded.reports[0]["statement"], "load 3aid.pdb")
        ligand = v.count("ligand")
        self.assertIsInstance(ligand, int)
        reply = v.run("count ligand; count all")
        self.assertEqual(reply.values[0], ligand)
        self.assertEqual(reply.reports[0]["text"], "%d atoms" % ligand)
        self.assertEqual(reply.status, "; ".join(r["text"] for r in reply.reports))
        distance = v.measure("ligand and name O1", "chain A and resi 25 and name OD1")
        self.assertIsInstance(distance, float)
        self.assertIn("distance %.2f Å" % distance, v.run("measure ligand and name O1, chain A and resi 25 and name OD1").status)
        picture = v.png("my pocket.png", 300, 200)
        path = os.path.join(self.folder, "my pocket.png")
        self.assertEqual(picture, {"file": "my pocket.png", "bytes": os.path.getsize(path), "width": 300, "height": 200})
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_failed_statement_raises_with_statement_and_reason(self):
        with self.assertRaises(vask.VaskError) as caught:
            self.viewer.run("count all\nfrobnicate now; count none")
        e = caught.exception
        self.assertEqual(e.statement, "frobnicate now")
        self.assertEqual(e.reason, "'frobnicate' is not a command (help lists them all)")
        self.assertEqual(str(e), "frobnicate now: 'frobnicate' is not a command (help lists them all)")
        self.assertFalse(e.reply.ok)
        self.assertEqual([r["statement"] for r in e.reply.reports], ["count all", "frobnicate now"])

    def test_a_viewer_already_there_is_used(self):
        other = vask.Viewer(self.folder, start=False)
        self.assertIsNone(other.process)
        self.assertTrue(other.run("spin off").ok)

    def test_a_line_replaced_before_it_was_read_says_so(self):
        v = self.viewer
        # Another writer's line right after ours, before the page is poked.
        tag = v.send("count all")
        vask.write_command_file(v.command_path, vask.call_line("count none", "0.4440001"))
        with self.assertRaisesRegex(vask.VaskError, "replaced by another writer's line"):
            v.wait(tag, 15)


class LateViewerTest(unittest.TestCase):
    def test_a_viewer_that_answers_late_is_used_and_the_one_started_ended(self):
        # A viewer that takes the empty line only once a vask has been started
        # beside it (as one still starting would); the vask started is a
        # stand-in that would never write to the folder.
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "stand-in")
            with open(program, "w") as f:
                f.write("#!/bin/sh\necho $$ > started.tmp && mv started.tmp started\nexec sleep 600\n")
            os.chmod(program, 0o755)
            command = os.path.join(folder, vask.COMMAND_FILE)
            marker = os.path.join(folder, "started")

            def answer_late():
                while not os.path.exists(marker):
                    time.sleep(0.01)
                with open(command, "rb") as f:
                    line = f.read().decode("utf-8")
                tag = line[line.rfind(",") + 1:line.rfind(")")]
                with open(os.path.join(folder, vask.REPLY_FILE), "w") as f:
                    json.dump({"tag": tag, "state": "done", "ok": True, "status": "", "reports": []}, f)

            late = threading.Thread(target=answer_late)
            late.start()
            v = vask.Viewer(folder, program=program, start_timeout=120)
            late.join()
            self.assertIsNone(v.process)
            # The stand-in was ended, not left running.
            with open(marker) as f:
                pid = int(f.read())
            with self.assertRaises(ProcessLookupError):
                os.kill(pid, 0)


class TimeoutTest(unittest.TestCase):
    def test_timeouts_say_whether_the_line_was_taken(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(PROTEIN, os.path.join(folder, "3aid.pdb"))
            v = vask.Viewer(folder, program=PROGRAM)
            try:
                v.run("load 3aid.pdb")
                slow = ";".join(["count all within 9 of all"] * 20000)
                with self.assertRaisesRegex(TimeoutError, "took the line and is still running it"):
                    v.run(slow, timeout=3)
                # Busy as it is, the viewer is there: no second one is started.
                busy = vask.Viewer(folder, start=True, program="/nonexistent/vask")
                self.assertIsNone(busy.process)
            finally:
                v.close()
            with self.assertRaisesRegex(TimeoutError, "never took the line"):
                v.run("count all", timeout=1)
            with self.assertRaisesRegex(vask.VaskError, "no vask viewer answers"):
                vask.Viewer(folder, start=False)


if __name__ == "__main__":
    unittest.main()
