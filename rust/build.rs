// Compiles the C++ core into a static archive that the proc-macro library links, together with
// a static copy of the C++ runtime where the platform has one, and records which compiler
// builds the package. Every decision (the command lines of each platform and compiler, what is
// read from the environment, the manifest and the archive, how the sources are split, what a
// failure means) is a function in build/plan.rs with a table test; this file runs the commands
// and reports.
//
// Kept to what rustc 1.56 offers: no scoped threads, no let-else, no newer link modifiers.
//
// Every clean build compiles this file before anything else of the package, unoptimised, and
// every generic of the standard library it uses is compiled again with it. So it is written to
// compile quickly: what it builds is leaked (plan::keep says why) and nothing is ever dropped,
// an error ends the build where it is found or is a `Result` matched where it is returned (not
// `?`, whose trait calls are instantiated for each result type), paths are texts, loops
// are `while` loops over indices instead of ranges, iterator adapters and closures, texts are
// sliced and compared by one function each, and there are no threads (the C++ compilers run
// side by side as child processes), no derived impls, no sorting and none of `str`'s
// pattern searches. (Each of these was measured: see BENCHMARKS.md.)
#![allow(
    clippy::needless_range_loop,
    clippy::manual_strip,
    clippy::manual_unwrap_or_default,
    clippy::question_mark,
    clippy::single_char_add_str
)]

#[path = "build/plan.rs"]
mod plan;

use plan::{cat, has, keep, new_list, piece, spaced, sub, swap, Plan, Text, Words, PRETEND};
use std::env;
use std::fs::{self, File};
use std::io::{Error, Write};
use std::process::{self, Child, Command, Output, Stdio};

const NO_MSRV_ALLOW: &str = "TOLVANE_NO_MSRV_ALLOW";

fn main() {
    // Cargo sets all three.
    let root = var("CARGO_MANIFEST_DIR");
    let out_dir = var("OUT_DIR");
    let host = var("HOST");

    // The core's translation units: sources.txt, one path per line, `#` comments.
    let listing = file(root, "sources.txt");
    let text = match fs::read(listing) {
        Ok(b) => text_of(keep(b), false),
        Err(e) => {
            let e = shown(e);
            fail(&["cannot read ", listing, ": ", e])
        }
    };
    let (sources, costs) = plan::sources(text);
    if sources.is_empty() {
        fail(&[listing, " lists no sources"]);
    }

    // A directory is watched whole: the sources and every header they include (in a checkout,
    // the tests beside them too).
    let out = keep(String::new());
    let watched = ["sources.txt", "base", "src", "capi"];
    let mut i = 0;
    while i < watched.len() {
        cargo(out, "rerun-if-changed=", file(root, watched[i]));
        i += 1;
    }
    // Not RUSTC_WRAPPER: cargo's own fingerprint holds what `rustc -vV` answers through the
    // wrapper, so a wrapper that changes the answers rebuilds everything anyway, and one that
    // does not must rebuild nothing. (Older cargo, 1.65 among them, asks `-vV` without the
    // wrapper: there, switching to a wrapper that changes the version needs `cargo clean`.)
    cargo(out, "rerun-if-env-changed=", "RUSTC");
    cargo(out, "rerun-if-env-changed=", PRETEND);
    cargo(out, "rerun-if-env-changed=", NO_MSRV_ALLOW);
    let mut i = 0;
    while i < plan::COMPILER_ENVIRONMENT.len() {
        cargo(out, "rerun-if-env-changed=", plan::COMPILER_ENVIRONMENT[i]);
        i += 1;
    }
    let no_msrv_allow = match plan::no_msrv_allow(var(NO_MSRV_ALLOW)) {
        Ok(b) => b,
        Err(msg) => fail(&[msg]),
    };
    let cxx = tool(out, "CXX", host, false);
    let cxxflags = tool(out, "CXXFLAGS", host, false);
    let cxxstdlib = tool(out, "CXXSTDLIB", host, true);
    let ar = tool(out, "AR", host, false);

    // rustc answers while the C++ compiles that do not need its answer run.
    let mut version = ask_rustc(out_dir);
    flush(out);

    let cxx = if cxx.is_some() { cxx } else { msvc_compiler(host) };
    let compiler = resolved(plan::compiler_program(cxx, host));
    let plan = plan::plan(&plan::Input {
        host,
        cxx,
        resolved: compiler,
        cxxflags,
        cxxstdlib,
        ar,
        crt_static: has(var("CARGO_CFG_TARGET_FEATURE").as_bytes(), "crt-static"),
        no_msrv_allow,
        root,
        out_dir,
    });
    // Not watched: where the objects are kept changes nothing that is built, and a command that
    // reproduces one of `tolvane check`'s ranges without it must not build the range again.
    let shared = var(plan::CACHE_VAR);
    let cache: &'static Cache = keep(Cache {
        dir: if shared.is_empty() { file(out_dir, "objects") } else { shared },
        shared: !shared.is_empty(),
        compiler: cat(&[identity(compiler), "\0", compiler_environment()]),
        host,
    });
    let objs = compile_all(&plan, root, out_dir, sources, costs, &mut version, cache);
    if let Err(e) = await_version(&mut version) {
        fail(&[e]);
    }
    let rustc = &version;
    if !rustc.manifest.is_empty() {
        cargo(out, "rerun-if-changed=", rustc.manifest);
    }
    cargo(out, "rustc-env=TOLVANE_RUSTC_VERSION=", first_line(rustc.text));
    // Only now that the core has read the pretended version: a line it cannot read gets its
    // error alone.
    if rustc.pretend {
        cargo(
            out,
            "warning=",
            cat(&[
                PRETEND,
                " is set: tolvane answers as on `",
                first_line(rustc.text),
                "`, not as on the compiler that builds it",
            ]),
        );
    }

    // Archives the objects, then checks that the archive's symbol index names the entry points:
    // a flag that makes objects the linker cannot read (bitcode) would otherwise leave them
    // undefined in the proc-macro library, and every crate that uses it would fail far from the
    // cause.
    done(fs::remove_file(plan.archive));
    let ran = match output(command(plan.ar, objs)) {
        Ok(o) => o,
        Err(e) => {
            let e = shown(e);
            fail(&[
                "cannot run `",
                plan.ar[0],
                "` to archive the C++ objects (",
                e,
                "): install binutils or set AR",
            ])
        }
    };
    if !ran.status.success() {
        fail(&["`", spaced(plan.ar), "` failed: ", trimmed(&ran.stderr)]);
    }
    let index = plan::archive_index(read(plan.archive));
    let entries = ["tolvane_expand", "tolvane_output_free"];
    let mut i = 0;
    while i < entries.len() {
        let name = entries[i];
        i += 1;
        if !has(index, cat(&[name, "\0"])) {
            fail(&[
                "the C++ objects define no `",
                name,
                "` for the proc-macro library to link: a flag makes objects that the linker \
                 cannot use (`",
                spaced(plan.flags),
                "`); remove it for this build, or set CXXFLAGS_",
                swap(host, b'-', "_"),
                " to the flags tolvane should use",
            ]);
        }
    }

    let mut i = 0;
    while i < plan.link.len() {
        cargo(out, plan.link[i], "");
        i += 1;
    }
    // rustc carries its own C++ runtime inside LLVM; a proc macro that binds to a shared one can
    // hang or crash the compiler. So where the platform has a static runtime it is linked in,
    // under names of our own so that the C++ compiler's library directory need not be on the
    // search path.
    let (needed, if_there) = (plan.runtime, plan.runtime_if_there);
    let mut next = 0;
    while next < needed.len() + if_there.len() {
        let i = next;
        next += 1;
        let optional = i >= needed.len();
        let name = if optional { if_there[i - needed.len()] } else { needed[i] };
        let path = match cxx_output(&plan, cat(&["-print-file-name=", name]), "") {
            Ok(o) => trimmed(&o.stdout),
            Err(msg) => fail(&[msg]),
        };
        let present = std::path::Path::new(path).is_absolute()
            && match fs::metadata(path) {
                Ok(_) => true,
                Err(e) => lost(e),
            };
        if !present {
            if optional {
                continue;
            }
            fail(&[
                "tolvane links the C++ runtime statically and `",
                spaced(plan.cxx),
                "` has no ",
                name,
                ": install the static C++ library (apt-get install libstdc++-12-dev, or \
                 libc++-dev and libc++abi-dev with -stdlib=libc++), or set CXX or CXXSTDLIB",
            ]);
        }
        let lib = if i == 0 { "tolvane_cxxrt0" } else { "tolvane_cxxrt1" };
        let link = cat(&[file(out_dir, "lib"), lib, ".a"]);
        done(fs::remove_file(link));
        #[cfg(unix)]
        let linked = match std::os::unix::fs::symlink(path, link) {
            Ok(()) => true,
            Err(e) => lost(e),
        };
        #[cfg(not(unix))]
        let linked = false;
        if !linked {
            if let Err(e) = fs::copy(path, link) {
                let e = shown(e);
                fail(&["cannot copy ", path, " to ", link, ": ", e]);
            }
        }
        cargo(out, "rustc-link-lib=static=", lib);
    }
    flush(out);
}

