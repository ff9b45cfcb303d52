// Compiles the C++ core into a static archive that the proc-macro library links, together with
// a static copy of the C++ runtime, and records which compiler builds the package.
//
// Kept to what rustc 1.56 offers: no scoped threads, no let-else, no newer link modifiers.
//
// Every clean build compiles this file before anything else of the package, unoptimised, and
// every generic of the standard library it uses is compiled again with it (in a workspace, each
// standard module it draws on even becomes a code-generation unit of its own). So it is written
// to compile quickly: loops over indices instead of iterator adapters and closures, no threads
// (the C++ compilers run side by side as child processes), no sorting, none of `str`'s pattern
// searches (`contains`, `trim`, `lines` and `split_whitespace` each cost more to compile than
// the helper below that replaces it), few distinct types in vectors. Compiled alone (rustc 1.95)
// it takes 0.25 s against 0.40 s for a version with threads, `Arc<Mutex<..>>`, iterator chains
// and sorts, and 0.15 s for a build script that only runs two processes and reads and writes a
// file.
// The index loops, and `if let Ok` inside a loop instead of `flatten`, are on purpose.
#![allow(clippy::needless_range_loop, clippy::manual_flatten)]

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};

// The header the C++ core includes for the compiler version; src/version.cpp reads it.
const VERSION_INCLUDE: &str = "tolvane_host_version.inc";
// What src/version.cpp's static_assert says when it cannot read the version text.
const VERSION_ASSERT: &str = "cannot read the output of `rustc --version`";
const DATE_ASSERT: &str = "cannot read the nightly date";

fn main() {
    if let Err(msg) = run() {
        eprintln!("error: {}", msg);
        process::exit(1);
    }
}

fn run() -> Result<(), String> {
    let root = match var("CARGO_MANIFEST_DIR") {
        Some(v) => PathBuf::from(v),
        None => return Err("CARGO_MANIFEST_DIR is not set".to_string()),
    };
    let out_dir = match var("OUT_DIR") {
        Some(v) => PathBuf::from(v),
        None => return Err("OUT_DIR is not set".to_string()),
    };
    let host = match var("HOST") {
        Some(h) => h,
        None => var("TARGET").unwrap_or_default(),
    };

    let obj_dir = out_dir.join("obj");
    let mut units = read_sources(&root, &obj_dir)?;
    watch(&root, &units, &host);

    let rustc = rustc_version()?;
    write_version_include(&out_dir, &rustc)?;
    let mut out = String::new();
    push_line(&mut out, "rustc-env=TOLVANE_RUSTC_VERSION", first_line(&rustc.text));
    print!("{}", out);

    let cxx = Compiler::find(&host);
    compile_all(&cxx, &root, &out_dir, &obj_dir, &mut units, &rustc)?;
    archive(&host, &out_dir, &units)?;
    let mut out = String::new();
    push_line(&mut out, "rustc-link-search=native", &out_dir.to_string_lossy());
    push_line(&mut out, "rustc-link-lib=static", "tolvane_cxx");
    // Older rustc (1.63 among them) exports every symbol of a proc-macro library, the C++
    // runtime's included; keep the symbols of static archives out of the dynamic table so that
    // nothing can bind our references to rustc's own copy of the runtime, or the reverse.
    let os = var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if os != "macos" && os != "ios" && os != "windows" {
        push_line(&mut out, "rustc-link-arg", "-Wl,--exclude-libs,ALL");
    }
    link_cxx_runtime(&cxx, &out_dir, &mut out)?;
    print!("{}", out);
    Ok(())
}

fn var(name: &str) -> Option<String> {
    match env::var(name) {
        Ok(v) if !v.is_empty() => Some(v),
        _ => None,
    }
}

fn var_os(name: &str) -> Option<OsString> {
    match env::var_os(name) {
        Some(v) if !v.is_empty() => Some(v),
        _ => None,
    }
}

