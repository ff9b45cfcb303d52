// Compiles the C++ core into a static archive that the proc-macro library links, together with
// a static copy of the C++ runtime where the platform has one, and records which compiler
// builds the package. Which command lines a platform and a compiler get is decided in
// build/plan.rs; this file runs them.
//
// Kept to what rustc 1.56 offers: no scoped threads, no let-else, no newer link modifiers.
//
// Every clean build compiles this file before anything else of the package, unoptimised, and
// every generic of the standard library it uses is compiled again with it. So it is written to
// compile quickly: loops over indices instead of iterator adapters and closures, no threads
// (the C++ compilers run side by side as child processes), no sorting, none of `str`'s pattern
// searches, few distinct types in vectors.
#![allow(clippy::needless_range_loop, clippy::manual_strip)]

#[path = "build/plan.rs"]
mod plan;

use std::env;
use std::fs::{self, File};
use std::io::{ErrorKind, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};

// The header the C++ core includes for the compiler version; src/version.cpp reads it.
const VERSION_INCLUDE: &str = "tolvane_host_version.inc";
// What src/version.cpp's static_assert says when it cannot read the version text.
const VERSION_ASSERT: &str = "cannot read the output of `rustc --version`";
const DATE_ASSERT: &str = "cannot read the nightly date";
const PRETEND: &str = "TOLVANE_PRETEND_RUSTC_VERSION";

fn main() {
    if let Err(msg) = run() {
        eprintln!("error: {}", msg);
        process::exit(1);
    }
}

fn run() -> Result<(), String> {
    // Cargo sets all three.
    let root = var("CARGO_MANIFEST_DIR").unwrap_or_default();
    let out_dir = var("OUT_DIR").unwrap_or_default();
    let host = var("HOST").unwrap_or_default();
    let root_path = PathBuf::from(&root);
    let sources = read_sources(&root_path)?;
    let mut out = String::new();
    watch(&mut out, &root_path, &host);

    let rustc = rustc_version(&mut out)?;
    write_version_include(Path::new(&out_dir), &rustc)?;
    push_line(&mut out, "rustc-env=TOLVANE_RUSTC_VERSION", first_line(&rustc.text));
    let _ = std::io::stdout().write_all(out.as_bytes());

    let cxx = tool_var("CXX", &host, false);
    let cxxflags = tool_var("CXXFLAGS", &host, false);
    let ar = tool_var("AR", &host, false);
    let cxxstdlib = tool_var("CXXSTDLIB", &host, true);
    let features = var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
    let msvc_cxx = if cxx.is_none() { msvc_compiler(&host) } else { None };
    let input = plan::Input {
        host: &host,
        cxx: if cxx.is_some() { cxx.as_deref() } else { msvc_cxx },
        cxxflags: cxxflags.as_deref(),
        cxxstdlib: cxxstdlib.as_deref(),
        ar: ar.as_deref(),
        crt_static: contains(features.as_bytes(), "crt-static"),
        root: &root,
        out_dir: &out_dir,
    };
    let plan = plan::plan(&input);
    let objects = compile_all(&plan, &root_path, Path::new(&out_dir), &sources, &rustc)?;
    archive(&plan, &objects)?;
    let mut out = String::new();
    for l in &plan.link {
        push_line(&mut out, l, "");
    }
    link_runtime(&plan, Path::new(&out_dir), &mut out)?;
    let _ = std::io::stdout().write_all(out.as_bytes());
    Ok(())
}

fn var(name: &str) -> Option<String> {
    match env::var(name) {
        Ok(v) if !v.is_empty() => Some(v),
        _ => None,
    }
}

// CXX_<triple>, CXX_<triple with underscores>, HOST_CXX, CXX (and likewise for other tools).
fn tool_vars(tool: &str, host: &str) -> [String; 4] {
    [
        format!("{}_{}", tool, host),
        format!("{}_{}", tool, swap(host, b'-', "_")),
        format!("HOST_{}", tool),
        tool.to_string(),
    ]
}

// The first of a tool's variables that is set (and not empty, unless `empty` allows it).
fn tool_var(tool: &str, host: &str, empty: bool) -> Option<String> {
    let names = tool_vars(tool, host);
    for name in &names {
        if let Ok(v) = env::var(name) {
            if empty || !v.is_empty() {
                return Some(v);
            }
        }
    }
    None
}