// Hands cargo the lines so far. (Written, not printed: `print!` builds its arguments for the
// formatting machinery.)
fn flush(out: &mut String) {
    done(std::io::stdout().write_all(out.as_bytes()));
    out.clear();
}

// Ends the build with `error: <parts>`.
fn fail(parts: &[&str]) -> ! {
    done(std::io::stderr().write_all(cat(&["error: ", cat(parts), "\n"]).as_bytes()));
    process::exit(1)
}

// The variable's value, or nothing when it is not set.
fn var(name: &str) -> Text {
    value(name).unwrap_or("")
}

// The variable's value, if it is set (as Unicode).
fn value(name: &str) -> Option<Text> {
    match env::var(name) {
        Ok(v) => Some(keep(v)),
        Err(e) => {
            std::mem::forget(e);
            None
        }
    }
}

// `cargo:<key><value>`, for cargo once the step it belongs to has succeeded.
fn cargo(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    out.push_str(value);
    out.push_str("\n");
}

// Not `to_string`: that has the compiler build the specialization graph of `ToString`.
fn shown(e: Error) -> Text {
    let e = keep(e);
    keep(format!("{}", *e))
}

// No error is ever dropped (nor a result that may hold one, nor a file or a child process): the
// standard library's drop code for them, with the decoding of an error's packed form and the
// closing of descriptors, would be compiled into the script for nothing, since it exits soon.
fn lost(e: Error) -> bool {
    std::mem::forget(e);
    false
}

fn done(r: Result<(), Error>) {
    std::mem::forget(r)
}

// The contents of a file, or nothing if it cannot be read.
fn read(path: Text) -> &'static [u8] {
    match fs::read(path) {
        Ok(b) => keep(b),
        Err(e) => {
            lost(e);
            &[]
        }
    }
}

