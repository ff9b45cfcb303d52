#!/usr/bin/env python3
"""Tests tolvane through a real Rust toolchain.

Builds the proc-macro crate once with the toolchain's cargo, then
  pass/    compiles every fixture with the same toolchain's rustc and runs it; the fixture asserts
           that what the macros produced matches the truth values this script works out from
           `rustc -vV` (see `Host` and `evaluate`), handed over as `--cfg tv="<selector>"`;
  fail/    compiles every fixture and compares its one error, message and the source text under
           the primary span, with `<name>.expected` (`<name>.nightly.expected` on a nightly, if
           there is one), beside the errors of rustc's own listed there;
  clippy/  runs `cargo clippy` on a package whose gated items use APIs newer than its
           rust-version: none of them may draw `incompatible_msrv`, while its ungated control does;
  copies/  builds a package that loads two different copies of the plug-in in one compilation.

Usage: harness.py --name stable --cargo cargo --rustc rustc
       harness.py --name nightly --cargo 'cargo +nightly' --rustc 'rustc +nightly'
       harness.py --name debian --cargo /usr/bin/cargo --rustc /usr/bin/rustc
Options: --parts pass,fail,clippy,copies (default: all); --filter SUBSTRING (fixture names).
Only the Python standard library is used.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

# While a package of this name is compiled, the date messages show the fallback date.
TEST_PACKAGE_NAME = "tolvane-tests"


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The compiler's version, as the plug-in is meant to see it.


class Host:
    """The version of a toolchain: minor, patch, channel ("stable", "beta", "nightly", "dev")
    and, for a nightly, its date."""

    def __init__(self, vv_text, manifest_date):
        fields = {}
        for line in vv_text.splitlines():
            key, sep, value = line.partition(": ")
            if sep:
                fields[key.strip()] = value.strip()
        release = fields.get("release", "")
        m = re.fullmatch(r"1\.(\d+)\.(\d+)(?:-(beta|nightly|dev)(?:\.\d+)?)?", release)
        if not m:
            raise Failure("cannot read the release from `rustc -vV`:\n" + vv_text)
        self.release = release
        self.minor = int(m.group(1))
        self.patch = int(m.group(2))
        self.channel = m.group(3) or "stable"
        self.commit_date = parse_iso(fields.get("commit-date", ""))
        self.date = None
        if self.channel == "nightly":
            # A nightly carries the date of its rustup manifest, else the day after its commit.
            if manifest_date:
                self.date = manifest_date
            elif self.commit_date:
                self.date = self.commit_date + datetime.timedelta(days=1)
            else:
                self.channel = "dev"

    def describe(self):
        text = "1.%d.%d %s" % (self.minor, self.patch, self.channel)
        return text + (" " + self.date.isoformat() if self.date else "")

    def placeholders(self):
        """Values that fixtures name as @NAME@, chosen around this compiler's own version."""
        d = self.date or self.commit_date or datetime.date(2025, 2, 25)
        prev_day, next_day = d - datetime.timedelta(days=1), d + datetime.timedelta(days=1)
        return {
            "MINOR": str(self.minor),
            "MINOR_PREV": str(max(self.minor - 1, 0)),
            "MINOR_NEXT": str(self.minor + 1),
            "PATCH": str(self.patch),
            "PATCH_NEXT": str(self.patch + 1),
            "DATE": d.isoformat(),
            "DATE_PREV": prev_day.isoformat(),
            "DATE_NEXT": next_day.isoformat(),
            "DATE_UNPADDED": "%d-%d-%d" % (d.year, d.month, d.day),
        }


def parse_iso(text):
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        return None


def manifest_date(sysroot):
    manifest = Path(sysroot) / "lib" / "rustlib" / "multirust-channel-manifest.toml"
    if not manifest.is_file():
        return None
    m = re.search(r'^date\s*=\s*"([^"]*)"', manifest.read_text(), re.M)
    return parse_iso(m.group(1)) if m else None


# ---------------------------------------------------------------------------------------------
# An evaluator of selectors, written apart from the plug-in so that the two check each other.
# It reads only well-formed selectors; whitespace carries no meaning in them.