// `cargo:<key>=<value>`, or `cargo:<key>` when the value is in the key already.
fn push_line(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    if !value.is_empty() {
        out.push('=');
        out.push_str(value);
    }
    out.push('\n');
}

// The first line of `text`, without a `\r`.
fn first_line(text: &str) -> &str {
    let b = text.as_bytes();
    let mut i = 0;
    while i < b.len() && b[i] != b'\n' && b[i] != b'\r' {
        i += 1;
    }
    &text[..i]
}

// `text` without the whitespace around it.
fn trim(text: &str) -> &str {
    let b = text.as_bytes();
    let mut start = 0;
    let mut end = b.len();
    while start < end && b[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && b[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &text[start..end]
}

// `text` with every byte `from` (ASCII) replaced by `to`.
fn swap(text: &str, from: u8, to: &str) -> String {
    let mut out = String::new();
    let mut start = 0;
    let b = text.as_bytes();
    for i in 0..b.len() {
        if b[i] == from {
            out.push_str(&text[start..i]);
            out.push_str(to);
            start = i + 1;
        }
    }
    out.push_str(&text[start..]);
    out
}

// The words separated by spaces.
fn spaced(words: &[String]) -> String {
    let mut out = String::new();
    for w in words {
        if !out.is_empty() {
            out.push(' ');
        }
        out.push_str(w);
    }
    out
}

// `dir/<parts>`.
fn file(dir: &Path, parts: &[&str]) -> PathBuf {
    let mut name = String::new();
    for p in parts {
        name.push_str(p);
    }
    dir.join(name)
}

// Whether `part` occurs in `text`.
fn contains(text: &[u8], part: &str) -> bool {
    let part = part.as_bytes();
    let mut i = 0;
    while i + part.len() <= text.len() {
        if &text[i..i + part.len()] == part {
            return true;
        }
        i += 1;
    }
    false
}

// The core's translation units: sources.txt, one path per line, `#` comments.
fn read_sources(root: &Path) -> Result<Vec<String>, String> {
    let list = root.join("sources.txt");
    let text = match fs::read_to_string(&list) {
        Ok(t) => t,
        Err(e) => return Err(format!("cannot read {}: {}", list.display(), e)),
    };
    let mut sources = Vec::new();
    let mut at = 0;
    while at < text.len() {
        let w = plan::words(next_line(&text, &mut at));
        if !w.is_empty() && !w[0].starts_with('#') {
            sources.push(w[0].clone());
        }
    }
    if sources.is_empty() {
        return Err(format!("{} lists no sources", list.display()));
    }
    Ok(sources)
}

// The line of `text` that starts at `at`, which moves past it.
fn next_line<'a>(text: &'a str, at: &mut usize) -> &'a str {
    let b = text.as_bytes();
    let start = *at;
    while *at < b.len() && b[*at] != b'\n' {
        *at += 1;
    }
    let line = &text[start..*at];
    *at += 1;
    line
}

fn watch(out: &mut String, root: &Path, host: &str) {
    // A directory is watched whole: the sources and every header they include (in a checkout,
    // the tests beside them too).
    for f in &["sources.txt", "host", "src", "capi"] {
        push_line(out, "rerun-if-changed", &root.join(f).to_string_lossy());
    }
    // Not RUSTC_WRAPPER: cargo's own fingerprint holds what `rustc -vV` answers through the
    // wrapper, so a wrapper that changes the answers rebuilds everything anyway, and one that
    // does not must rebuild nothing. (Older cargo, 1.65 among them, asks `-vV` without the
    // wrapper: there, switching to a wrapper that changes the version needs `cargo clean`.)
    push_line(out, "rerun-if-env-changed", "RUSTC");
    push_line(out, "rerun-if-env-changed", PRETEND);
    for tool in &["CXX", "CXXFLAGS", "CXXSTDLIB", "AR"] {
        let names = tool_vars(tool, host);
        for v in &names {
            push_line(out, "rerun-if-env-changed", v);
        }
    }
}