// CXX_<triple>, CXX_<triple with underscores>, HOST_CXX, CXX (and likewise for other tools).
fn tool_vars(tool: &str, host: &str) -> Vec<String> {
    let mut underscored = String::new();
    for c in host.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    let mut names = Vec::new();
    names.push(format!("{}_{}", tool, host));
    names.push(format!("{}_{}", tool, underscored));
    names.push(format!("HOST_{}", tool));
    names.push(tool.to_string());
    names
}

// The first of a tool's variables that is set, in the order above.
fn tool_var(tool: &str, host: &str) -> Option<String> {
    for name in &tool_vars(tool, host) {
        if let Some(v) = var(name) {
            return Some(v);
        }
    }
    None
}

fn push_line(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    out.push('=');
    out.push_str(value);
    out.push('\n');
}

// `text` without the whitespace around it, as `str::trim`.
fn trim(text: &str) -> &str {
    let mut start = text.len();
    let mut end = 0;
    let mut at = 0;
    for c in text.chars() {
        let next = at + c.len_utf8();
        if !c.is_whitespace() {
            if start > at {
                start = at;
            }
            end = next;
        }
        at = next;
    }
    if start < end {
        &text[start..end]
    } else {
        ""
    }
}

// Splits `text` after its first line: the line without its `\n` (or all of `text`), and the rest.
fn split_line(text: &str) -> (&str, &str) {
    let b = text.as_bytes();
    let mut i = 0;
    while i < b.len() && b[i] != b'\n' {
        i += 1;
    }
    if i == b.len() {
        (text, "")
    } else {
        (&text[..i], &text[i + 1..])
    }
}

// The first line of `text`, without the `\r` of a `\r\n`, as `str::lines` gives it.
fn first_line(text: &str) -> &str {
    let line = split_line(text).0;
    let n = line.len();
    if n < text.len() && n > 0 && line.as_bytes()[n - 1] == b'\r' {
        &line[..n - 1]
    } else {
        line
    }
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

// The whitespace-separated words of `text`, as `str::split_whitespace`.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut word = String::new();
    for c in text.chars() {
        if !c.is_whitespace() {
            word.push(c);
        } else if !word.is_empty() {
            words.push(word);
            word = String::new();
        }
    }
    if !word.is_empty() {
        words.push(word);
    }
    words
}

// `dir/<name><ext>`.
fn file(dir: &Path, name: &str, ext: &str) -> PathBuf {
    let mut file = String::from(name);
    file.push_str(ext);
    dir.join(file)
}

// The core's translation units: sources.txt, one path per line, `#` comments.
fn read_sources(root: &Path, obj_dir: &Path) -> Result<Vec<Unit>, String> {
    let list = root.join("sources.txt");
    let text = match fs::read_to_string(&list) {
        Ok(t) => t,
        Err(e) => return Err(format!("cannot read {}: {}", list.display(), e)),
    };
    let mut sources = Vec::new();
    let mut rest = text.as_str();
    while !rest.is_empty() {
        let (line, next) = split_line(rest);
        rest = next;
        let line = trim(line);
        if !line.is_empty() && line.as_bytes()[0] != b'#' {
            // Compiled alone, a source becomes an object named after its path.
            let mut name = String::new();
            for c in line.chars() {
                name.push(if c == '/' || c == '\\' { '_' } else { c });
            }
            sources.push(Unit::new(root.join(line), obj_dir, &name));
        }
    }
    if sources.is_empty() {
        return Err(format!("{} lists no sources", list.display()));
    }
    Ok(sources)
}