// The first of CXX_<triple>, CXX_<triple with underscores>, HOST_CXX and CXX (and likewise for
// other tools) that is set, and not empty unless `empty` allows it; cargo reruns the script
// when any of them changes.
fn tool(out: &mut String, tool: Text, host: Text, empty: bool) -> Option<Text> {
    let names = plan::tool_vars(tool, host);
    let mut values = [None, None, None, None];
    let mut i = 0;
    while i < 4 {
        cargo(out, "rerun-if-env-changed=", names[i]);
        values[i] = value(names[i]);
        i += 1;
    }
    plan::first_set(&values, empty)
}

// The first line of `text`, without a `\r`.
fn first_line(text: Text) -> Text {
    let b = text.as_bytes();
    let mut i = 0;
    while i < b.len() && b[i] != b'\n' && b[i] != b'\r' {
        i += 1;
    }
    sub(text, 0, i)
}

fn trimmed(bytes: &'static [u8]) -> Text {
    text_of(bytes, true)
}

// The text of `bytes` (with the whitespace around it taken away when `trim`).
fn text_of(bytes: &'static [u8], trim: bool) -> Text {
    let mut start = 0;
    let mut end = bytes.len();
    while trim && start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while trim && end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    let bytes = piece(bytes, start, end);
    match std::str::from_utf8(bytes) {
        Ok(t) => t,
        // Not valid UTF-8, so the text is a new one.
        Err(_) => match String::from_utf8_lossy(bytes) {
            std::borrow::Cow::Owned(s) => keep(s),
            std::borrow::Cow::Borrowed(t) => t,
        },
    }
}

// `dir/name`, with the platform's separator.
fn file(dir: &str, name: &str) -> Text {
    cat(&[dir, if cfg!(windows) { "\\" } else { "/" }, name])
}

// `words[0]` with the other words of `words` and then of `more` as arguments, reading nothing.
fn command(words: &[&str], more: &[&str]) -> &'static mut Command {
    let c = keep(Command::new(words[0]));
    // One `arg` at a time: `args` is generic over what it iterates.
    let mut i = 1;
    while i < words.len() + more.len() {
        c.arg(if i < words.len() { words[i] } else { more[i - words.len()] });
        i += 1;
    }
    c.stdin(Stdio::null())
}

fn output(c: &mut Command) -> Result<&'static Output, Error> {
    match c.output() {
        Ok(o) => Ok(keep(o)),
        Err(e) => Err(e),
    }
}

// Runs the C++ compiler with the build's flags and `arg` (and `file`, unless empty).
fn cxx_output(plan: &Plan, arg: &str, file: &str) -> Result<&'static Output, Text> {
    let c = command(plan.cxx, plan.flags).arg(arg);
    if !file.is_empty() {
        c.arg(file);
    }
    match output(c) {
        Ok(o) => Ok(o),
        Err(e) => Err(cannot_run(plan, e)),
    }
}

fn cannot_run(plan: &Plan, e: Error) -> Text {
    let e = keep(e);
    let text = keep(format!("{}", *e));
    if !not_found(e, text) {
        return cat(&["tolvane cannot run `", plan.cxx[0], "`: ", text]);
    }
    let shown = spaced(plan.cxx);
    let which = if plan::same(shown, plan.cxx[0]) {
        ""
    } else {
        cat(&[" (no program `", plan.cxx[0], "`)"])
    };
    cat(&[
        "tolvane needs a C++17 compiler and `",
        shown,
        "` was not found",
        which,
        ": ",
        plan.install,
    ])
}

// ErrorKind::NotFound, read from the error's text on Unix (where only ENOENT is NotFound), so
// that neither the decoding of the error's packed form nor the table that turns every error
// number into a kind is compiled.
#[cfg(unix)]
fn not_found(_: &Error, text: Text) -> bool {
    plan::not_found(text)
}

#[cfg(not(unix))]
fn not_found(e: &Error, _: Text) -> bool {
    e.kind() == std::io::ErrorKind::NotFound
}

// The trimmed standard output of rustc asked `arg`, or nothing if it did not run.
fn ask(argv: &[&str], arg: &str) -> Option<Text> {
    match output(command(argv, &[]).arg(arg)) {
        Ok(o) if o.status.success() => Some(trimmed(&o.stdout)),
        Ok(_) => None,
        Err(e) => {
            lost(e);
            None
        }
    }
}

// `rustc --version` started, unless the version is pretended; and, once it has answered, what
// it printed and how it was asked, as the core is told.
struct Version {
    wrapper: Text,
    // How rustc is asked, the wrapper first when there is one.
    ask: Words,
    child: Option<&'static mut Child>,
    answer: Text,
    include: Text,
    // The header's text, once written.
    header: Text,
    // Set once rustc has answered and the header that holds the answer is written.
    done: bool,
    // The wrapper when its answer was used, the compiler, and `--rustc` for clippy-driver,
    // which answers for itself unless asked to act as rustc.
    argv: Words,
    text: Text,
    nightly_date: Text,
    // The nightly's channel manifest the date was read from, which cargo watches; or "".
    manifest: Text,
    // Set when the text came from TOLVANE_PRETEND_RUSTC_VERSION.
    pretend: bool,
}

fn ask_rustc(out_dir: Text) -> Version {
    let wrapper = var("RUSTC_WRAPPER");
    let ask = plan::rustc_argv(wrapper, var("RUSTC"));
    let answer = file(out_dir, "rustc-version.txt");
    let mut child = None;
    if var(PRETEND).is_empty() {
        child = started(command(ask, &["--version"]), answer);
    }
    let include = file(out_dir, plan::VERSION_INCLUDE);
    Version {
        wrapper,
        ask,
        child,
        answer,
        include,
        header: "",
        done: false,
        argv: ask,
        text: "",
        nightly_date: "",
        manifest: "",
        pretend: false,
    }
}