// What `rustc --version` printed, and how it was asked.
struct Rustc {
    text: String,
    // The wrapper, when its answer was used.
    wrapper: Option<String>,
    rustc: String,
    // clippy-driver answers for itself unless asked to act as rustc.
    clippy: bool,
    nightly_date: String,
    // Set when the text came from TOLVANE_PRETEND_RUSTC_VERSION.
    pretend: bool,
}

impl Rustc {
    fn command(&self) -> Command {
        let mut c = match &self.wrapper {
            Some(w) => {
                let mut c = Command::new(w);
                c.arg(&self.rustc);
                c
            }
            None => Command::new(&self.rustc),
        };
        if self.clippy {
            c.arg("--rustc");
        }
        c
    }

    fn show(&self) -> String {
        let mut shown = String::new();
        if let Some(w) = &self.wrapper {
            shown.push_str(w);
            shown.push(' ');
        }
        shown.push_str(&self.rustc);
        if self.clippy {
            shown.push_str(" --rustc");
        }
        shown
    }
}

fn rustc_version(out: &mut String) -> Result<Rustc, String> {
    let rustc = match var("RUSTC") {
        Some(r) => r,
        None => "rustc".to_string(),
    };
    let clippy = plan::stem(&rustc) == "clippy-driver";
    let mut found = Rustc {
        text: String::new(),
        wrapper: var("RUSTC_WRAPPER"),
        rustc,
        clippy,
        nightly_date: String::new(),
        pretend: false,
    };
    if let Some(text) = var(PRETEND) {
        push_line(
            out,
            "warning",
            &format!(
                "{} is set: tolvane answers as on `{}`, not as on the compiler that builds it",
                PRETEND,
                first_line(&text)
            ),
        );
        found.text = trim(&text).to_string();
        found.pretend = true;
        return Ok(found);
    }
    // A wrapper's answer counts only if it is a compiler's; otherwise rustc is asked itself.
    let mut text = None;
    if found.wrapper.is_some() {
        text = ask(found.command(), "--version");
        let compiler = match &text {
            Some(t) => t.starts_with("rustc "),
            None => false,
        };
        if !compiler {
            text = None;
            found.wrapper = None;
        }
    }
    if text.is_none() {
        text = ask(found.command(), "--version");
    }
    found.text = match text {
        Some(t) => t,
        None => {
            return Err(format!(
                "cannot run `{} --version`; set RUSTC to the compiler that builds the package",
                found.show()
            ))
        }
    };
    if contains(found.text.as_bytes(), "-nightly") {
        found.nightly_date = nightly_date(&found, out);
    }
    Ok(found)
}

// The trimmed standard output of `command arg`, if it ran at all.
fn ask(mut command: Command, arg: &str) -> Option<String> {
    let out = command.arg(arg).stdin(Stdio::null()).stderr(Stdio::null()).output();
    match out {
        Ok(out) if out.status.success() => {
            Some(trim(&String::from_utf8_lossy(&out.stdout)).to_string())
        }
        _ => None,
    }
}

// rustup writes the nightly's own date into its channel manifest; other installs have none and
// the core falls back to the commit date. A nightly republished with the same commit changes
// only this file, so cargo watches it.
fn nightly_date(rustc: &Rustc, out: &mut String) -> String {
    let sysroot = match ask(rustc.command(), "--print=sysroot") {
        Some(s) => PathBuf::from(s),
        None => return String::new(),
    };
    let manifest = sysroot.join("lib/rustlib/multirust-channel-manifest.toml");
    let text = match fs::read_to_string(&manifest) {
        Ok(t) => t,
        Err(_) => return String::new(),
    };
    push_line(out, "rerun-if-changed", &manifest.to_string_lossy());
    // The first line `date = "..."`, near the top of a long file.
    let mut at = 0;
    while at < text.len() {
        let w = plan::words(&swap(next_line(&text, &mut at), b'=', " = "));
        if w.len() == 3 && w[0] == "date" && w[1] == "=" {
            let v = w[2].as_bytes();
            let mut shape = v.len() == 12 && v[0] == b'"' && v[11] == b'"';
            for j in 1..v.len() - 1 {
                shape &= if j == 5 || j == 8 { v[j] == b'-' } else { v[j].is_ascii_digit() };
            }
            return if shape { w[2][1..11].to_string() } else { String::new() };
        }
    }
    String::new()
}