fn watch(root: &Path, sources: &[Unit], host: &str) {
    let mut out = String::new();
    push_line(&mut out, "rerun-if-changed", &root.join("sources.txt").to_string_lossy());
    for s in sources {
        push_line(&mut out, "rerun-if-changed", &s.source.to_string_lossy());
    }
    for dir in &["host", "src"] {
        if let Ok(entries) = fs::read_dir(root.join(dir)) {
            for e in entries {
                if let Ok(e) = e {
                    let p = e.path();
                    if let Some(x) = p.extension() {
                        if x == "h" {
                            push_line(&mut out, "rerun-if-changed", &p.to_string_lossy());
                        }
                    }
                }
            }
        }
    }
    push_line(&mut out, "rerun-if-env-changed", "RUSTC");
    push_line(&mut out, "rerun-if-env-changed", "RUSTC_WRAPPER");
    for tool in &["CXX", "CXXFLAGS", "AR"] {
        for v in &tool_vars(tool, host) {
            push_line(&mut out, "rerun-if-env-changed", v);
        }
    }
    print!("{}", out);
}

// What `rustc --version` printed, and how it was asked.
struct Rustc {
    text: String,
    // Set when the wrapper's answer was used.
    wrapper: Option<OsString>,
    rustc: OsString,
    // clippy-driver answers for itself unless asked to act as rustc.
    clippy: bool,
    nightly_date: String,
}

impl Rustc {
    fn command(&self) -> Command {
        let mut c = match &self.wrapper {
            Some(w) => Command::new(w),
            None => Command::new(&self.rustc),
        };
        if self.wrapper.is_some() {
            c.arg(&self.rustc);
        }
        if self.clippy {
            c.arg("--rustc");
        }
        c
    }

    fn show(&self) -> String {
        let mut shown = String::new();
        if let Some(w) = &self.wrapper {
            shown.push_str(&w.to_string_lossy());
            shown.push(' ');
        }
        shown.push_str(&self.rustc.to_string_lossy());
        if self.clippy {
            shown.push_str(" --rustc");
        }
        shown
    }
}

