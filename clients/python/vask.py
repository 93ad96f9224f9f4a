"""Drive the vask molecular viewer from a Python program.

vask takes its commands from the command file vaskcmd.js in the folder it was
started in: one line, ``docmd("<script>",<tag>)``. After the page has taken a
line it writes vaskreply.json beside it, once with ``"state": "running"``
and again when the line has finished, with ``ok``, ``status`` (the text of the
viewer's status strip) and ``reports`` (one entry per statement: its
``statement``, ``text`` and, where it has one, its ``value``; a failed one
its ``error``). This module writes the line exactly as vask itself does and
waits for the reply carrying its tag::

    from vask import Viewer
    v = Viewer("/path/to/work")        # starts vask there unless one answers
    v.run("load 3aid.pdb")
    print(v.count("ligand"))           # 42
    print(v.measure("ligand and name O1", "chain A and resi 25 and name OD1"))
    v.png("pocket.png", 2000, 1500)

The standard library only; Python 3.9 or later.
"""

import errno
import json
import os
import random
import shutil
import stat
import subprocess
import time

__all__ = ["Viewer", "Reply", "VaskError", "call_line", "tag_text", "write_command_file"]

COMMAND_FILE = "vaskcmd.js"
REPLY_FILE = "vaskreply.json"
# How long an empty line may go unanswered before no viewer counts as there.
PRESENT_SECONDS = 2.0
# How often the reply file is looked at while a line runs.
POLL_SECONDS = 0.002


class VaskError(Exception):
    """A line failed (``statement`` and ``reason`` say which and why), was
    replaced by another writer's line before the viewer read it, or the
    viewer could not be reached or started."""

    def __init__(self, message, statement=None, reason=None, reply=None):
        super().__init__(message)
        self.statement = statement
        self.reason = reason
        self.reply = reply


class Reply:
    """What became of one command line."""

    def __init__(self, data):
        self.data = data
        self.tag = data.get("tag")
        self.state = data.get("state")
        self.ok = bool(data.get("ok"))
        self.status = data.get("status", "")
        self.reports = list(data.get("reports") or [])

    @property
    def values(self):
        """The values of the statements that gave one, in order."""
        return [r["value"] for r in self.reports if "value" in r]

    @property
    def error(self):
        """The first failed entry, or None."""
        for r in self.reports:
            if "error" in r:
                return r
        return None

    def __repr__(self):
        return "Reply(tag=%r, ok=%r, status=%r)" % (self.tag, self.ok, self.status)


def prepare_script(script):
    """Every CR, then every LF, becomes ';' (so CR LF becomes ';;')."""
    return script.replace("\r", ";").replace("\n", ";")


def escape_script(prepared):
    """A backslash before every backslash and double quote, nothing else."""
    return prepared.replace("\\", "\\\\").replace('"', '\\"')


def tag_text(tag):
    """A tag in [0, 1) as vask writes it: at most seven significant digits,
    a point, no sign, never rounded up to 1."""
    text = "%.7g" % tag
    return "0.9999999" if text == "1" else text


def call_line(script, tag):
    """The one line of page script that carries `script` with the tag text."""
    return 'docmd("' + escape_script(prepare_script(script)) + '",' + tag + ")"


def _not_regular(name, mode):
    if stat.S_ISLNK(mode):
        what = "a symbolic link"
    elif stat.S_ISDIR(mode):
        what = "a folder"
    elif stat.S_ISFIFO(mode):
        what = "a FIFO (named pipe)"
    elif stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        what = "a device"
    elif stat.S_ISSOCK(mode):
        what = "a socket"
    else:
        what = "not a regular file"
    return "%s is %s; vask writes only a regular file there" % (name, what)


