"""Packages as a registry ships them, and a directory source of them, for the benchmarks that
build tolvane as a user gets it (bench/compile.py's cold build, bench/check.py)."""

import hashlib
import json
import shutil
import subprocess
import sys


def packaged(manifest, out):
    """The `.crate` files that `cargo package` makes of the package at `manifest` and of the
    workspace members it ships with, unverified, as a registry would get them."""
    target = out / "package-target"
    shutil.rmtree(target, ignore_errors=True)
    proc = subprocess.run(["cargo", "package", "--offline", "--allow-dirty", "--no-verify",
                           "--workspace", "--manifest-path", str(manifest), "--target-dir",
                           str(target)], capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit(f"cargo package of {manifest} failed:\n{proc.stderr}")
    return sorted((target / "package").glob("*.crate"))


def vendored(crates, vendor):
    """A directory source (`cargo vendor`'s layout) of the given `.crate` files, made anew."""
    shutil.rmtree(vendor, ignore_errors=True)
    vendor.mkdir(parents=True)
    for crate in crates:
        subprocess.run(["tar", "-xzf", str(crate), "-C", str(vendor)], check=True)
        digest = hashlib.sha256(crate.read_bytes()).hexdigest()
        (vendor / crate.name[:-len(".crate")] / ".cargo-checksum.json").write_text(
            json.dumps({"files": {}, "package": digest}))


def version_of(crates, package):
    """The version of `package` among the `.crate` files `crates`."""
    for crate in crates:
        stem = crate.name[:-len(".crate")]
        if stem.startswith(package + "-") and stem[len(package) + 1:][:1].isdigit():
            return stem[len(package) + 1:]
    sys.exit(f"no package {package} among {[c.name for c in crates]}")