def evaluate(text, host):
    tokens = re.findall(r"\d+(?:\.\d+)*|\d+|[A-Za-z_]+|[(),\-]|\S", re.sub(r"\s+", "", text))
    pos = 0

    def take(expected=None):
        nonlocal pos
        if pos >= len(tokens) or (expected is not None and tokens[pos] != expected):
            raise Failure("selector %r: expected %r at token %d" % (text, expected, pos))
        pos += 1
        return tokens[pos - 1]

    def peek():
        return tokens[pos] if pos < len(tokens) else None

    def group(read):
        take("(")
        value = read()
        if peek() == ",":
            take(",")
        take(")")
        return value

    def release():
        m = re.fullmatch(r"1\.(\d+)(?:\.(\d+))?", take())
        if not m:
            raise Failure("selector %r: bad release" % text)
        return ("release", int(m.group(1)), int(m.group(2)) if m.group(2) else None)

    def date():
        y = int(take())
        take("-")
        mo = int(take())
        take("-")
        return ("date", (y, mo, int(take())))

    def bound():
        return release() if "." in (peek() or "") else date()

    def host_date():
        return (host.date.year, host.date.month, host.date.day) if host.date else None

    def at_or_after(b):
        if b[0] == "release":
            return (host.minor, host.patch) >= (b[1], b[2] or 0)
        if host.channel in ("stable", "beta"):
            return False
        if host.channel == "dev":
            return True
        return host_date() >= b[1]

    def selector():
        word = take()
        if word == "stable":
            if peek() != "(":
                return host.channel == "stable"
            r = group(release)
            patch = host.patch if r[2] is None else r[2]
            return host.channel == "stable" and (host.minor, host.patch) == (r[1], patch)
        if word == "beta":
            return host.channel == "beta"
        if word == "nightly":
            if peek() != "(":
                return host.channel in ("nightly", "dev")
            d = group(date)[1]
            return host.channel == "nightly" and host_date() == d
        if word == "since":
            return at_or_after(group(bound))
        if word == "before":
            return not at_or_after(group(bound))
        if word == "not":
            return not group(selector)
        if word in ("any", "all"):
            take("(")
            values = []
            while peek() != ")":
                values.append(selector())
                if peek() != ")":
                    take(",")
            take(")")
            return any(values) if word == "any" else all(values)
        raise Failure("selector %r: unknown keyword %r" % (text, word))

    value = selector()
    if pos != len(tokens):
        raise Failure("selector %r: left over %r" % (text, tokens[pos:]))
    return value


# ---------------------------------------------------------------------------------------------
# Running the toolchain.