// A program started with its standard output into `log`.
fn started(c: &mut Command, log: Text) -> Option<&'static mut Child> {
    let c = match File::create(log) {
        Ok(f) => c.stdout(f).stderr(Stdio::null()),
        Err(e) => {
            lost(e);
            return None;
        }
    };
    match c.spawn() {
        Ok(child) => Some(keep(child)),
        Err(e) => {
            lost(e);
            None
        }
    }
}

// What a started program wrote, trimmed, once it has ended well; else nothing.
fn finished(child: &mut Child, log: Text) -> Option<Text> {
    match child.wait() {
        Ok(s) if s.success() => Some(trimmed(read(log))),
        Ok(_) => None,
        Err(e) => {
            lost(e);
            None
        }
    }
}

// Waits for rustc's answer (once) and writes the header that holds it.
fn await_version(v: &mut Version) -> Result<(), Text> {
    if !v.done {
        if let Err(e) = rustc_version(v) {
            return Err(e);
        }
        v.header = plan::version_include(v.text, v.nightly_date);
        if let Err(e) = write_if_changed(v.include, v.header) {
            return Err(e);
        }
        v.done = true;
    }
    Ok(())
}

fn rustc_version(v: &mut Version) -> Result<(), Text> {
    v.argv = v.ask;
    v.text = var(PRETEND);
    if !v.text.is_empty() {
        v.text = trimmed(v.text.as_bytes());
        v.pretend = true;
        return Ok(());
    }
    let mut text = match v.child.take() {
        Some(child) => finished(child, v.answer),
        None => None,
    };
    if !v.wrapper.is_empty() && !plan::compiler_answer(text.unwrap_or("")) {
        v.argv = &v.argv[1..];
        text = ask(v.argv, "--version");
    }
    v.text = match text {
        Some(t) => t,
        None => {
            return Err(cat(&[
                "cannot run `",
                spaced(v.argv),
                " --version`; set RUSTC to the compiler that builds the package",
            ]))
        }
    };
    if !plan::is_nightly(v.text) {
        return Ok(());
    }
    // rustup writes the nightly's own date into its channel manifest; other installs have none
    // and the core falls back to the commit date. A nightly republished with the same commit
    // changes only this file, so cargo watches it.
    let sysroot = match ask(v.argv, "--print=sysroot") {
        Some(s) => s,
        None => return Ok(()),
    };
    let manifest = file(sysroot, "lib/rustlib/multirust-channel-manifest.toml");
    let text = match fs::read(manifest) {
        Ok(b) => text_of(keep(b), false),
        Err(e) => {
            lost(e);
            return Ok(());
        }
    };
    v.manifest = manifest;
    v.nightly_date = plan::manifest_date(text);
    Ok(())
}

// Leaves a file that already holds `contents` alone, so that what includes it is not rebuilt.
fn write_if_changed(path: Text, contents: Text) -> Result<(), Text> {
    if !plan::equal(read(path), contents.as_bytes()) {
        if let Err(e) = fs::write(path, contents) {
            let e = shown(e);
            return Err(cat(&["cannot write ", path, ": ", e]));
        }
    }
    Ok(())
}

// The file that `program` runs, found as the system finds it (a path as given, else the first
// on PATH, with `.exe` on Windows), with its links followed; "" when there is none.
fn resolved(program: Text) -> Text {
    let windows = cfg!(windows);
    let b = program.as_bytes();
    let mut path = has(b, "/") || windows && has(b, "\\");
    let mut found = program;
    if !path {
        let dirs = plan::split(var("PATH"), if windows { b';' } else { b':' });
        let name =
            if windows && !plan::ends(program, ".exe") { cat(&[program, ".exe"]) } else { program };
        let mut i = 0;
        while i < dirs.len() && !path {
            found = file(dirs[i], name);
            path = match fs::metadata(found) {
                Ok(m) => m.is_file(),
                Err(e) => lost(e),
            };
            i += 1;
        }
        if !path {
            return "";
        }
    }
    match fs::canonicalize(found) {
        Ok(p) => match keep(p).to_str() {
            Some(t) => t,
            None => "",
        },
        Err(e) => {
            lost(e);
            ""
        }
    }
}

// The variables the C++ compiler reads without a flag to show them (where it looks for headers,
// the SDK and the oldest macOS it builds for), each as `NAME=value\0`: part of every object's
// stamp, so that a kept object never outlives a change of where its headers come from.
fn compiler_environment() -> Text {
    let parts = new_list();
    let mut i = 0;
    while i < plan::COMPILER_ENVIRONMENT.len() {
        parts.push(plan::COMPILER_ENVIRONMENT[i]);
        parts.push("=");
        parts.push(var(plan::COMPILER_ENVIRONMENT[i]));
        parts.push("\0");
        i += 1;
    }
    cat(parts)
}

// Which compiler file `path` is: a digest of its path, size and modification time ("" when there
// is none), so that a compiler installed anew under the same name compiles everything again.
fn identity(path: Text) -> Text {
    let m = match fs::metadata(path) {
        Ok(m) => m,
        Err(e) => {
            lost(e);
            return path;
        }
    };
    let (secs, nanos) = match m.modified() {
        Ok(t) => match t.duration_since(std::time::UNIX_EPOCH) {
            Ok(d) => (d.as_secs(), d.subsec_nanos() as u64),
            Err(_) => (0, 0),
        },
        Err(e) => {
            lost(e);
            (0, 0)
        }
    };
    let mut bytes = [0u8; 24];
    let mut i = 0;
    while i < 24 {
        let v = if i < 8 {
            m.len()
        } else if i < 16 {
            secs
        } else {
            nanos
        };
        bytes[i] = (v >> (8 * (i % 8))) as u8;
        i += 1;
    }
    plan::digest(&[path], &bytes)
}