fn write_version_include(out_dir: &Path, rustc: &Rustc) -> Result<(), String> {
    // Control characters would not survive as source text; the parser reads only printable ones.
    let mut text = String::new();
    for c in rustc.text.chars() {
        text.push(if c.is_control() && c != '\n' { ' ' } else { c });
    }
    // A raw string ends at `)delimiter"`; pick a delimiter the text cannot end early.
    let mut delimiter = "tolvane".to_string();
    let mut n = 0;
    while contains(text.as_bytes(), &format!("){}\"", delimiter)) {
        n += 1;
        delimiter = format!("tolvane{}", n);
    }
    let contents = format!(
        "#define TOLVANE_RUSTC_VERSION_TEXT R\"{d}({t}){d}\"\n#define TOLVANE_NIGHTLY_DATE \"{date}\"\n",
        d = delimiter,
        t = text,
        date = rustc.nightly_date
    );
    write_if_changed(&out_dir.join(VERSION_INCLUDE), &contents)
}

// Leaves a file that already holds `contents` alone, so that what includes it is not rebuilt.
fn write_if_changed(path: &Path, contents: &str) -> Result<(), String> {
    if let Ok(old) = fs::read_to_string(path) {
        if old == contents {
            return Ok(());
        }
    }
    match fs::write(path, contents) {
        Ok(()) => Ok(()),
        Err(e) => Err(format!("cannot write {}: {}", path.display(), e)),
    }
}

// Without CXX on Windows MSVC: cl.exe as a Developer Command Prompt puts it on PATH, else
// clang-cl; cl is planned (and reported as not found) when neither is there.
#[cfg(windows)]
fn msvc_compiler(host: &str) -> Option<&'static str> {
    if !host.ends_with("-windows-msvc") {
        return None;
    }
    let path = var("PATH").unwrap_or_default();
    for name in &["cl", "clang-cl"] {
        for dir in plan::words(&swap(&swap(&path, b' ', "?"), b';', " ")) {
            if Path::new(&swap(&dir, b'?', " ")).join(format!("{}.exe", name)).is_file() {
                return Some(name);
            }
        }
    }
    None
}

#[cfg(not(windows))]
fn msvc_compiler(_: &str) -> Option<&'static str> {
    None
}

fn cxx_shown(plan: &plan::Plan) -> String {
    spaced(&plan.cxx)
}

fn cxx_command(plan: &plan::Plan) -> Command {
    let mut c = Command::new(&plan.cxx[0]);
    c.args(&plan.cxx[1..]);
    c
}

fn cannot_run(plan: &plan::Plan, program: &str, e: std::io::Error) -> String {
    if e.kind() == ErrorKind::NotFound {
        let shown = cxx_shown(plan);
        let which =
            if shown == program { String::new() } else { format!(" (no program `{}`)", program) };
        format!(
            "tolvane needs a C++17 compiler and `{}` was not found{}: {}",
            shown, which, plan.install
        )
    } else {
        format!("tolvane cannot run `{}`: {}", program, e)
    }
}

// Starts compiling `source` into `<obj>.o` (or `.obj`), its diagnostics going to `<obj>.log`:
// a pipe could fill up and stall the compiler while another one is waited for.
fn spawn(plan: &plan::Plan, source: &str, obj: &str) -> Result<Child, String> {
    let log = String::new() + obj + ".log";
    let log = match File::create(&log) {
        Ok(f) => f,
        Err(e) => return Err(format!("cannot write {}: {}", log, e)),
    };
    let mut c = cxx_command(plan);
    c.args(&plan.flags).arg("-c").arg(source);
    if plan.msvc_output {
        c.arg(String::new() + "/Fo" + obj + plan.object_ext);
    } else {
        c.arg("-o").arg(String::new() + obj + plan.object_ext);
    }
    match c.stdin(Stdio::null()).stdout(Stdio::null()).stderr(log).spawn() {
        Ok(child) => Ok(child),
        Err(e) => Err(cannot_run(plan, &plan.cxx[0], e)),
    }
}