class Toolchain:
    def __init__(self, name, cargo, rustc, jobs):
        self.name = name
        self.cargo = shlex.split(cargo)
        self.rustc = shlex.split(rustc)
        self.jobs = jobs
        self.out = ROOT / "build" / "compiler" / name
        self.target = self.out / "target"
        self.env = dict(os.environ)
        # A bare rustc path names the toolchain by itself; cargo would otherwise run whatever
        # `rustc` comes first on PATH (rustup's proxy). A rustup `+toolchain` reaches the
        # right rustc through the proxy.
        if len(self.rustc) == 1 and os.path.isabs(self.rustc[0]):
            self.env["RUSTC"] = self.rustc[0]
        # Likewise its subcommands (cargo-clippy) and their drivers come from its own directory.
        if len(self.cargo) == 1 and os.path.isabs(self.cargo[0]):
            self.env["PATH"] = os.path.dirname(self.cargo[0]) + os.pathsep + self.env["PATH"]
        self.env.pop("RUSTFLAGS", None)
        self.env.pop("CARGO_ENCODED_RUSTFLAGS", None)
        vv = self.run(self.rustc + ["-vV"]).stdout
        sysroot = self.run(self.rustc + ["--print", "sysroot"]).stdout.strip()
        self.host = Host(vv, manifest_date(sysroot))
        self.plugin = None

    def run(self, cmd, check=True, env=None, cwd=None):
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, env=env or self.env, cwd=cwd)
        if check and proc.returncode != 0:
            raise Failure("`%s` failed (%d):\n%s%s" % (" ".join(cmd), proc.returncode,
                                                        proc.stdout, proc.stderr))
        return proc

    def cargo_json(self, args, cwd=None, check=True, target=None, env=None):
        """Runs cargo with JSON messages, in the toolchain's target directory unless `target` is
        given, with `env` over the toolchain's environment; returns (exit code, messages,
        stderr)."""
        cmd = self.cargo + args + ["--message-format=json", "--target-dir",
                                   str(target or self.target)]
        proc = self.run(cmd, check=False, cwd=cwd, env=dict(self.env, **env) if env else None)
        messages = [json.loads(line) for line in proc.stdout.splitlines()
                    if line.startswith("{")]
        if check and proc.returncode != 0:
            rendered = "".join(m["message"].get("rendered") or "" for m in messages
                               if m.get("reason") == "compiler-message")
            raise Failure("`%s` failed:\n%s%s" % (" ".join(cmd), rendered, proc.stderr))
        return proc.returncode, messages, proc.stderr

    def build_plugin(self):
        _, messages, _ = self.cargo_json(
            ["build", "--manifest-path", str(ROOT / "Cargo.toml"), "--locked", "--offline"])
        for m in messages:
            if (m.get("reason") == "compiler-artifact" and "proc-macro" in m["target"]["kind"]
                    and m["target"]["name"] == "tolvane"):
                self.plugin = m["filenames"][0]
        if not self.plugin:
            raise Failure("cargo built no proc-macro named tolvane")

    def rustc_json(self, source, crate_type, output, cfgs=(), env=None, emit="link"):
        cmd = self.rustc + [
            "--edition", "2018", "--crate-type", crate_type, "--crate-name",
            source.stem.replace("-", "_"), "--error-format=json", "--emit", emit, "--extern",
            "tolvane=" + self.plugin, "-o", str(output), str(source)]
        for c in cfgs:
            cmd += ["--cfg", c]
        proc = self.run(cmd, check=False, env=env)
        diagnostics = [json.loads(line) for line in proc.stderr.splitlines()
                       if line.startswith("{")]
        return proc.returncode, diagnostics, proc.stderr


def rendered(diagnostics):
    return "".join(d.get("rendered") or "" for d in diagnostics)


def substitute(text, host):
    values = host.placeholders()

    def replace(m):
        if m.group(1) not in values:
            raise Failure("unknown placeholder @%s@" % m.group(1))
        return values[m.group(1)]

    return re.sub(r"@([A-Z_]+)@", replace, text)


# ---------------------------------------------------------------------------------------------
# The parts.


def run_pass(tc, source):
    """Compiles one pass fixture, with every `tv = "<selector>"` it names that holds on this
    compiler as a --cfg, then runs it."""
    text = substitute(source.read_text(), tc.host)
    selectors = sorted(set(re.findall(r'\btv\s*=\s*"([^"]*)"', text)))
    cfgs = ['tv="%s"' % s for s in selectors if evaluate(s, tc.host)]
    work = tc.out / "pass"
    fixture = work / source.name
    fixture.write_text(text)
    binary = work / source.stem
    code, diagnostics, stderr = tc.rustc_json(fixture, "bin", binary, cfgs)
    if code != 0:
        raise Failure("does not compile:\n" + (rendered(diagnostics) or stderr))
    warnings = [d for d in diagnostics if d.get("level") == "warning"]
    if warnings:
        raise Failure("warnings:\n" + rendered(warnings))
    proc = tc.run([str(binary)], check=False)
    if proc.returncode != 0:
        raise Failure("run failed (%d):\n%s%s" % (proc.returncode, proc.stdout, proc.stderr))
    return "%d selectors, %d true" % (len(selectors), len(cfgs))


def span_text(span, source, base=None):
    """The source text under a span, which must lie in the fixture itself: a span that rustc
    puts elsewhere (inside a macro's expansion, say) is a wrong span. Cargo names files
    relative to the package (`base`)."""
    if (Path(base or ".") / span["file_name"]).resolve() != source.resolve():
        return "<in %s>" % span["file_name"]
    return source.read_bytes()[span["byte_start"]:span["byte_end"]].decode()