// Without CXX on Windows MSVC: cl.exe as a Developer Command Prompt puts it on PATH, else
// clang-cl; cl is planned (and reported as not found) when neither is there.
#[cfg(windows)]
fn msvc_compiler(host: Text) -> Option<Text> {
    let t = plan::triple(host);
    if !plan::same(t.os, "windows") || !plan::same(t.env, "msvc") {
        return None;
    }
    let path = plan::split(var("PATH"), b';');
    for name in &["cl", "clang-cl"] {
        let mut i = 0;
        while i < path.len() {
            if let Ok(m) = fs::metadata(cat(&[path[i], "\\", name, ".exe"])) {
                if m.is_file() {
                    return Some(name);
                }
            }
            i += 1;
        }
    }
    None
}

#[cfg(not(windows))]
fn msvc_compiler(_: Text) -> Option<Text> {
    None
}

// Cargo's jobserver, opened once: where tokens are taken from without waiting (`from`, opened
// anew so that it is non-blocking for this process alone), and where they go back.
struct Jobserver {
    from: &'static File,
    back: &'static File,
}

#[cfg(unix)]
fn jobserver() -> Option<Jobserver> {
    use std::os::unix::fs::OpenOptionsExt;
    let (read, write) = match plan::jobserver(var("CARGO_MAKEFLAGS"), cfg!(target_os = "linux")) {
        Some(p) => p,
        None => return None,
    };
    let nonblock = if cfg!(target_os = "linux") { 0o4000 } else { 4 };
    let from = match fs::OpenOptions::new().read(true).custom_flags(nonblock).open(read) {
        Ok(f) => keep(f),
        Err(e) => {
            lost(e);
            return None;
        }
    };
    let back = match fs::OpenOptions::new().write(true).open(write) {
        Ok(f) => keep(f),
        Err(e) => {
            lost(e);
            return None;
        }
    };
    Some(Jobserver { from, back })
}

#[cfg(not(unix))]
fn jobserver() -> Option<Jobserver> {
    None
}

// Takes a token if one is free now; gives the byte taken.
fn take_token(js: &Jobserver) -> Option<u8> {
    use std::io::Read;
    let mut from = js.from;
    let mut byte = [0u8];
    match from.read(&mut byte) {
        Ok(1) => Some(byte[0]),
        Ok(_) => None,
        Err(e) => {
            lost(e);
            None
        }
    }
}

// Compiles `sources[i]` into `objs[i]` (diagnostics into `objs[i].log`: a pipe could fill up
// and stall the compiler while another one is waited for), `parallel` (one to MAX_UNITS) at a
// time, the oldest waited for first, and waits for rustc's answer just before the last one
// starts, and, when `side` says so, for a jobserver token before the second (or for the first to
// end, whose token the second then takes); the last, when it is the unit that reads rustc's
// answer (`late.obj`), is skipped once rustc's answer shows a kept object for it.
// Gives the index of the first that failed, or `sources.len()`, unless an error stopped it.
fn compile(
    plan: &Plan,
    sources: &[Text],
    objs: &[Text],
    version: &mut Version,
    side: &mut SideBySide,
    late: &mut Late,
) -> Result<usize, Text> {
    let parallel = side.files;
    // One slot more than unity files, for the unit that reads the version.
    let mut running: [Option<&mut Child>; plan::MAX_UNITS + 1] =
        [None, None, None, None, None, None, None, None, None];
    let mut failed = sources.len();
    let mut failure = Ok(());
    let mut next = 0;
    while next < sources.len() + parallel {
        let i = next;
        next += 1;
        let slot = i % parallel;
        if let Some(child) = running[slot].take() {
            let passed = match child.wait() {
                Ok(s) => s.success(),
                Err(e) => lost(e),
            };
            if !passed && failed == sources.len() {
                failed = i - parallel;
            }
        }
        if i >= sources.len() || failure.is_err() {
            continue;
        }
        let reads_version = i + 1 == sources.len() && plan::same(objs[i], late.obj);
        if i + 1 == sources.len() {
            failure = await_version(version);
            if failure.is_err() {
                continue;
            }
        }
        if reads_version {
            late.stamp = plan::unit_stamp(late.build, late.unit, version.header);
            late.found = kept(late.cache, late.stamp, plan.object_ext);
            if !late.found.is_empty() {
                continue;
            }
        }
        // The unit that reads the version is small enough to run beside the others untaken.
        if i == 1 && side.waited.is_none() && !reads_version {
            if let Some(js) = side.wait {
                // A token once one is free, or the first compiler's own once it has ended, as
                // the cc crate runs its jobs: a jobserver that cargo inherited may have no token
                // to spare at all.
                loop {
                    side.waited = take_token(js);
                    if side.waited.is_some() {
                        break;
                    }
                    let ended = match &mut running[0] {
                        Some(child) => match child.try_wait() {
                            Ok(Some(s)) => Some(s.success()),
                            Ok(None) => None,
                            Err(e) => Some(lost(e)),
                        },
                        None => Some(true),
                    };
                    if let Some(passed) = ended {
                        if running[0].take().is_some() && !passed && failed == sources.len() {
                            failed = 0;
                        }
                        break;
                    }
                    std::thread::sleep(std::time::Duration::from_millis(2));
                }
            }
        }
        let obj = cat(&[objs[i], plan.object_ext]);
        // Removed first: a kept object may be a link to it, which the compiler would overwrite.
        done(fs::remove_file(obj));
        let c = command(plan.cxx, plan.flags).arg("-c").arg(sources[i]);
        if plan.msvc_output {
            c.arg(cat(&["/Fo", obj]));
        } else {
            c.arg("-o").arg(obj);
        }
        let log = cat(&[objs[i], ".log"]);
        match File::create(log) {
            Ok(f) => c.stderr(f).stdout(Stdio::null()),
            Err(e) => {
                let e = shown(e);
                failure = Err(cat(&["cannot write ", log, ": ", e]));
                continue;
            }
        };
        match c.spawn() {
            Ok(child) => running[slot] = Some(keep(child)),
            Err(e) => failure = Err(cannot_run(plan, e)),
        }
    }
    if let Err(e) = failure {
        return Err(e);
    }
    Ok(failed)
}

