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
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SKIP = 77
VERSION = "go1.19.8"
ZIP_NAME = VERSION + ".windows-amd64.zip"

# Releases whose zip holds one entry that must never be written where it
# names: each install fails and leaves nothing behind.
HOSTILE = {
    "go1.19.9": "go/../../escaped.txt",
    "go1.19.10": "C:/escaped.txt",
    "go1.19.11": "go/bin/..\\..\\..\\escaped.txt",
    "go1.19.12": "go/CON",
    "go1.19.13": "go/bin/go.exe:stream",
}


DESKTOP_MESSAGE = "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"


def wine_path(path):
    """The Windows form of a path on this side."""
    return wine(["winepath", "-w", path])[1].strip()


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
        releases = [self.release(VERSION, data)]
        for version, name in HOSTILE.items():
            hostile = os.path.join(root, "go", version + ".windows-amd64.zip")
            with zipfile.ZipFile(hostile, "w") as archive:
                archive.writestr("go/VERSION", version + "\n")
                archive.writestr(name, "should not be here\n")
            with open(hostile, "rb") as f:
                releases.append(self.release(version, f.read()))
        with open(os.path.join(root, "dl", "index.json"), "w") as f:
            json.dump(releases, f)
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

    @staticmethod
    def release(version, data):
        return {"version": version, "stable": True, "files": [{
            "filename": version + ".windows-amd64.zip", "os": "windows", "arch": "amd64", "version": version,
            "sha256": hashlib.sha256(data).hexdigest(), "size": len(data), "kind": "archive"}]}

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
            "KELP_RETRY_DELAY_MS": "10",
            # The launchers on PATH, as the README's profile line puts them:
            # doctor counts their absence as a problem.
            "WINEPATH": FIXTURE.profile + "\\.kelp\\bin",
        }
        for name in ("HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy",
                     "KELP_INSTALL"):
            self.env[name] = ""
        open(FIXTURE.served, "w").close()

    def kelp(self, *args, env=None):
        merged = dict(self.env)
        merged.update(env or {})
        return wine([os.environ["KELP_EXE"]] + list(args), merged)

    def ok(self, *args):
        status, out, err = self.kelp(*args)
        self.assertEqual(status, 0, "kelp %s: %s%s" % (" ".join(args), out, err))
        return out

    def linked(self, *args, then=""):
        """Runs a command that marks 1.19.8 in use; it succeeds whether or not
        <root>\\current can be made. Where it cannot (Wine makes neither
        junctions nor directory symbolic links), the one line on standard
        error says so, followed only by `then`. Returns whether the link was
        made."""
        status, out, err = self.kelp(*args)
        self.assertEqual(status, 0, out + err)
        made = os.path.isdir(os.path.join(self.home, "current"))
        if not made:
            self.assertTrue(err.endswith("\n" + then), err)
            warning = err[:len(err) - len(then)]
            self.assertEqual(warning.count("\n"), 1, err)
            self.assertRegex(warning, r"^warning: no link .*current can be made \(junction: .*; symbolic link: .*\); "
                             r"shells of kelp profile --link cannot follow go1\.19\.8, kelp profile without --link "
                             r"can\n$")
        return made

    def served_zip(self):
        with open(FIXTURE.served) as f:
            return [line.split() for line in f if ZIP_NAME in line]

    def test_light_commands_on_an_empty_home(self):
        self.assertEqual(self.ok("version"), "kelp version v%s windows/amd64\n" % os.environ["KELP_PROJECT_VERSION"])
        status, out, err = self.kelp("current")
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("no using version", err)
        self.assertEqual(self.ok("list"), "")
        # wmain's UTF-16 arguments come back as the UTF-8 that was typed
        # (Wine reads this side's arguments in the locale's encoding).
        status, out, err = self.kelp("use", "\u00e9\u65e5\u672c", env={"LANG": "C.UTF-8"})
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("invalid version: \u00e9\u65e5\u672c\n", err)

    def test_only_the_desktop_shell_as_parent_gets_the_message(self):
        # The same small program under several names starts kelp.exe: only
        # explorer.exe (in any case) is the desktop shell, which gets the
        # message, the 5 s wait and status 1. Every other parent, a console
        # of its own (start) and wine64 itself run the command.
        exe = wine_path(os.environ["KELP_EXE"])
        parents = tempfile.mkdtemp(prefix="kelp-parents-")
        try:
            for name in ("explorer.exe", "EXPLORER.EXE", "explorer2.exe", "cmd-runner.exe"):
                shutil.copy(os.environ["KELP_RUN_AS_PARENT"], os.path.join(parents, name))
            cases = [
                (["cmd", "/c", "start /wait %s version" % exe], 0),
                ([os.environ["KELP_EXE"], "version"], 0),
                ([os.path.join(parents, "explorer2.exe"), exe, "version"], 0),
                ([os.path.join(parents, "cmd-runner.exe"), exe, "version"], 0),
                ([os.path.join(parents, "explorer.exe"), exe, "version"], 1),
                ([os.path.join(parents, "EXPLORER.EXE"), exe, "list"], 1),
            ]
            for args, want in cases:
                with self.subTest(parent=os.path.basename(args[0])):
                    begin = time.monotonic()
                    status, out, err = wine(args, self.env)
                    self.assertEqual(status, want, out + err)
                    if want == 1:
                        self.assertEqual((out, err), ("", DESKTOP_MESSAGE))
                        self.assertGreaterEqual(time.monotonic() - begin, 5)
                    elif "start /wait" not in args[-1]:
                        self.assertTrue(out.startswith("kelp version "), out)
        finally:
            shutil.rmtree(parents)

    def test_install_then_the_programs_run(self):
        self.ok("install", "1.19.8")
        self.assertEqual(self.ok("list"), VERSION + "\n")
        self.assertEqual(self.ok("exec", "1.19.8", "--", "go", "version"), "go version go1.19.8 windows/amd64\n")
        self.assertEqual(self.ok("exec", "1.19.8", "--", "gofmt", "-l", "."), "")
        # The program is handed GOROOT as Windows writes paths.
        goroot = FIXTURE.profile + "\\.kelp\\store\\" + VERSION + "\\go"
        self.assertEqual(self.ok("exec", "1.19.8", "--", "cmd", "/c", "echo %GOROOT%").strip(), goroot)
        # exec ends with the program's own status.
        self.assertEqual(self.kelp("exec", "1.19.8", "--", "cmd", "/c", "exit 7")[0], 7)
        # The launcher in <root>\bin answers to its name through PATHEXT.
        bin_dir = FIXTURE.profile + "\\.kelp\\bin"
        status, out, err = wine(["cmd", "/c", "set PATH=%s;%%PATH%% && go1.19.8 version" % bin_dir])
        self.assertEqual((status, out.strip()), (0, "go version go1.19.8 windows/amd64"), err)

    def test_use_current_and_the_profiles(self):
        linked = self.linked("install", "1.19.8", "--use")
        self.assertEqual(self.ok("current"), VERSION + "\n")
        self.assertEqual(self.ok("list"), VERSION + " (*)\n")
        self.assertEqual(self.linked("use", "1.19.8"), linked)
        self.assertEqual(self.ok("current"), VERSION + "\n")
        goroot = FIXTURE.profile.replace("\\", "/") + "/.kelp/store/" + VERSION + "/go"
        native = goroot.replace("/", "\\")
        self.assertEqual(self.ok("profile", "--shell", "powershell"),
                         '$env:GOROOT = "%s"\n$env:PATH = "%s\\bin;" + $env:PATH\n' % (native, native))
        # Git Bash reads POSIX paths: /c/users/... rather than C:/users/...
        unix_root = "/" + goroot[0].lower() + goroot[2:]
        self.assertEqual(self.ok("profile", "--shell", "gitbash"),
                         'export GOROOT="%s"\nexport PATH="$GOROOT/bin":$PATH\n' % unix_root)
        if linked:
            self.assertTrue(os.path.isdir(os.path.join(self.home, "current", "bin")))
            return
        # No link: a --link shell cannot follow, and says so in one line.
        status, out, err = self.kelp("profile", "--link", "--shell", "powershell")
        self.assertEqual((status, out), (1, ""), err)
        self.assertRegex(err, r"^no link .*current leads to go1\.19\.8, the version in use, .*run kelp profile "
                         r"without --link\n$")
        # doctor --fix (which tries the link again, and warns again),
        # uninstall and purge complete all the same.
        self.assertFalse(self.linked("doctor", "--fix", then="no problems found\n"))
        self.assertEqual(self.ok("uninstall", "1.19.8"), "Version 1.19.8 uninstalled\n")
        status, out, err = self.kelp("current")
        self.assertEqual((status, out, err), (1, "", "no using version\n"))
        self.assertTrue(self.linked("install", "1.19.8", "--use") is False)
        self.assertEqual(self.ok("purge"), "Purged versions 1\n")
        self.assertFalse(os.path.exists(os.path.join(self.home, "store")))

    def test_a_root_of_its_own_without_a_link_records_nothing(self):
        # KELP_INSTALL's root keeps its choice in the link alone.
        root = FIXTURE.profile + "\\ci-root"
        env = {"KELP_INSTALL": root}
        status, out, err = self.kelp("install", "1.19.8", env=env)
        self.assertEqual(status, 0, out + err)
        status, out, err = self.kelp("use", "1.19.8", env=env)
        if os.path.isdir(os.path.join(FIXTURE.unix_profile, "ci-root", "current")):
            self.assertEqual(status, 0, out + err)
        else:
            self.assertEqual((status, out), (1, ""), err)
            self.assertRegex(err, r"^no link .*ci-root.current can be made \(junction: .*\)\n$")
            self.assertEqual(self.kelp("current", env=env)[2], "no using version\n")
        shutil.rmtree(os.path.join(FIXTURE.unix_profile, "ci-root"))

    def test_the_launcher_runs_from_roots_with_the_characters_cmd_reads(self):
        # Each root holds one character that cmd.exe reads; the launcher,
        # found on PATH by a cmd with delayed expansion on (which reads !)
        # and off, runs that root's go.
        for char in ("%", "!", "^", "&", "(", ")", "'", " "):
            with self.subTest(char=char):
                name = "root" + char + "x"
                root = FIXTURE.profile + "\\" + name
                try:
                    status, out, err = self.kelp("install", "1.19.8", env={"KELP_INSTALL": root})
                    self.assertEqual(status, 0, out + err)
                    for expansion in ("/v:on", "/v:off"):
                        status, out, err = wine(["cmd", expansion, "/c", "go1.19.8 version"],
                                                {"WINEPATH": root + "\\bin"})
                        self.assertEqual((status, out), (0, "go version go1.19.8 windows/amd64\n"), expansion + err)
                finally:
                    shutil.rmtree(os.path.join(FIXTURE.unix_profile, name), ignore_errors=True)

    def test_roots_that_windows_cannot_name_are_refused_in_one_line(self):
        for element, why in (("CON", "is a device name"), ("nul.txt", "is a device name"),
                             ("Com1.kelp", "is a device name"), ("a:ads", "names an alternate data stream"),
                             ("kelp.", "ends in a dot"), ("kelp ", "ends in a space")):
            with self.subTest(element=element):
                root = FIXTURE.profile + "\\" + element + "\\r"
                status, out, err = self.kelp("list", env={"KELP_INSTALL": root})
                self.assertEqual((status, out), (1, ""), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("cannot be a Windows path: ", err)
                self.assertIn(why, err)
                status, out, err = self.kelp("config", "-w", "install=" + root)
                self.assertEqual(status, 1, out + err)
                self.assertIn(why, err)
        self.assertEqual(self.ok("config", "-w", "install=" + FIXTURE.profile + "\\con-tools\\kelp"), "")

    def test_cmd_lines_set_goroot_and_path_once(self):
        self.linked("install", "1.19.8", "--use")
        script = os.path.join(FIXTURE.unix_profile, "kelp-lines.cmd")
        for args in (("profile", "--shell", "cmd"), ("profile", "--link", "--shell", "cmd")):
            with self.subTest(args=args):
                status, out, err = self.kelp(*args)
                if "--link" in args:
                    # Wine makes no link: the lines are refused, as for every dialect.
                    self.assertEqual(status, 1, out + err)
                    continue
                self.assertEqual(status, 0, err)
                goroot = FIXTURE.profile + "\\.kelp\\store\\" + VERSION + "\\go"
                self.assertEqual(out, '@set "GOROOT=%s"\n@set "PATH=%s\\bin;%%PATH%%"\n' % (goroot, goroot))
                with open(script, "w") as f:
                    f.write(out)
                status, out, err = wine(["cmd", "/c", "call %USERPROFILE%\\kelp-lines.cmd && go version"])
                self.assertEqual((status, out), (0, "go version go1.19.8 windows/amd64\n"), err)
        os.remove(script)

    def test_linked_profiles_name_the_current_junction_and_the_launchers(self):
        root = FIXTURE.profile.replace("\\", "/") + "/.kelp"
        # PowerShell is handed back slashes; Git Bash its own /c/... form.
        native = root.replace("/", "\\")
        tools, launchers = native + "\\current\\go\\bin", native + "\\bin"
        self.assertEqual(
            self.ok("profile", "--link", "--shell", "powershell"),
            '$env:GOROOT = "%s\\current\\go"\n'
            '$env:PATH = (@("%s", "%s") + @(($env:PATH -split \';\') | Where-Object { $_ -and $_ -ne "%s" -and '
            '$_ -ne "%s" })) -join \';\'\n' % (native, tools, launchers, tools, launchers))
        unix_root = "/" + root[0].lower() + root[2:]
        self.assertEqual(
            self.ok("profile", "--link", "--shell", "gitbash"),
            'export GOROOT="%s/current/go"\n'
            'case ":$PATH:" in *":$GOROOT/bin:%s/bin:"*) ;; *) export PATH="$GOROOT/bin:%s/bin${PATH:+:$PATH}" ;; '
            'esac\n' % (unix_root, unix_root, unix_root))

    def test_uninstall_and_purge_leave_nothing_of_the_release(self):
        self.ok("install", "1.19.8")
        self.ok("uninstall", "1.19.8")
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", VERSION)))
        self.assertFalse(os.path.exists(os.path.join(self.home, "bin", VERSION + ".cmd")))
        self.assertEqual(self.ok("list"), "")
        self.ok("install", "1.19.8")
        self.assertEqual(self.ok("purge"), "Purged versions 1\n")
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", VERSION)))

    def test_an_interrupted_install_resumes(self):
        # Ctrl-C (SIGINT, which Wine hands to the console control handler)
        # while the paced download runs: status 130, the partial file kept.
        # The second run asks the same URL, as a resume must.
        self.env["KELP_MIRROR"] = FIXTURE.url("/go/") + "?rate=%d" % (FIXTURE.zip_size // 4)
        env = dict(os.environ)
        env.update(self.env)
        child = subprocess.Popen([os.environ["KELP_WINE_RUN"], os.environ["KELP_EXE"], "install", "1.19.8"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        partial = os.path.join(self.home, "cache", ZIP_NAME + ".partial")
        for _ in range(200):
            if os.path.exists(partial) and os.path.getsize(partial) > 0:
                break
            time.sleep(0.05)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        self.assertEqual(child.returncode, 130, out + err)
        self.assertIn(b"interrupted by Ctrl-C", err)
        self.assertTrue(os.path.exists(partial))
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", VERSION)))
        self.ok("install", "1.19.8")
        self.assertEqual(self.ok("exec", "1.19.8", "--", "go", "version"), "go version go1.19.8 windows/amd64\n")
        firsts = [int(first) for _, _, _, first in self.served_zip()]
        self.assertTrue(any(first > 0 for first in firsts), firsts)

    def test_a_module_proxy_installs_only_unverified(self):
        # BCrypt has no Ed25519: the checksum database cannot be checked, and
        # the install says so in one line unless gosumdb is off.
        fixture = os.path.join(os.path.dirname(os.environ["KELP_MIRROR_SCRIPT"]), "goproxy_fixture.py")
        made = subprocess.run([sys.executable, fixture, "--out", os.path.join(FIXTURE.dir, "mirror"), "--release",
                               "go1.99.1", "--os", "windows", "--arch", "amd64"], check=True, capture_output=True)
        proxy = {"KELP_GOPROXY": FIXTURE.url("/"), "KELP_GOSUMDB": json.loads(made.stdout)["key"]}
        status, out, err = self.kelp("install", "go1.99.1", env=proxy)
        self.assertEqual(status, 1, out + err)
        self.assertIn("cannot check Ed25519 signatures", err)
        self.assertFalse(os.path.exists(os.path.join(self.home, "store", "go1.99.1")))
        proxy["KELP_GOSUMDB"] = "off"
        status, out, err = self.kelp("install", "go1.99.1", env=proxy)
        self.assertEqual(status, 0, out + err)
        self.assertIn("not verified", err)
        go = os.path.join(self.home, "store", "go1.99.1", "go")
        for name, text in (("VERSION", "go1.99.1\n"), ("src/go.mod", "module std\n")):
            with open(os.path.join(go, name)) as f:
                self.assertEqual(f.read(), text)

    def test_hostile_entry_names_are_refused(self):
        drive_c = os.path.dirname(os.path.dirname(FIXTURE.unix_profile))
        for version, name in HOSTILE.items():
            with self.subTest(name=name):
                status, out, err = self.kelp("install", version[2:])
                self.assertEqual(status, 1, out + err)
                self.assertIn("refusing the entry name", err)
                self.assertFalse(os.path.exists(os.path.join(self.home, "store", version)))
                for place in (self.home, FIXTURE.unix_profile, drive_c, os.path.dirname(self.home)):
                    self.assertFalse(os.path.exists(os.path.join(place, "escaped.txt")), place)
        self.assertEqual(self.ok("list"), "")

    def test_removal_stays_inside_the_root(self):
        project = os.path.join(FIXTURE.unix_profile, "project")
        os.makedirs(project, exist_ok=True)
        with open(os.path.join(project, "main.go"), "w") as f:
            f.write("package main\n")
        # Records whose path is not the store's own: the record goes, the
        # place it names stays.
        for path in ("", "/project", "/.kelp/store/../../project"):
            with self.subTest(path=path):
                shown = FIXTURE.profile.replace("\\", "/") + path
                os.makedirs(self.home, exist_ok=True)
                with open(os.path.join(self.home, "store.toml"), "w") as f:
                    f.write("[store.'go1.19.8']\nversion = 'go1.19.8'\npath = '%s'\n" % shown)
                status, out, err = self.kelp("uninstall", "1.19.8")
                self.assertEqual((status, out), (0, "Version 1.19.8 uninstalled\n"), err)
                # kelp.exe shows the recorded path with back slashes.
                self.assertIn(" at %s," % shown.replace("/", "\\"), err)
                with open(os.path.join(project, "main.go")) as f:
                    self.assertEqual(f.read(), "package main\n")
        # Wine shows a Unix symbolic link as the directory it names, with no
        # reparse point: planted in a tree, it is left, and so is what it names.
        self.ok("install", "1.19.8")
        os.symlink(project, os.path.join(self.home, "store", VERSION, "go", "planted"))
        status, out, err = self.kelp("uninstall", "1.19.8")
        if status != 0:
            self.assertIn("planted: a link that cannot be removed from here", err)
        self.assertEqual(os.listdir(project), ["main.go"])
        shutil.rmtree(project)

    def test_a_cut_download_is_resumed_in_the_same_run(self):
        self.env["KELP_MIRROR"] = FIXTURE.url("/go/") + "?cut=%d&times=1" % (FIXTURE.zip_size // 2)
        self.ok("install", "1.19.8")
        self.assertEqual(self.ok("exec", "1.19.8", "--", "go", "version"), "go version go1.19.8 windows/amd64\n")
        firsts = [int(first) for _, _, _, first in self.served_zip()]
        self.assertEqual(firsts[0], 0)
        self.assertTrue(any(first > 0 for first in firsts[1:]), firsts)


    def test_the_index_through_redirects_gzip_and_failures(self):
        # Each index URL and what search says of it: the exchange is kelp's
        # own on Windows too (redirects followed by kelp, gzip decoded, the
        # server's and the system's words in the error).
        unused = FIXTURE.url("/dl/index.json").replace(str(FIXTURE.port), str(free_port()))
        cases = [
            (FIXTURE.url("/dl/index.json?redirect=3"), 0, "go1.19.8"),
            (FIXTURE.url("/dl/index.json?gzip=1"), 0, "go1.19.8"),
            (FIXTURE.url("/dl/index.json?status=404"), 1, "server answered 404"),
            (unused, 1, "fetch " + unused + ": "),
        ]
        for url, want_status, want in cases:
            with self.subTest(url=url):
                shutil.rmtree(self.home, ignore_errors=True)
                status, out, err = self.kelp("search", "--unstable", env={"KELP_VERSION": url})
                self.assertEqual(status, want_status, out + err)
                self.assertIn(want, out if want_status == 0 else err)

    def test_a_stalled_download_is_tried_again(self):
        self.env["KELP_MIRROR"] = FIXTURE.url("/go/") + "?stall=30&times=1"
        status, out, err = self.kelp("install", "1.19.8", env={"KELP_STALL_SECONDS": "1"})
        self.assertEqual(status, 0, out + err)
        self.assertGreaterEqual(len(self.served_zip()), 2)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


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