def read_expected(path):
    """The message and the text under its span, then the messages of the errors rustc itself
    gives beside it (for an attribute it rejects but runs all the same), one a line."""
    if not path.is_file():
        raise Failure("%s is missing" % path)
    lines = path.read_text().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) < 2 or not all(lines[2:]):
        raise Failure("%s: want the message, the text under its span, then rustc's own "
                      "messages beside it" % path)
    return lines[0], lines[1], lines[2:]


def utc_today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def run_fail(tc, source):
    """Compiles one fail fixture. While the test package is compiled the date messages show the
    fallback date; an expected file that names @TODAY@ wants today's date instead, so it is
    compiled under another package name (and either side of a midnight passes)."""
    expected = source.with_suffix(".expected")
    # A nightly takes what stable rejects under a feature gate; there rustc's own error is first.
    nightly = source.with_suffix(".nightly.expected")
    if tc.host.channel in ("nightly", "dev") and nightly.is_file():
        expected = nightly
    want_message, want_text, beside = read_expected(expected)
    env = dict(tc.env, CARGO_PKG_NAME=TEST_PACKAGE_NAME)
    wants_today = "@TODAY@" in want_message
    if wants_today:
        env["CARGO_PKG_NAME"] = "tolvane-user"
    before = utc_today()
    code, diagnostics, stderr = tc.rustc_json(source, "lib", tc.out / "fail" / source.stem,
                                              env=env, emit="metadata")
    days = {before, utc_today()}
    errors = [d for d in diagnostics
              if d.get("level") == "error" and d.get("spans")]
    others = sorted(d["message"] for d in errors[1:])
    if len(errors) > 1:
        # rustc's own errors may come first: the one to compare is the one not listed beside.
        mine = [d for d in errors if d["message"] not in beside]
        others = sorted(d["message"] for d in errors if d["message"] in beside)
        errors = mine + [d for d in errors if d["message"] in beside]
    if code == 0 or len(errors) != 1 + len(beside) or others != sorted(beside):
        raise Failure("want one error%s, got %d (exit %d):\n%s" %
                      (" and rustc's %r" % beside if beside else "", len(errors), code,
                       rendered(diagnostics) or stderr))
    error = errors[0]
    primary = [s for s in error["spans"] if s.get("is_primary")]
    got_text = span_text(primary[0], source) if primary else None
    wanted = {(want_message.replace("@TODAY@", d.isoformat()), want_text) for d in days}
    if (error["message"], got_text) not in wanted:
        raise Failure("want %r under %r\n got %r under %r\n%s" %
                      (want_message, want_text, error["message"], got_text, rendered(errors)))
    return None


def copy_package(template, dest, host, extra=None):
    """Copies a fixture package into the build tree, filling in @ROOT@ and the placeholders."""
    if dest.exists():
        for p in dest.rglob("*"):
            if p.is_file() and "target" not in p.parts and p.name != "Cargo.lock":
                p.unlink()
    for src in template.rglob("*"):
        if src.is_file():
            target = dest / src.relative_to(template)
            target.parent.mkdir(parents=True, exist_ok=True)
            text = src.read_text().replace("@ROOT@", str(ROOT))
            for key, value in (extra or {}).items():
                text = text.replace("@%s@" % key, value)
            target.write_text(substitute(text, host))


# The first clippy with the lint `incompatible_msrv`; older ones must merely stay quiet about
# the `allow` that tolvane puts in front of gated items.
CLIPPY_KNOWS_INCOMPATIBLE_MSRV = 78