// Compiles the core and gives its objects.
//
// Each translation unit pays for its headers and for the inline code they share, so the sources
// are compiled as generated unity files that include them, of about equal size: as many side by
// side as plan::unity_files says for the jobserver tokens free right now (up to MAX_UNITS files,
// and never more than NUM_JOBS; cargo is usually compiling other crates meanwhile, and then no
// token is free, and the second file waits for one). If a unity file fails and the compiler does
// speak C++17 with these flags, the sources are compiled one by one, so that errors name the
// right file and two sources whose file-local names clash cannot break the build.
//
// The level is -Og (cargo builds proc macros at opt-level 0, which would leave the core without
// even the simplest optimisations; CXXFLAGS, passed after, can override it).
fn compile_all(
    plan: &Plan,
    root: Text,
    out_dir: Text,
    sources: Words,
    costs: &[usize],
    version: &mut Version,
    cache: &'static Cache,
) -> Words {
    let obj_dir = file(out_dir, "obj");
    if let Err(e) = fs::create_dir_all(obj_dir) {
        let e = shown(e);
        fail(&["cannot create ", obj_dir, ": ", e]);
    }
    let limit = plan::job_limit(var("NUM_JOBS"));
    let js = if limit > 1 { jobserver() } else { None };
    let js: Option<&'static Jobserver> = match js {
        Some(j) => Some(keep(j)),
        None => None,
    };
    let mut tokens: [Option<u8>; plan::MAX_UNITS] =
        [None, None, None, None, None, None, None, None];
    let mut free = 0;
    if let Some(js) = js {
        while free + 1 < limit {
            match take_token(js) {
                Some(t) => tokens[free] = Some(t),
                None => break,
            }
            free += 1;
        }
    }
    let (files, wait) = plan::unity_files(limit, free, js.is_some());
    let mut side = SideBySide { files, wait: if wait { js } else { None }, waited: None };
    let done = compile_with(plan, root, out_dir, sources, costs, version, &mut side, cache);
    tokens[plan::MAX_UNITS - 1] = side.waited;
    if let Some(js) = js {
        let mut k = 0;
        while k < tokens.len() {
            if let Some(byte) = tokens[k] {
                let mut back = js.back;
                if let Err(e) = back.write(&[byte]) {
                    lost(e);
                }
            }
            k += 1;
        }
    }
    match done {
        Ok(d) => d,
        Err(msg) => fail(&[msg]),
    }
}

// How many C++ compilers run side by side, and the jobserver that the second one waits on for
// its token (`waited`, once taken).
struct SideBySide {
    files: usize,
    wait: Option<&'static Jobserver>,
    waited: Option<u8>,
}

const UNITS: [&str; plan::MAX_UNITS] = [
    "tolvane_unity0",
    "tolvane_unity1",
    "tolvane_unity2",
    "tolvane_unity3",
    "tolvane_unity4",
    "tolvane_unity5",
    "tolvane_unity6",
    "tolvane_unity7",
];

// The unity file of the sources that read rustc's answer.
const VERSION_UNIT: &str = "tolvane_version_unit";

// Where compiled objects are kept, each under the stamp of everything that determines it
// (plan::unit_stamp), so that a build whose inputs are unchanged compiles nothing again and one
// whose only change is the version compiles only the unit that reads it: OUT_DIR's own folder,
// or a folder that several target directories share (plan::CACHE_VAR); and which compiler file
// and host the build is for.
struct Cache {
    dir: Text,
    shared: bool,
    compiler: Text,
    host: Text,
}

// The unit that reads rustc's answer, decided once rustc has answered: its object (`obj`, ""
// when it is not among those compiled), its text and the stamp of its build; then its stamp, and
// the kept object found for it ("" for none).
struct Late {
    obj: Text,
    unit: Text,
    build: Text,
    cache: &'static Cache,
    stamp: Text,
    found: Text,
}

// The kept object of `stamp`, or "" when there is none.
fn kept(cache: &Cache, stamp: Text, ext: Text) -> Text {
    let path = cat(&[file(cache.dir, stamp), ext]);
    if is_file(path) {
        path
    } else {
        ""
    }
}

// Keeps a compiled object under its stamp: linked (else copied) beside its place and renamed
// into it, so that a build reading the kept objects at the same time never sees half a file;
// gives where it is kept, or the object itself when it cannot be kept.
fn keep_object(cache: &Cache, obj: Text, stamp: Text, ext: Text) -> Text {
    let path = cat(&[file(cache.dir, stamp), ext]);
    // Named after the object it comes from, so that two builds never write one temporary.
    let temp = cat(&[path, ".", plan::digest(&[obj], &[]), ".tmp"]);
    done(fs::remove_file(temp));
    let placed = match fs::hard_link(obj, temp) {
        Ok(()) => true,
        Err(e) => {
            lost(e)
                || match fs::copy(obj, temp) {
                    Ok(_) => true,
                    Err(e) => lost(e),
                }
        }
    };
    if placed {
        match fs::rename(temp, path) {
            Ok(()) => return path,
            Err(e) => lost(e),
        };
        done(fs::remove_file(temp));
    }
    obj
}