// Compiles `sources[i]` into the object `objs[i]`, `parallel` (one or two) at a time; gives the
// index of the first that failed, if one did.
fn compile(
    plan: &plan::Plan,
    sources: &[String],
    objs: &[String],
    parallel: usize,
) -> Result<Option<usize>, String> {
    let mut failed = None;
    let mut running: [Option<Child>; 2] = [None, None];
    let mut index = [0usize; 2];
    let mut next = 0;
    let mut failure = None;
    let mut slot = 0;
    loop {
        if failure.is_none() && next < sources.len() && running[slot].is_none() {
            match spawn(plan, &sources[next], &objs[next]) {
                Ok(child) => running[slot] = Some(child),
                Err(msg) => failure = Some(msg),
            }
            index[slot] = next;
            next += 1;
            if parallel > 1 {
                slot = 1 - slot;
            }
            continue;
        }
        // Waits for the compiler in this slot, or the other one if this one is free.
        if running[slot].is_none() && parallel > 1 {
            slot = 1 - slot;
        }
        let passed = match &mut running[slot] {
            Some(child) => match child.wait() {
                Ok(s) => s.success(),
                Err(_) => false,
            },
            None => break,
        };
        running[slot] = None;
        if !passed && (failed.is_none() || failed > Some(index[slot])) {
            failed = Some(index[slot]);
        }
    }
    match failure {
        Some(msg) => Err(msg),
        None => Ok(failed),
    }
}

// A jobserver token: the byte taken, and where it goes back.
struct Token {
    byte: u8,
    back: File,
}

// Takes a token from cargo's jobserver if one is free now; never waits for one.
#[cfg(unix)]
fn take_token() -> Option<Token> {
    use std::os::unix::fs::OpenOptionsExt;
    let flags = var("CARGO_MAKEFLAGS")?;
    let (read, write) = plan::jobserver(&flags, cfg!(target_os = "linux"))?;
    let nonblock = if cfg!(target_os = "linux") { 0o4000 } else { 4 };
    // Opened anew, the pipe is non-blocking for this process alone.
    let mut from = fs::OpenOptions::new().read(true).custom_flags(nonblock).open(read).ok()?;
    let back = fs::OpenOptions::new().write(true).open(write).ok()?;
    let mut byte = [0u8];
    match from.read(&mut byte) {
        Ok(1) => Some(Token { byte: byte[0], back }),
        _ => None,
    }
}

#[cfg(not(unix))]
fn take_token() -> Option<Token> {
    None
}

// Compiles the core and gives its objects.
//
// Each translation unit pays for its headers and for the inline code they share, so the sources
// are compiled as generated unity files that include them: one, or two side by side when the
// jobserver has a token free for the second compiler (never more, since cargo is usually
// compiling other crates meanwhile). If a unity file fails and the compiler does speak C++17
// with these flags, the sources are compiled one by one, so that errors name the right file and
// two sources whose file-local names clash cannot break the build.
//
// The level is -Og (cargo builds proc macros at opt-level 0, which would leave the core without
// even the simplest optimisations; CXXFLAGS, passed after, can override it).
fn compile_all(
    plan: &plan::Plan,
    root: &Path,
    out_dir: &Path,
    sources: &[String],
    rustc: &Rustc,
) -> Result<Vec<String>, String> {
    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        return Err(format!("cannot create {}: {}", obj_dir.display(), e));
    }
    let jobs = match var("NUM_JOBS") {
        Some(n) => n.parse::<usize>().unwrap_or(1),
        None => 1,
    };
    let token = if jobs > 1 { take_token() } else { None };
    let files = if token.is_some() { 2 } else { 1 };
    let result = compile_with(plan, root, out_dir, &obj_dir, sources, rustc, files);
    if let Some(mut t) = token {
        let _ = t.back.write_all(&[t.byte]);
    }
    result
}