def run_clippy(tc):
    probe = tc.run(tc.cargo + ["clippy", "--version"], check=False)
    version = re.match(r"clippy 0\.1\.(\d+)", probe.stdout)
    if probe.returncode != 0 or not version or int(version.group(1)) != tc.host.minor:
        missing = "no clippy of this toolchain (%s)" % probe.stdout.strip()
        # tests/setup installs every toolchain's clippy: in CI a missing one is a failure.
        if os.environ.get("CI") == "true":
            raise Failure(missing)
        return "skipped: " + missing
    package = tc.out / "clippy"
    copy_package(HERE / "clippy", package, tc.host)

    # The lints by file and code, each with its rendered messages.
    def lints(target=None, env=None):
        # Cached results would hide the lints of an earlier run.
        (package / "src" / "lib.rs").touch()
        _, messages, _ = tc.cargo_json(["clippy", "--offline"], cwd=package, target=target,
                                       env=env)
        found = {}
        for m in messages:
            if m.get("reason") != "compiler-message":
                continue
            code = (m["message"].get("code") or {}).get("code")
            for span in m["message"]["spans"]:
                if span.get("is_primary") and code:
                    found.setdefault((Path(span["file_name"]).name, code), []).append(
                        m["message"]["rendered"])
        return found

    found = lints()
    gated = {k: v for k, v in found.items() if k[0] == "gated.rs"}
    if gated:
        raise Failure("lints on gated items:\n" + "".join(sum(gated.values(), [])))
    # Built without the lint-allowing attribute (as `tolvane check --clippy` builds it), the
    # gated items may draw incompatible_msrv, and nothing that the build above does not.
    bare = lints(tc.out / "target-no-msrv-allow", {"TOLVANE_NO_MSRV_ALLOW": "1"})
    extra = {k: v for k, v in bare.items()
             if k[0] == "gated.rs" and k[1] != "clippy::incompatible_msrv"}
    if extra:
        raise Failure("lints on gated items without the lint-allowing attribute:\n" +
                      "".join(sum(extra.values(), [])))
    control = found.get(("control.rs", "clippy::incompatible_msrv"), [])
    if not control:
        if int(version.group(1)) < CLIPPY_KNOWS_INCOMPATIBLE_MSRV:
            return "gated items clean; this clippy has no incompatible_msrv"
        raise Failure("the ungated control draws no incompatible_msrv; the check proves nothing")
    if not bare.get(("gated.rs", "clippy::incompatible_msrv")):
        raise Failure("without the lint-allowing attribute the gated items draw no "
                      "incompatible_msrv; that build proves nothing")
    return "gated items clean, control: %d incompatible_msrv" % len(control)


# The crate's files a copy needs; whatever else the repository holds is not part of the package.
CRATE_PATHS = ["Cargo.toml", "sources.txt", "rust", "base", "src", "capi", "examples", "README.md",
               "LICENSE-MIT", "LICENSE-APACHE"]
COPY_MARK = " (second copy)"


def make_copy(tc):
    """A second copy of the crate under another package name and version, whose core says one
    message differently so that the test can tell the copies apart."""
    copy = tc.out / "copies" / "tolvane-copy"
    if copy.exists():
        shutil.rmtree(copy)
    copy.mkdir(parents=True)
    for name in CRATE_PATHS:
        src = ROOT / name
        if src.is_dir():
            shutil.copytree(src, copy / name,
                            ignore=shutil.ignore_patterns("*_test.cpp", "*_fuzzer.cpp",
                                                          "*_benchmark.cpp"))
        elif src.is_file():
            shutil.copy(src, copy / name)
    manifest = (copy / "Cargo.toml").read_text()
    manifest, renamed = re.subn(r'(?m)^name\s*=\s*"tolvane"', 'name = "tolvane-copy"',
                                manifest, count=1)
    manifest, versioned = re.subn(r'(?m)^version\s*=\s*"[^"]*"', 'version = "0.99.0"',
                                  manifest, count=1)
    if not (renamed and versioned):
        raise Failure("cannot rename the package in the copy's Cargo.toml")
    # Its bridge at the copy's version, as a second release of both would be published.
    bridge = copy / "rust" / "bridge" / "Cargo.toml"
    text, bridged = re.subn(r'(?m)^version\s*=\s*"[^"]*"', 'version = "0.99.0"',
                            bridge.read_text(), count=1)
    bridge.write_text(text)
    manifest, pinned = re.subn(r'(?m)^(tolvane-bridge\s*=.*version\s*=\s*)"[^"]*"',
                               r'\1"=0.99.0"', manifest, count=1)
    if not (bridged and pinned):
        raise Failure("cannot give the copy's bridge the copy's version")
    (copy / "Cargo.toml").write_text(manifest)
    marked = 0
    for cpp in (copy / "src").glob("*.cpp"):
        text = cpp.read_text()
        if '"only allowed on a fn item"' in text:
            cpp.write_text(text.replace('"only allowed on a fn item"',
                                        '"only allowed on a fn item' + COPY_MARK + '"'))
            marked += 1
    if not marked:
        raise Failure("cannot find the message to mark in the copy's core")
    return copy