def write_command_file(path, line):
    """Replaces the whole file with the line and CR LF, in UTF-8, as vask does:
    rewritten in place, so a reader watching it always finds the same file;
    only a regular file (or none) is written, never through a link, and a
    write that stops part-way is an error."""
    data = line.encode("utf-8") + b"\r\n"
    name = os.path.basename(path)
    try:
        info = os.lstat(path)
        if not stat.S_ISREG(info.st_mode):
            raise VaskError("cannot write the command file %s: %s" % (path, _not_regular(name, info.st_mode)))
    except FileNotFoundError:
        pass
    flags = os.O_WRONLY | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)
    try:
        fd = os.open(path, flags, 0o666)
    except OSError as e:
        if e.errno == errno.ELOOP:
            raise VaskError("cannot write the command file %s: %s" % (path, _not_regular(name, stat.S_IFLNK))) from None
        if e.errno == errno.ENXIO:
            raise VaskError("cannot write the command file %s: %s" % (path, _not_regular(name, stat.S_IFIFO))) from None
        raise VaskError("cannot write the command file %s: %s" % (path, e.strerror)) from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise VaskError("cannot write the command file %s: %s" % (path, _not_regular(name, info.st_mode)))
        os.ftruncate(fd, 0)
        view = memoryview(data)
        while view:
            written = os.write(fd, view)
            if written == 0:
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            view = view[written:]
    except OSError as e:
        raise VaskError("cannot write the command file %s: %s" % (path, e.strerror)) from None
    finally:
        os.close(fd)


def _quoted(name):
    if '"' in name or "\r" in name or "\n" in name:
        raise ValueError("a file name for vask cannot hold a double quote or a line break: %r" % name)
    return '"%s"' % name if (" " in name or ";" in name or not name) else name