fn compile_with(
    plan: &plan::Plan,
    root: &Path,
    out_dir: &Path,
    obj_dir: &Path,
    sources: &[String],
    rustc: &Rustc,
    files: usize,
) -> Result<Vec<String>, String> {
    // Each source goes into the lighter unity file so far.
    let mut text = [String::new(), String::new()];
    let mut loads = [0u64; 2];
    let mut paths = Vec::new();
    for s in sources {
        let path = root.join(s).to_string_lossy().into_owned();
        let c = if files > 1 && loads[1] < loads[0] { 1 } else { 0 };
        loads[c] += match fs::metadata(&path) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
        text[c].push_str("#include \"");
        text[c].push_str(&path);
        text[c].push_str("\"\n");
        paths.push(path);
    }
    let mut units = Vec::new();
    let mut objs = Vec::new();
    for c in 0..files {
        let name = if c == 0 { "tolvane_unity0" } else { "tolvane_unity1" };
        let unity = file(out_dir, &[name, ".cpp"]);
        write_if_changed(&unity, &text[c])?;
        units.push(unity.to_string_lossy().into_owned());
        objs.push(file(obj_dir, &[name]).to_string_lossy().into_owned());
    }
    if compile(plan, &units, &objs, files)?.is_none() {
        return Ok(objs);
    }
    for o in &objs {
        let log = fs::read(String::new() + o + ".log").unwrap_or_default();
        if contains(&log, VERSION_ASSERT) {
            return Err(unreadable_version(rustc));
        }
        if contains(&log, DATE_ASSERT) {
            return Err(format!(
                "tolvane cannot read the nightly date \"{}\" of `{}` (from its \
                 lib/rustlib/multirust-channel-manifest.toml)",
                rustc.nightly_date,
                rustc.show()
            ));
        }
    }
    probe(plan, out_dir)?;
    objs.clear();
    for s in sources {
        objs.push(
            file(obj_dir, &[&swap(&swap(s, b'/', "_"), b'\\', "_")]).to_string_lossy().into_owned(),
        );
    }
    match compile(plan, &paths, &objs, files)? {
        None => Ok(objs),
        Some(f) => {
            let _ = std::io::stderr()
                .write_all(&fs::read(String::new() + &objs[f] + ".log").unwrap_or_default());
            Err(format!("`{}` failed to compile {}", cxx_shown(plan), paths[f]))
        }
    }
}

fn unreadable_version(rustc: &Rustc) -> String {
    let form = "expected the form `rustc 1.85.0 (4d91de4e4 2025-02-17)`";
    if rustc.pretend {
        format!("tolvane cannot read {}=\"{}\" ({})", PRETEND, rustc.text, form)
    } else {
        format!(
            "tolvane cannot read what `{} --version` printed: \"{}\" ({}; set RUSTC to such a \
             compiler)",
            rustc.show(),
            rustc.text,
            form
        )
    }
}

// Whether the compiler speaks C++17 with the build's flags: asked only after a compile failed,
// to tell a missing or old compiler, a missing libc++ or a flag it rejects from a real error.
fn probe(plan: &plan::Plan, out_dir: &Path) -> Result<(), String> {
    let probe = out_dir.join("tolvane_cxx17_probe.cpp");
    let code = "#include <cstdlib>\n#include <new>\n#include <utility>\n\
                template <class T> constexpr T f(T t) { if constexpr (sizeof(T) > 0) return t; }\n\
                static_assert(f(1) == 1);\n";
    if fs::write(&probe, code).is_err() {
        return Ok(());
    }
    let mut c = cxx_command(plan);
    c.args(&plan.flags).arg(plan.syntax_only).arg(&probe);
    let out = match c.stdin(Stdio::null()).output() {
        Ok(o) => o,
        Err(e) => return Err(cannot_run(plan, &plan.cxx[0], e)),
    };
    if out.status.success() {
        return Ok(());
    }
    let _ = std::io::stderr().write_all(&out.stderr);
    let _ = std::io::stderr().write_all(&out.stdout);
    if plan.libcxx {
        return Err(format!(
            "tolvane builds with libc++ here (-stdlib=libc++ or CXXSTDLIB=c++) and `{}` cannot \
             compile C++17 with it: install libc++ (apt-get install libc++-dev libc++abi-dev), \
             or build with the default C++ library",
            cxx_shown(plan)
        ));
    }
    Err(format!(
        "tolvane needs a C++17 compiler and `{}` with the flags `{}` is not one (see its \
         messages above): {}",
        cxx_shown(plan),
        spaced(&plan.flags),
        plan.install
    ))
}