// Whether `path` is a file (links followed).
fn is_file(path: Text) -> bool {
    match fs::metadata(path) {
        Ok(m) => m.is_file(),
        Err(e) => lost(e),
    }
}

// The digest of the sources and of every file their quoted includes name (found beside the file
// that includes it, else under the root; a name found nowhere counts as the name), and whether
// one of the files beside the sources includes the version header, which every unit then reads.
fn inputs_digest(root: Text, paths: Words) -> (Text, bool) {
    let list = new_list();
    let mut i = 0;
    while i < paths.len() {
        list.push(paths[i]);
        i += 1;
    }
    let parts = new_list();
    let mut header_reads = false;
    let mut k = 0;
    // Bounded: includes written with `..` could name one file by ever longer paths.
    while k < list.len() && k < 4096 {
        let files: &[Text] = list;
        let path = files[k];
        let text = read(path);
        parts.push(path);
        parts.push(plan::digest(&[], text));
        let names = plan::quoted_includes(text_of(text, false));
        let mut i = 0;
        while i < names.len() {
            let name = names[i];
            i += 1;
            if plan::same(name, plan::VERSION_INCLUDE) {
                header_reads = header_reads || k >= paths.len();
                continue;
            }
            let mut found = file(plan::parent(path), name);
            if !is_file(found) {
                found = file(root, name);
            }
            if !is_file(found) {
                parts.push(name);
            } else if !has_word(list, found) {
                list.push(found);
            }
        }
        k += 1;
    }
    (plan::digest(parts, &[]), header_reads)
}

// Whether `w` is one of `words`.
fn has_word(words: &[Text], w: Text) -> bool {
    let mut i = 0;
    while i < words.len() {
        if plan::same(words[i], w) {
            return true;
        }
        i += 1;
    }
    false
}

// The text of unity file `c`: an include of each source that goes into it.
fn unit_text(paths: Words, unit_of: &[usize], c: usize) -> Text {
    let text = new_list();
    let mut i = 0;
    while i < paths.len() {
        if unit_of[i] == c {
            text.push("#include \"");
            text.push(paths[i]);
            text.push("\"\n");
        }
        i += 1;
    }
    cat(text)
}

// Splits the sources by their costs from sources.txt, or by their bytes when it has none, into
// as many unity files as the kept objects hold whole or the free tokens ask for (plan::pick_files),
// the sources that read rustc's answer in a unit after them; compiles the units that have no
// kept object and keeps theirs.
#[allow(clippy::too_many_arguments)]
fn compile_with(
    plan: &Plan,
    root: Text,
    out_dir: Text,
    sources: Words,
    costs: &[usize],
    version: &mut Version,
    side: &mut SideBySide,
    cache: &'static Cache,
) -> Result<Words, Text> {
    if let Err(e) = fs::create_dir_all(cache.dir) {
        let e = shown(e);
        return Err(cat(&["cannot create ", cache.dir, ": ", e]));
    }
    let obj_dir = file(out_dir, "obj");
    // Lists are read as slices once built: a vector's indexing is a trait call.
    let built = new_list();
    let sizes = keep(Vec::new());
    let late = keep(Vec::new());
    let mut any_late = false;
    let mut i = 0;
    while i < sources.len() {
        let path = file(root, sources[i]);
        built.push(path);
        let text = read(path);
        sizes.push(text.len());
        let reads = has_word(plan::quoted_includes(text_of(text, false)), plan::VERSION_INCLUDE);
        late.push(reads);
        any_late = any_late || reads;
        i += 1;
    }
    let paths: Words = built;
    let (inputs, every_unit_reads) = inputs_digest(root, paths);
    let build = plan::build_stamp(plan, out_dir, cache.compiler, cache.host, inputs);
    // When a header reads the version, every unit is stamped with it.
    if every_unit_reads {
        if let Err(e) = await_version(version) {
            return Err(e);
        }
    }
    let every = if every_unit_reads { version.header } else { "" };
    let weights: &[usize] = if costs.len() == sources.len() { costs } else { sizes };
    // The unity files' stamps for a split into `n` files, and whether each has a kept object.
    let mut complete = [false; plan::MAX_UNITS];
    let mut n = 1;
    while n <= plan::MAX_UNITS {
        let unit_of = plan::unity_split(weights, late, n);
        let mut all = true;
        let mut c = 0;
        while c < n && all {
            let stamp = plan::unit_stamp(build, unit_text(paths, unit_of, c), every);
            all = !kept(cache, stamp, plan.object_ext).is_empty();
            c += 1;
        }
        complete[n - 1] = all;
        n += 1;
    }
    let files = plan::pick_files(side.files, &complete);
    let unit_of = plan::unity_split(weights, late, files);
    let count = files + any_late as usize;
    let units = new_list();
    let objs = new_list();
    let found_list = new_list();
    let stamp_list = new_list();
    let mut lag = Late { obj: "", unit: "", build, cache, stamp: "", found: "" };
    let mut c = 0;
    while c < count {
        let name = if c < files { UNITS[c] } else { VERSION_UNIT };
        let unit = cat(&[file(out_dir, name), ".cpp"]);
        let text = unit_text(paths, unit_of, c);
        if let Err(e) = write_if_changed(unit, text) {
            return Err(e);
        }
        let obj = file(obj_dir, name);
        let found = if c < files {
            let stamp = plan::unit_stamp(build, text, every);
            stamp_list.push(stamp);
            kept(cache, stamp, plan.object_ext)
        } else {
            lag = Late { obj, unit: text, build, cache, stamp: "", found: "" };
            stamp_list.push("");
            ""
        };
        found_list.push(found);
        if found.is_empty() {
            units.push(unit);
            objs.push(obj);
        }
        c += 1;
    }
    let units: Words = units;
    let mut objs: Words = objs;
    let (finals, stamps): (Words, Words) = (found_list, stamp_list);
    // The header of rustc's answer is written once rustc has answered, before the last unit
    // (the one that reads it) starts; until then there is none, so that a source that reads it
    // from another file fails and is compiled again below rather than read an old one.
    done(fs::remove_file(version.include));
    let parallel = side.files;
    // As many as there are units to compile, up to the unity files and the version's unit.
    side.files = parallel + any_late as usize;
    if units.len() < side.files {
        side.files = if units.is_empty() { 1 } else { units.len() };
    }
    let failed = compile(plan, units, objs, version, side, &mut lag);
    side.files = parallel;
    if let Err(e) = await_version(version) {
        return Err(e);
    }
    let failed = match failed {
        Ok(v) => v,
        Err(e) => return Err(e),
    };
    if failed < units.len() {
        let mut i = 0;
        while i < objs.len() {
            // A skipped unit's log is an older build's.
            let skipped = plan::same(objs[i], lag.obj) && !lag.found.is_empty();
            let log = if skipped { &[] } else { read(cat(&[objs[i], ".log"])) };
            let msg = plan::version_failure(
                log,
                version.text,
                version.nightly_date,
                version.argv,
                version.pretend,
            );
            if !msg.is_empty() {
                return Err(msg);
            }
            i += 1;
        }
        if let Err(e) = probe(plan, out_dir) {
            return Err(e);
        }
        let each = new_list();
        let mut i = 0;
        while i < sources.len() {
            each.push(file(obj_dir, plan::object_name(sources[i])));
            i += 1;
        }
        objs = each;
        let none = &mut Late { obj: "", unit: "", build, cache, stamp: "", found: "" };
        let f = match compile(plan, paths, objs, version, side, none) {
            Ok(v) => v,
            Err(e) => return Err(e),
        };
        if f < paths.len() {
            done(std::io::stderr().write_all(read(cat(&[objs[f], ".log"]))));
            return Err(cat(&["`", spaced(plan.cxx), "` failed to compile ", paths[f]]));
        }
        let named = new_list();
        let mut i = 0;
        while i < objs.len() {
            named.push(cat(&[objs[i], plan.object_ext]));
            i += 1;
        }
        return Ok(named);
    }
    // Each compiled unit's object is kept under its stamp.
    let kept_objects = new_list();
    let mut next = 0;
    let mut c = 0;
    while c < count {
        let found = finals[c];
        kept_objects.push(if c == files && !lag.found.is_empty() {
            lag.found
        } else if found.is_empty() {
            next += 1;
            let stamp = if c < files { stamps[c] } else { lag.stamp };
            keep_object(cache, cat(&[objs[next - 1], plan.object_ext]), stamp, plan.object_ext)
        } else {
            found
        });
        c += 1;
    }
    let finals: Words = kept_objects;
    forget_stale(cache, out_dir, finals);
    Ok(finals)
}