fn rustc_version() -> Result<Rustc, String> {
    let rustc = var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let clippy = match Path::new(&rustc).file_stem() {
        Some(s) => s == "clippy-driver",
        None => false,
    };
    let wrapper = var_os("RUSTC_WRAPPER");
    let mut found =
        Rustc { text: String::new(), wrapper, rustc, clippy, nightly_date: String::new() };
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
        found.nightly_date = nightly_date(&found);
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
// the core falls back to the commit date.
fn nightly_date(rustc: &Rustc) -> String {
    let sysroot = match ask(rustc.command(), "--print=sysroot") {
        Some(s) => PathBuf::from(s),
        None => return String::new(),
    };
    let manifest = sysroot.join("lib/rustlib/multirust-channel-manifest.toml");
    let text = match fs::read_to_string(manifest) {
        Ok(t) => t,
        Err(_) => return String::new(),
    };
    let mut rest = text.as_str();
    while !rest.is_empty() {
        let (line, next) = split_line(rest);
        rest = next;
        // The first line `date = "..."`; `date` followed by anything but `=` is another key.
        let line = trim(line);
        if !line.starts_with("date") {
            continue;
        }
        let value = trim(&line[4..]);
        if !value.starts_with("=") {
            continue;
        }
        let mut v = trim(&value[1..]).as_bytes();
        while let [b'"', tail @ ..] = v {
            v = tail;
        }
        while let [head @ .., b'"'] = v {
            v = head;
        }
        let mut shape = v.len() == 10;
        let mut i = 0;
        while shape && i < v.len() {
            shape = if i == 4 || i == 7 { v[i] == b'-' } else { v[i].is_ascii_digit() };
            i += 1;
        }
        return if shape { String::from_utf8_lossy(v).into_owned() } else { String::new() };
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

struct Compiler {
    // The program and its own arguments.
    words: Vec<String>,
    flags: Vec<String>,
    shown: String,
}

impl Compiler {
    fn find(host: &str) -> Compiler {
        let shown = tool_var("CXX", host).unwrap_or_else(|| "c++".to_string());
        let mut words = words(&shown);
        if words.is_empty() {
            words.push("c++".to_string());
        }
        let flags = match tool_var("CXXFLAGS", host) {
            Some(f) => self::words(&f),
            None => Vec::new(),
        };
        Compiler { words, flags, shown }
    }

    fn command(&self) -> Command {
        let mut c = Command::new(&self.words[0]);
        c.args(&self.words[1..]);
        c
    }

    fn missing(&self) -> String {
        format!(
            "tolvane needs a C++17 compiler and `{}` is not one: install g++ (apt-get install g++) \
             or clang, or set CXX to a C++17 compiler",
            self.shown
        )
    }

    // Whether the compiler accepts C++17 at all: asked only after a compile failed, to tell a
    // missing or old compiler from a real error.
    fn speaks_cxx17(&self, out_dir: &Path) -> bool {
        let probe = out_dir.join("tolvane_cxx17_probe.cpp");
        let code = "#include <optional>\n#include <string_view>\n#include <variant>\n\
                    constexpr std::optional<std::string_view> f() { return \"x\"; }\n\
                    static_assert(f()->size() == 1);\nint main() { if constexpr (true) return 0; }\n";
        if fs::write(&probe, code).is_err() {
            return true;
        }
        let mut c = self.command();
        c.arg("-std=c++17").arg("-fsyntax-only").arg(&probe);
        match c.stdout(Stdio::null()).stderr(Stdio::null()).status() {
            Ok(s) => s.success(),
            Err(_) => false,
        }
    }

    // Starts compiling `unit`, its diagnostics going to its log file: a pipe could fill up and
    // stall the compiler while another one is waited for.
    fn spawn(&self, root: &Path, out_dir: &Path, unit: &Unit) -> Result<Child, String> {
        let log = match File::create(&unit.log) {
            Ok(f) => f,
            Err(e) => return Err(format!("cannot write {}: {}", unit.log.display(), e)),
        };
        let mut c = self.command();
        c.arg("-std=c++17").arg("-Og").arg("-g0").arg("-fPIC").arg("-fvisibility=hidden");
        c.arg("-I").arg(root).arg("-I").arg(out_dir).args(&self.flags);
        c.arg("-c").arg(&unit.source).arg("-o").arg(&unit.object);
        match c.stdin(Stdio::null()).stdout(Stdio::null()).stderr(log).spawn() {
            Ok(child) => Ok(child),
            Err(_) => Err(self.missing()),
        }
    }
}

// Where a unit is: a source stays idle while its unity file compiles it, and is queued when
// that file fails.
enum State {
    Idle,
    Queued,
    Running(Child),
    Passed,
    Failed,
}

// A translation unit (a source, or a unity file of sources), the object it becomes and the file
// that receives the compiler's diagnostics.
struct Unit {
    source: PathBuf,
    object: PathBuf,
    log: PathBuf,
    // For a source, its size in bytes and the index of its unity file among the units.
    size: u64,
    unity: usize,
    state: State,
}

impl Unit {
    fn new(source: PathBuf, obj_dir: &Path, name: &str) -> Unit {
        let object = file(obj_dir, name, ".o");
        let log = file(obj_dir, name, ".log");
        Unit { source, object, log, size: 0, unity: 0, state: State::Idle }
    }
}

// Compiles the core: `units` holds the sources, and gets the unity files after them.
//
// Each translation unit pays for its headers and for the inline code they share, so the sources
// are compiled as generated unity files that include them, two side by side (g++ 12, -Og: the 15
// sources one by one take about 2.5 s of CPU, one unity file 0.8 s, two side by side 0.65 s of
// wall time). Not more than two, even with a larger NUM_JOBS, because cargo is usually compiling
// other crates meanwhile. If a unity file fails, its sources are compiled one by one (as soon as
// it has failed, up to NUM_JOBS at a time), so that errors name the right file and two sources
// whose file-local names clash cannot break the build.
//
// The level is -Og (cargo builds proc macros at opt-level 0, which would leave the core without
// even the simplest optimisations; CXXFLAGS, passed last, can override it). -O1 runs about a
// quarter fewer instructions per macro call (3,400 fewer for a kept item, 48,000 for a 20-term
// selector) but takes 0.3 to 0.6 s longer on every clean build: a crate would need tens of
// thousands of macro calls to win that back.
fn compile_all(
    cxx: &Compiler,
    root: &Path,
    out_dir: &Path,
    obj_dir: &Path,
    units: &mut Vec<Unit>,
    rustc: &Rustc,
) -> Result<(), String> {
    if let Err(e) = fs::create_dir_all(obj_dir) {
        return Err(format!("cannot create {}: {}", obj_dir.display(), e));
    }
    let jobs = match var("NUM_JOBS") {
        Some(n) => match n.parse::<usize>() {
            Ok(n) if n > 0 => n,
            _ => 1,
        },
        None => 1,
    };
    let sources = units.len();
    let files = unity_chunks(units, if jobs < 2 { jobs } else { 2 });
    for c in 0..files {
        let mut text = String::new();
        for s in 0..sources {
            if units[s].unity == sources + c {
                text.push_str("#include \"");
                text.push_str(&units[s].source.to_string_lossy());
                text.push_str("\"\n");
            }
        }
        let name = format!("tolvane_unity{}", c);
        let file = file(out_dir, &name, ".cpp");
        write_if_changed(&file, &text)?;
        let mut unit = Unit::new(file, obj_dir, &name);
        unit.state = State::Queued;
        units.push(unit);
    }

    // Starts queued units while fewer than `jobs` run, then waits for the first running one.
    let mut failure = None;
    loop {
        let mut running = 0;
        let mut first_running = units.len();
        let mut first_queued = units.len();
        for i in 0..units.len() {
            match units[i].state {
                State::Running(_) => {
                    running += 1;
                    if first_running == units.len() {
                        first_running = i;
                    }
                }
                State::Queued if first_queued == units.len() => first_queued = i,
                _ => {}
            }
        }
        if first_queued < units.len() && running < jobs && failure.is_none() {
            let unit = &mut units[first_queued];
            match cxx.spawn(root, out_dir, unit) {
                Ok(child) => unit.state = State::Running(child),
                Err(msg) => {
                    unit.state = State::Failed;
                    failure = Some(msg);
                }
            }
            continue;
        }
        if first_running == units.len() {
            break;
        }
        let unit = &mut units[first_running];
        let passed = match &mut unit.state {
            State::Running(child) => match child.wait() {
                Ok(s) => s.success(),
                Err(_) => false,
            },
            _ => false,
        };
        unit.state = if passed { State::Passed } else { State::Failed };
        if !passed && first_running >= sources {
            for s in 0..sources {
                if units[s].unity == first_running {
                    units[s].state = State::Queued;
                }
            }
        }
    }
    if let Some(msg) = failure {
        return Err(msg);
    }

    let mut first = sources;
    for s in 0..sources {
        if let State::Failed = units[s].state {
            let log = fs::read(&units[s].log).unwrap_or_default();
            if contains(&log, VERSION_ASSERT) {
                return Err(format!(
                    "tolvane cannot read what `{} --version` printed: \"{}\" (expected the form \
                     `rustc 1.85.0 (4d91de4e4 2025-02-17)`; set RUSTC to such a compiler)",
                    rustc.show(),
                    rustc.text
                ));
            }
            if contains(&log, DATE_ASSERT) {
                return Err(format!(
                    "tolvane cannot read the nightly date \"{}\" of `{}` (from its \
                     lib/rustlib/multirust-channel-manifest.toml)",
                    rustc.nightly_date,
                    rustc.show()
                ));
            }
            if first == sources {
                first = s;
            }
        }
    }
    if first == sources {
        return Ok(());
    }
    if !cxx.speaks_cxx17(out_dir) {
        return Err(cxx.missing());
    }
    let _ = std::io::stderr().write_all(&fs::read(&units[first].log).unwrap_or_default());
    Err(format!("`{}` failed to compile {}", cxx.shown, units[first].source.display()))
}

// Spreads the sources over at most `n` unity files of about equal size in bytes, the largest
// first, each into the lightest file so far; gives the number of files. The files will be the
// units after the sources.
fn unity_chunks(sources: &mut [Unit], n: usize) -> usize {
    let n = if n < sources.len() { n } else { sources.len() };
    let unplaced = usize::MAX;
    for s in sources.iter_mut() {
        s.size = match fs::metadata(&s.source) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
        s.unity = unplaced;
    }
    let mut loads = [0u64; 2];
    for _ in 0..sources.len() {
        // The largest source not yet placed, the first of equal ones.
        let mut next = sources.len();
        for s in 0..sources.len() {
            if sources[s].unity == unplaced
                && (next == sources.len() || sources[s].size > sources[next].size)
            {
                next = s;
            }
        }
        let lightest = if n > 1 && loads[1] < loads[0] { 1 } else { 0 };
        loads[lightest] += sources[next].size;
        sources[next].unity = sources.len() + lightest;
    }
    n
}

fn archive(host: &str, out_dir: &Path, units: &[Unit]) -> Result<(), String> {
    let ar = tool_var("AR", host).unwrap_or_else(|| "ar".to_string());
    let lib = out_dir.join("libtolvane_cxx.a");
    let _ = fs::remove_file(&lib);
    let mut c = Command::new(&ar);
    c.arg("crs").arg(&lib);
    for u in units {
        if let State::Passed = u.state {
            c.arg(&u.object);
        }
    }
    let out = match c.stdin(Stdio::null()).output() {
        Ok(o) => o,
        Err(e) => {
            return Err(format!(
                "cannot run `{}` to archive the C++ objects ({}): install binutils or set AR",
                ar, e
            ))
        }
    };
    if !out.status.success() {
        return Err(format!(
            "`{} crs` failed: {}",
            ar,
            trim(&String::from_utf8_lossy(&out.stderr))
        ));
    }
    Ok(())
}

// rustc carries its own C++ runtime inside LLVM; a proc macro that binds to a shared one can
// hang or crash the compiler. So the runtime is linked statically, under names of our own so
// that the C++ compiler's library directory need not be on the search path. Adds the libraries
// to link, in order, to `out`.
fn link_cxx_runtime(cxx: &Compiler, out_dir: &Path, out: &mut String) -> Result<(), String> {
    let mut libcxx = false;
    for f in &cxx.flags {
        libcxx |= f == "-stdlib=libc++";
    }
    for f in &cxx.words[1..] {
        libcxx |= f == "-stdlib=libc++";
    }
    let names: &[&str] = if libcxx { &["libc++.a", "libc++abi.a"] } else { &["libstdc++.a"] };
    for i in 0..names.len() {
        let mut c = cxx.command();
        c.args(&cxx.flags).arg(format!("-print-file-name={}", names[i]));
        let answer = match c.stdin(Stdio::null()).output() {
            Ok(o) => o,
            Err(_) => return Err(cxx.missing()),
        };
        let path = PathBuf::from(trim(&String::from_utf8_lossy(&answer.stdout)));
        if !path.is_absolute() || !path.exists() {
            return Err(format!(
                "tolvane links the C++ runtime statically and `{}` has no {}: install the \
                 static C++ library (apt-get install libstdc++-12-dev, or libc++-dev and \
                 libc++abi-dev with -stdlib=libc++), or set CXX",
                cxx.shown, names[i]
            ));
        }
        let lib = format!("tolvane_cxxrt{}", i);
        let link = file(out_dir, &format!("lib{}", lib), ".a");
        let _ = fs::remove_file(&link);
        link_or_copy(&path, &link)?;
        push_line(out, "rustc-link-lib=static", &lib);
    }
    Ok(())
}

fn link_or_copy(from: &Path, to: &Path) -> Result<(), String> {
    #[cfg(unix)]
    {
        if std::os::unix::fs::symlink(from, to).is_ok() {
            return Ok(());
        }
    }
    match fs::copy(from, to) {
        Ok(_) => Ok(()),
        Err(e) => Err(format!("cannot copy {} to {}: {}", from.display(), to.display(), e)),
    }
}
