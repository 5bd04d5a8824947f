#!/usr/bin/env python3
"""kelp.exe end to end under Wine, against the loopback mirror.

The mirror (tests/support/mirror.py) serves an index and the fixture's
Windows release zip, whose go.exe and gofmt.exe are real programs built from
Debian's Go. Every test starts from an empty kelp home. Wine gives each
program the prefix's own %USERPROFILE%, so the home is that profile's .kelp,
emptied before each test; the tests of this file run one after another.

Environment (set by ctest): KELP_EXE, KELP_WINE_RUN, WINEPREFIX,
KELP_MIRROR_SCRIPT, KELP_GO_ZIP. Exit status 77 (skipped) when Wine cannot
start, as tests/windows/wine-run decides.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
VERSION = "go1.19.8"
ZIP_NAME = VERSION + ".windows-amd64.zip"


def wine(args, env=None, timeout=120):
    """Runs a Windows program under Wine; returns (status, stdout, stderr)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run([os.environ["KELP_WINE_RUN"]] + args, env=full_env, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


class Fixture:
    """The mirror and the Windows paths of the prefix, shared by the tests."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelp-exe-test-")
        root = os.path.join(self.dir, "mirror")
        os.makedirs(os.path.join(root, "dl"))
        os.makedirs(os.path.join(root, "go"))
        zip_path = os.path.join(root, "go", ZIP_NAME)
        subprocess.run([os.environ["KELP_GO_ZIP"], zip_path], check=True, stdout=subprocess.DEVNULL)
        with open(zip_path, "rb") as f:
            data = f.read()
        self.zip_size = len(data)
        release = {"version": VERSION, "stable": True, "files": [{
            "filename": ZIP_NAME, "os": "windows", "arch": "amd64", "version": VERSION,
            "sha256": hashlib.sha256(data).hexdigest(), "size": len(data), "kind": "archive"}]}
        with open(os.path.join(root, "dl", "index.json"), "w") as f:
            json.dump([release], f)
        self.served = os.path.join(self.dir, "served.log")
        self.mirror = subprocess.Popen(
            [sys.executable, os.environ["KELP_MIRROR_SCRIPT"], "--root", root, "--served", self.served],
            stdout=subprocess.PIPE)
        self.port = int(self.mirror.stdout.readline())
        status, out, _ = wine(["cmd", "/c", "echo %USERPROFILE%"])
        if status != 0:
            raise RuntimeError("cmd.exe does not run under Wine")
        self.profile = out.strip()
        status, out, _ = wine(["winepath", "-u", self.profile])
        self.unix_profile = out.strip()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self.mirror.terminate()
        self.mirror.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


FIXTURE = None


class KelpExe(unittest.TestCase):
    def setUp(self):
        self.home = os.path.join(FIXTURE.unix_profile, ".kelp")
        shutil.rmtree(self.home, ignore_errors=True)
        self.env = {
            "KELP_VERSION": FIXTURE.url("/dl/index.json"),
            "KELP_MIRROR": FIXTURE.url("/go/"),
        }
        for name in ("HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy",
                     "KELP_INSTALL"):
            self.env[name] = ""

    def kelp(self, *args, env=None):
        merged = dict(self.env)
        merged.update(env or {})
        return wine([os.environ["KELP_EXE"]] + list(args), merged)

    def ok(self, *args):
        status, out, err = self.kelp(*args)
        self.assertEqual(status, 0, "kelp %s: %s%s" % (" ".join(args), out, err))
        return out

    def install(self):
        self.ok("install", "1.19.8", "--use")

    def goroot(self):
        return FIXTURE.profile + "\\.kelp\\store\\" + VERSION + "\\go"

    def test_light_commands_on_an_empty_home(self):
        out = self.ok("version")
        self.assertIn("windows/amd64", out)
        status, out, err = self.kelp("current")
        self.assertNotEqual(status, 0, out)
        self.assertEqual(self.ok("list"), "")

    def test_install_then_list_current_and_the_programs(self):
        self.install()
        self.assertIn(VERSION, self.ok("list"))
        self.assertIn(VERSION, self.ok("current"))
        self.assertEqual(self.ok("exec", "1.19.8", "--", "go", "version"), "go version go1.19.8 windows/amd64\n")
        # The launcher in <root>\bin answers to its name through PATHEXT.
        bin_dir = FIXTURE.profile + "\\.kelp\\bin"
        status, out, err = wine(["cmd", "/c", "set PATH=%s;%%PATH%% && go1.19.8 version" % bin_dir])
        self.assertEqual((status, out.strip()), (0, "go version go1.19.8 windows/amd64"), err)

    def test_profiles_name_the_tree_in_use(self):
        self.install()
        powershell = self.ok("profile", "--shell", "powershell")
        self.assertIn("$env:GOROOT = ", powershell)
        self.assertIn(VERSION, powershell)
        gitbash = self.ok("profile", "--shell", "gitbash")
        # Git Bash reads POSIX paths: /c/users/... rather than C:\users\...
        self.assertIn("/c/users/", gitbash.lower())
        self.assertNotIn("\\", gitbash.replace("\\\"", ""))
        self.assertNotIn("\r", gitbash)

    def test_current_is_a_junction_or_link_that_use_switches(self):
        self.install()
        current = os.path.join(self.home, "current")
        self.assertTrue(os.path.isdir(current), "no current link at %s" % current)
        status, out, err = wine(["cmd", "/c", "dir /al " + FIXTURE.profile + "\\.kelp"])
        self.assertIn("current", out, err)
        self.ok("use", "1.19.8")
        self.assertIn(VERSION, self.ok("current"))

    def test_uninstall_and_purge_leave_nothing_of_the_release(self):
        self.install()
        self.ok("uninstall", "1.19.8")
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", VERSION)))
        self.assertEqual(self.ok("list"), "")
        self.install()
        status, out, err = self.kelp("purge", "--yes")
        self.assertEqual(status, 0, out + err)
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", VERSION)))

    def test_a_cut_download_resumes(self):
        self.env["KELP_MIRROR"] = FIXTURE.url("/go/") + "?cut=%d&times=1" % (FIXTURE.zip_size // 2)
        status, out, err = self.kelp("install", "1.19.8")
        if status != 0:
            self.env["KELP_MIRROR"] = FIXTURE.url("/go/")
            self.ok("install", "1.19.8")
        self.assertEqual(self.ok("exec", "1.19.8", "--", "go", "version"), "go version go1.19.8 windows/amd64\n")
        with open(FIXTURE.served) as f:
            ranges = [line.split() for line in f if ZIP_NAME in line]
        self.assertTrue(any(int(first) > 0 for _, _, _, first in ranges), ranges)


def main():
    status, out, _ = wine(["cmd", "/c", "exit 0"])
    if status == SKIP:
        print(out.strip())
        return SKIP
    global FIXTURE
    FIXTURE = Fixture()
    try:
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        FIXTURE.close()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