class Viewer:
    """A vask viewer working in `folder`.

    It counts as there when an empty line gets a reply within two seconds;
    otherwise, with start=True, vask is started in the folder (the program
    given, else $VASK_PROGRAM, else vask on the PATH) and its start-up line's
    reply is waited for."""

    def __init__(self, folder=".", start=True, program=None, start_timeout=60.0):
        self.folder = os.path.abspath(folder)
        self.command_path = os.path.join(self.folder, COMMAND_FILE)
        self.reply_path = os.path.join(self.folder, REPLY_FILE)
        self.process = None
        self._random = random.Random()
        if self._answers(PRESENT_SECONDS):
            return
        if not start:
            raise VaskError("no vask viewer answers in %s" % self.folder)
        self._start(program, start_timeout)

    # -- the protocol ------------------------------------------------------

    def _read_reply(self):
        try:
            with open(self.reply_path, "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            return None

    def _command_tag(self):
        try:
            with open(self.command_path, "rb") as f:
                line = f.read().decode("utf-8", "replace").strip()
        except OSError:
            return None
        comma = line.rfind(",")
        return line[comma + 1:-1] if comma >= 0 and line.endswith(")") else None

    def _fresh_tag(self):
        taken = {self._command_tag(), (self._read_reply() or {}).get("tag")}
        while True:
            text = tag_text(self._random.getrandbits(24) * 2.0 ** -24)
            if text not in taken:
                return text

    def send(self, script):
        """Writes the line for `script` and returns its tag, without waiting."""
        tag = self._fresh_tag()
        write_command_file(self.command_path, call_line(script, tag))
        return tag

    def wait(self, tag, timeout=30.0, taken_is_enough=False):
        """The reply of the line with `tag` once it is done (or, with
        taken_is_enough, once the viewer has taken it)."""
        deadline = time.monotonic() + timeout
        taken = False
        while True:
            reply = self._read_reply()
            if reply and reply.get("tag") == tag:
                taken = True
                if reply.get("state") == "done" or taken_is_enough:
                    return Reply(reply)
            elif not taken and reply and reply.get("state") == "done":
                # The page runs lines in order: a newer line finished while
                # ours was never taken means ours was never read.
                now = self._command_tag()
                if now is not None and now != tag and reply.get("tag") == now:
                    raise VaskError("the line was replaced by another writer's line (tag %s) before the "
                                    "viewer read it, so it did not run" % now)
            if time.monotonic() >= deadline:
                break
            if self.process is not None and self.process.poll() is not None:
                raise VaskError("vask ended (exit status %s) before it answered" % self.process.returncode)
            time.sleep(POLL_SECONDS)
        if taken:
            raise TimeoutError("no reply within %g s: the viewer took the line and is still running it" % timeout)
        raise TimeoutError("no reply within %g s: the viewer never took the line (is vask running in %s?)"
                           % (timeout, self.folder))

    def run(self, script, timeout=30.0):
        """Runs `script` and returns its Reply; a failed statement raises
        VaskError naming it and why."""
        reply = self.wait(self.send(script), timeout)
        if not reply.ok:
            failed = reply.error
            if failed is None:
                raise VaskError(reply.status, reply=reply)
            where = " (line %s of %s)" % (failed.get("line"), failed["in"]) if "in" in failed else ""
            raise VaskError("%s%s: %s" % (failed.get("statement"), where, failed.get("error")),
                            statement=failed.get("statement"), reason=failed.get("error"), reply=reply)
        return reply

    # -- thin helpers --------------------------------------------------------

    def _value(self, script, timeout):
        values = self.run(script, timeout).values
        return values[-1] if values else None

    def count(self, selection="all", timeout=30.0):
        """How many atoms the selection has."""
        return self._value("count " + selection, timeout)

    def measure(self, *selections, timeout=30.0):
        """The distance (two one-atom selections, in Å), angle (three) or
        torsion (four, in degrees)."""
        value = self._value("measure " + ", ".join(selections), timeout)
        return next(iter(value.values()))

    def png(self, name, width=None, height=None, transparent=False, timeout=60.0):
        """Writes a picture of the view; returns {file, bytes, width, height}."""
        words = ["png", _quoted(name)]
        if width is not None or height is not None:
            words += [str(int(width)), str(int(height))]
        if transparent:
            words.append("transparent")
        return self._value(" ".join(words), timeout)

    def load(self, name, add=False, timeout=60.0):
        return self.run("load " + _quoted(name) + (" add" if add else ""), timeout)

    # -- starting and ending -------------------------------------------------

    def _answers(self, seconds):
        # A viewer busy with a long line still takes the empty one at once.
        try:
            tag = self.send("")
            self.wait(tag, seconds, taken_is_enough=True)
            return True
        except TimeoutError:
            return False
        except VaskError as e:
            # Another writer's line came in between: someone is answering.
            if "replaced" in str(e):
                return True
            # The command file cannot be written (no such folder, a link or
            # FIFO in its place): a viewer started here could not hear either.
            raise

    def _start(self, program, timeout):
        program = program or os.environ.get("VASK_PROGRAM") or shutil.which("vask")
        if not program:
            raise VaskError("no vask viewer answers in %s, and no vask program was found to start "
                            "(put it on the PATH or set VASK_PROGRAM)" % self.folder)
        before = self._command_tag()
        self.process = subprocess.Popen([program], cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        # The window writes its start-up line before its page loads.
        while True:
            tag = self._command_tag()
            if tag is not None and tag != before:
                break
            reply = self._read_reply()
            if before is not None and reply and reply.get("tag") == before:
                # The viewer there took the empty line after all, late (still
                # starting, or held up): the vask started here found the folder
                # taken by it and keeps to a command file of its own, so it is
                # of no use to this folder.
                self.close()
                return
            if self.process.poll() is not None:
                raise VaskError("vask ended (exit status %s) as it started" % self.process.returncode)
            if time.monotonic() >= deadline:
                self.close()
                raise TimeoutError("vask started in %s did not write its start-up line within %g s"
                                   % (self.folder, timeout))
            time.sleep(0.02)
        try:
            self.wait(tag, max(0.0, deadline - time.monotonic()))
        except (TimeoutError, VaskError):
            self.close()
            raise

    def close(self):
        """Ends the vask this Viewer started (one that was already there is left running)."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