// Archives the objects, then checks that the archive's symbol index names the entry points: a
// flag that makes objects the linker cannot read (bitcode) would otherwise leave them undefined
// in the proc-macro library, and every crate that uses it would fail far from the cause.
fn archive(plan: &plan::Plan, objs: &[String]) -> Result<(), String> {
    let _ = fs::remove_file(&plan.archive);
    let mut c = Command::new(&plan.ar[0]);
    c.args(&plan.ar[1..]);
    for o in objs {
        c.arg(String::new() + o + plan.object_ext);
    }
    let out = match c.stdin(Stdio::null()).output() {
        Ok(o) => o,
        Err(e) => {
            return Err(format!(
                "cannot run `{}` to archive the C++ objects ({}): install binutils or set AR",
                plan.ar[0], e
            ))
        }
    };
    if !out.status.success() {
        return Err(format!(
            "`{}` failed: {}",
            spaced(&plan.ar),
            trim(&String::from_utf8_lossy(&out.stderr))
        ));
    }
    let bytes = fs::read(&plan.archive).unwrap_or_default();
    // The index is the first member: its size is the decimal field at 48..58 of its header.
    let mut size = 0usize;
    if bytes.len() >= 68 {
        for i in 56..66 {
            if bytes[i].is_ascii_digit() {
                size = size * 10 + (bytes[i] - b'0') as usize;
            }
        }
    }
    let end = if 68 + size < bytes.len() { 68 + size } else { bytes.len() };
    let index = &bytes[..end];
    for name in &["tolvane_expand\0", "tolvane_output_free\0"] {
        if !contains(index, name) {
            return Err(format!(
                "the C++ objects define no `{}` for the proc-macro library to link: a flag makes \
                 objects that the linker cannot use (`{}`); remove it for this build, or set \
                 CXXFLAGS_{} to the flags tolvane should use",
                &name[..name.len() - 1],
                spaced(&plan.flags),
                swap(&var("HOST").unwrap_or_default(), b'-', "_")
            ));
        }
    }
    Ok(())
}

// rustc carries its own C++ runtime inside LLVM; a proc macro that binds to a shared one can
// hang or crash the compiler. So where the platform has a static runtime it is linked in, under
// names of our own so that the C++ compiler's library directory need not be on the search path.
fn link_runtime(plan: &plan::Plan, out_dir: &Path, out: &mut String) -> Result<(), String> {
    for i in 0..plan.runtime.len() {
        // A name ending in `?` is linked where the compiler has it.
        let optional = plan.runtime[i].ends_with('?');
        let name = &plan.runtime[i][..plan.runtime[i].len() - optional as usize];
        let mut c = cxx_command(plan);
        c.args(&plan.flags).arg(format!("-print-file-name={}", name));
        let answer = match c.stdin(Stdio::null()).stderr(Stdio::null()).output() {
            Ok(o) => o,
            Err(e) => return Err(cannot_run(plan, &plan.cxx[0], e)),
        };
        let path = PathBuf::from(trim(&String::from_utf8_lossy(&answer.stdout)));
        if !path.is_absolute() || !path.exists() {
            if optional {
                continue;
            }
            return Err(format!(
                "tolvane links the C++ runtime statically and `{}` has no {}: install the \
                 static C++ library (apt-get install libstdc++-12-dev, or libc++-dev and \
                 libc++abi-dev with -stdlib=libc++), or set CXX or CXXSTDLIB",
                cxx_shown(plan),
                name
            ));
        }
        let lib = if i == 0 { "tolvane_cxxrt0" } else { "tolvane_cxxrt1" };
        let link = file(out_dir, &["lib", lib, ".a"]);
        let _ = fs::remove_file(&link);
        #[cfg(unix)]
        let linked = std::os::unix::fs::symlink(&path, &link).is_ok();
        #[cfg(not(unix))]
        let linked = false;
        if !linked {
            if let Err(e) = fs::copy(&path, &link) {
                return Err(format!("cannot copy {} to {}: {}", path.display(), link.display(), e));
            }
        }
        push_line(out, "rustc-link-lib=static", lib);
    }
    Ok(())
}