def run_copies(tc):
    copy = make_copy(tc)
    package = tc.out / "copies" / "user"
    copy_package(HERE / "copies", package, tc.host, {"COPY": str(copy)})
    _, _, _ = tc.cargo_json(["build", "--offline", "--bin", "copies"], cwd=package)
    proc = tc.run(tc.cargo + ["run", "--offline", "-q", "--bin", "copies", "--target-dir",
                              str(tc.target)], check=False, cwd=package)
    if proc.returncode != 0:
        raise Failure("the two-copies program failed:\n%s%s" % (proc.stdout, proc.stderr))
    # Each copy reports its own error: a call never reaches the other copy's core.
    code, messages, stderr = tc.cargo_json(["build", "--offline", "--example", "clash"],
                                           cwd=package, check=False)
    source = package / "examples" / "clash.rs"
    got = []
    for m in messages:
        d = m.get("message") if m.get("reason") == "compiler-message" else None
        if d and d["level"] == "error" and d["spans"]:
            primary = [s for s in d["spans"] if s.get("is_primary")][0]
            got.append((d["message"], span_text(primary, source, package)))
    want = [("only allowed on a fn item", "const"),
            ("only allowed on a fn item" + COPY_MARK, "const")]
    if code == 0 or sorted(got) != want:
        raise Failure("clash: want %r\n got %r\n%s" % (want, got, stderr))
    return "both copies loaded, each answers for itself"


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--cargo", required=True)
    parser.add_argument("--rustc", required=True)
    parser.add_argument("--parts", default="pass,fail,clippy,copies")
    parser.add_argument("--filter", default="")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS") or 2))
    args = parser.parse_args()
    parts = set(args.parts.split(","))

    try:
        tc = Toolchain(args.name, args.cargo, args.rustc, args.jobs)
    except Failure as e:
        print("%s: %s" % (args.name, e))
        return 1
    print("[%s] %s sees %s" % (tc.name, " ".join(tc.rustc), tc.host.describe()), flush=True)
    for sub in ("pass", "fail"):
        (tc.out / sub).mkdir(parents=True, exist_ok=True)
    try:
        tc.build_plugin()
    except Failure as e:
        print("[%s] building the plug-in: FAILED\n%s" % (tc.name, e))
        return 1

    jobs = []
    for part, run in (("pass", run_pass), ("fail", run_fail)):
        if part in parts:
            jobs += [("%s/%s" % (part, s.stem), run, s)
                     for s in sorted((HERE / part).glob("*.rs")) if args.filter in s.stem]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
        futures = [(label, pool.submit(run, tc, source)) for label, run, source in jobs]
        for label, future in futures:
            try:
                note = future.result()
                if note:
                    print("[%s] %s: ok (%s)" % (tc.name, label, note))
            except Exception as e:
                failed += 1
                print("[%s] %s: FAILED\n%s" % (tc.name, label, e))
    ran_fail = sum(1 for label, _, _ in jobs if label.startswith("fail/"))
    if ran_fail:
        print("[%s] fail: %d fixtures checked" % (tc.name, ran_fail))
    for part, run in (("clippy", run_clippy), ("copies", run_copies)):
        if part not in parts:
            continue
        try:
            print("[%s] %s: ok (%s)" % (tc.name, part, run(tc)), flush=True)
        except Failure as e:
            failed += 1
            print("[%s] %s: FAILED\n%s" % (tc.name, part, e))
    print("[%s] %s" % (tc.name, "FAILED: %d" % failed if failed else "all passed"), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