// Removes the objects that OUT_DIR kept for the build before and this one no longer uses (a
// shared folder keeps all: other target directories may use them), and notes the ones in use.
fn forget_stale(cache: &Cache, out_dir: Text, used: Words) {
    if cache.shared {
        return;
    }
    let record = file(out_dir, "objects.txt");
    let old = plan::split(text_of(read(record), false), b'\n');
    let mut i = 0;
    while i < old.len() {
        if !has_word(used, old[i]) && plan::starts(old[i], cache.dir) {
            done(fs::remove_file(old[i]));
        }
        i += 1;
    }
    let lines = new_list();
    let mut i = 0;
    while i < used.len() {
        lines.push(used[i]);
        lines.push("\n");
        i += 1;
    }
    // A record that cannot be written leaves old objects behind, nothing worse.
    if write_if_changed(record, cat(lines)).is_err() {}
}

// Whether the compiler speaks C++17 with the build's flags: asked only after a compile failed,
// to tell a missing or old compiler, a missing libc++ or a flag it rejects from a real error.
fn probe(plan: &Plan, out_dir: Text) -> Result<(), Text> {
    let probe = file(out_dir, "tolvane_cxx17_probe.cpp");
    let code = "#include <cstdlib>\n#include <new>\n#include <utility>\n\
                template <class T> constexpr T f(T t) { if constexpr (sizeof(T) > 0) return t; }\n\
                static_assert(f(1) == 1);\n";
    if let Err(e) = fs::write(probe, code) {
        lost(e);
        return Ok(());
    }
    let ran = match cxx_output(plan, plan.syntax_only, probe) {
        Ok(v) => v,
        Err(e) => return Err(e),
    };
    if ran.status.success() {
        return Ok(());
    }
    done(std::io::stderr().write_all(&ran.stderr));
    done(std::io::stderr().write_all(&ran.stdout));
    if plan.libcxx {
        return Err(cat(&[
            "tolvane builds with libc++ here (-stdlib=libc++ or CXXSTDLIB=c++) and `",
            spaced(plan.cxx),
            "` cannot compile C++17 with it: install libc++ (apt-get install libc++-dev \
             libc++abi-dev), or build with the default C++ library",
        ]));
    }
    Err(cat(&[
        "tolvane needs a C++17 compiler and `",
        spaced(plan.cxx),
        "` with the flags `",
        spaced(plan.flags),
        "` is not one (see its messages above): ",
        plan.install,
    ]))
}
