// Compiles the C++ core into a static archive that the proc-macro library links, together with
// a static copy of the C++ runtime, and records which compiler builds the package.
//
// Kept to what rustc 1.56 offers: no scoped threads, no let-else, no newer link modifiers.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output, Stdio};
use std::sync::{Arc, Mutex};
use std::thread;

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
    let root = PathBuf::from(var("CARGO_MANIFEST_DIR").ok_or("CARGO_MANIFEST_DIR is not set")?);
    let out_dir = PathBuf::from(var("OUT_DIR").ok_or("OUT_DIR is not set")?);
    let host = var("HOST").or_else(|| var("TARGET")).unwrap_or_default();

    let sources = read_sources(&root)?;
    watch(&root, &sources, &host);

    let rustc = rustc_version()?;
    write_version_include(&out_dir, &rustc)?;
    println!("cargo:rustc-env=TOLVANE_RUSTC_VERSION={}", one_line(&rustc.text));

    let cxx = Compiler::find(&host);
    let objects = compile_all(&cxx, &root, &out_dir, &sources, &rustc)?;
    archive(&host, &out_dir, &objects)?;
    let runtime = link_cxx_runtime(&cxx, &out_dir)?;
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=tolvane_cxx");
    // Older rustc (1.63 among them) exports every symbol of a proc-macro library, the C++
    // runtime's included; keep the symbols of static archives out of the dynamic table so that
    // nothing can bind our references to rustc's own copy of the runtime, or the reverse.
    let os = var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if !matches!(os.as_str(), "macos" | "ios" | "windows") {
        println!("cargo:rustc-link-arg=-Wl,--exclude-libs,ALL");
    }
    for lib in runtime {
        println!("cargo:rustc-link-lib=static={}", lib);
    }
    Ok(())
}

fn var(name: &str) -> Option<String> {
    env::var(name).ok().filter(|v| !v.is_empty())
}

// The first of `names` that is set, as cargo's C/C++ conventions look them up.
fn first_var(names: &[String]) -> Option<String> {
    names.iter().filter_map(|n| var(n)).next()
}

// CXX_<triple>, CXX_<triple with underscores>, HOST_CXX, CXX (and likewise for other tools).
fn tool_vars(tool: &str, host: &str) -> Vec<String> {
    vec![
        format!("{}_{}", tool, host),
        format!("{}_{}", tool, host.replace('-', "_")),
        format!("HOST_{}", tool),
        tool.to_string(),
    ]
}

fn one_line(text: &str) -> String {
    text.lines().next().unwrap_or("").to_string()
}

// The core's translation units: sources.txt, one path per line, `#` comments.
fn read_sources(root: &Path) -> Result<Vec<PathBuf>, String> {
    let list = root.join("sources.txt");
    let text = fs::read_to_string(&list)
        .map_err(|e| format!("cannot read {}: {}", list.display(), e))?;
    let sources: Vec<PathBuf> = text
        .lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(|l| root.join(l))
        .collect();
    if sources.is_empty() {
        return Err(format!("{} lists no sources", list.display()));
    }
    Ok(sources)
}

fn watch(root: &Path, sources: &[PathBuf], host: &str) {
    println!("cargo:rerun-if-changed={}", root.join("sources.txt").display());
    for s in sources {
        println!("cargo:rerun-if-changed={}", s.display());
    }
    for dir in &["host", "src"] {
        if let Ok(entries) = fs::read_dir(root.join(dir)) {
            for e in entries.flatten() {
                let p = e.path();
                if p.extension().map_or(false, |x| x == "h") {
                    println!("cargo:rerun-if-changed={}", p.display());
                }
            }
        }
    }
    let mut vars = vec!["RUSTC".to_string(), "RUSTC_WRAPPER".to_string()];
    for tool in &["CXX", "CXXFLAGS", "AR"] {
        vars.extend(tool_vars(tool, host));
    }
    for v in vars {
        println!("cargo:rerun-if-env-changed={}", v);
    }
}

// What `rustc --version` printed, and how it was asked.
struct Rustc {
    text: String,
    command: Vec<OsString>,
    nightly_date: String,
}

fn rustc_version() -> Result<Rustc, String> {
    let rustc = env::var_os("RUSTC").filter(|r| !r.is_empty()).unwrap_or_else(|| "rustc".into());
    let mut base = vec![rustc.clone()];
    // clippy-driver answers for itself unless asked to act as rustc.
    if Path::new(&rustc).file_stem().map_or(false, |s| s == "clippy-driver") {
        base.push("--rustc".into());
    }
    let mut command = None;
    if let Some(wrapper) = env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        let mut wrapped = vec![wrapper];
        wrapped.extend(base.iter().cloned());
        if let Some(text) = ask(&wrapped, "--version").filter(|t| t.starts_with("rustc ")) {
            command = Some((wrapped, text));
        }
    }
    let (command, text) = match command {
        Some(found) => found,
        None => {
            let text = ask(&base, "--version").ok_or_else(|| {
                format!(
                    "cannot run `{} --version`; set RUSTC to the compiler that builds the package",
                    show(&base)
                )
            })?;
            (base, text)
        }
    };
    let nightly_date = if text.contains("-nightly") { nightly_date(&command) } else { String::new() };
    Ok(Rustc { text, command, nightly_date })
}

// The trimmed standard output of `command arg`, if it ran at all.
fn ask(command: &[OsString], arg: &str) -> Option<String> {
    let out = Command::new(&command[0])
        .args(&command[1..])
        .arg(arg)
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output()
        .ok()?;
    if !out.status.success() {
        return None;
    }
    Some(String::from_utf8_lossy(&out.stdout).trim().to_string())
}

// rustup writes the nightly's own date into its channel manifest; other installs have none and
// the core falls back to the commit date.
fn nightly_date(command: &[OsString]) -> String {
    let sysroot = match ask(command, "--print=sysroot") {
        Some(s) => PathBuf::from(s),
        None => return String::new(),
    };
    let manifest = sysroot.join("lib/rustlib/multirust-channel-manifest.toml");
    let text = match fs::read_to_string(manifest) {
        Ok(t) => t,
        Err(_) => return String::new(),
    };
    for line in text.lines() {
        let rest = match line.trim().strip_prefix("date") {
            Some(r) => r.trim_start(),
            None => continue,
        };
        if let Some(value) = rest.strip_prefix('=') {
            let value = value.trim().trim_matches('"');
            let b = value.as_bytes();
            let shape = b.len() == 10
                && b.iter().enumerate().all(|(i, c)| if i == 4 || i == 7 { *c == b'-' } else { c.is_ascii_digit() });
            return if shape { value.to_string() } else { String::new() };
        }
    }
    String::new()
}

fn show(command: &[OsString]) -> String {
    command.iter().map(|c| c.to_string_lossy()).collect::<Vec<_>>().join(" ")
}

fn write_version_include(out_dir: &Path, rustc: &Rustc) -> Result<(), String> {
    // Control characters would not survive as source text; the parser reads only printable ones.
    let text: String =
        rustc.text.chars().map(|c| if c.is_control() && c != '\n' { ' ' } else { c }).collect();
    // A raw string ends at `)delimiter"`; pick a delimiter the text cannot end early.
    let mut delimiter = "tolvane".to_string();
    let mut n = 0;
    while text.contains(&format!("){}\"", delimiter)) {
        n += 1;
        delimiter = format!("tolvane{}", n);
    }
    let contents = format!(
        "#define TOLVANE_RUSTC_VERSION_TEXT R\"{d}({t}){d}\"\n#define TOLVANE_NIGHTLY_DATE \"{date}\"\n",
        d = delimiter,
        t = text,
        date = rustc.nightly_date
    );
    let path = out_dir.join(VERSION_INCLUDE);
    if fs::read_to_string(&path).ok().as_deref() == Some(contents.as_str()) {
        return Ok(());
    }
    fs::write(&path, contents).map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

struct Compiler {
    program: OsString,
    args: Vec<String>,
    flags: Vec<String>,
    shown: String,
}

impl Compiler {
    fn find(host: &str) -> Compiler {
        let command = first_var(&tool_vars("CXX", host)).unwrap_or_else(|| "c++".to_string());
        let mut words = command.split_whitespace().map(str::to_string);
        let program = words.next().unwrap_or_else(|| "c++".to_string());
        let args: Vec<String> = words.collect();
        let flags = first_var(&tool_vars("CXXFLAGS", host))
            .map(|f| f.split_whitespace().map(str::to_string).collect())
            .unwrap_or_default();
        Compiler { program: program.clone().into(), args, flags, shown: command }
    }

    fn command(&self) -> Command {
        let mut c = Command::new(&self.program);
        c.args(&self.args);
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
        self.command()
            .args(["-std=c++17", "-fsyntax-only"])
            .arg(&probe)
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .status()
            .map_or(false, |s| s.success())
    }
}

// One compile job: a translation unit and the object it becomes.
type Unit = (PathBuf, PathBuf);

// Compiles the core. Parsing the standard headers dominates the time of every translation unit,
// so the sources are compiled as generated unity files that include them, two side by side:
// measured on g++ 12 at -O2, the sources took 8.3 s one by one with 2 jobs (2.8 s with 15), one
// unity file 4.0 s, two unity files 3.3 s. Not more than two, even with a larger NUM_JOBS,
// because cargo is usually compiling other crates meanwhile. If a unity file fails, its sources
// are compiled one by one, so that errors name the right file and two sources whose file-local
// names clash cannot break the build.
//
// The level is -O1 (cargo builds proc macros at opt-level 0, which would leave the core
// unoptimised; CXXFLAGS, passed last, can override it): the two unity files compile in 2.5 s
// instead of 3.3 s at -O2, for about 0.4 us more per macro call (2.5 us for a selector
// attribute), far below what rustc itself spends on a call.
fn compile_all(
    cxx: &Compiler,
    root: &Path,
    out_dir: &Path,
    sources: &[PathBuf],
    rustc: &Rustc,
) -> Result<Vec<PathBuf>, String> {
    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir).map_err(|e| format!("cannot create {}: {}", obj_dir.display(), e))?;
    let jobs = var("NUM_JOBS").and_then(|n| n.parse::<usize>().ok()).unwrap_or(1).max(1);
    let chunks = unity_chunks(sources, jobs.min(2));
    let mut units = Vec::new();
    for (i, chunk) in chunks.iter().enumerate() {
        let file = out_dir.join(format!("tolvane_unity{}.cpp", i));
        let text: String = chunk.iter().map(|s| format!("#include \"{}\"\n", s.display())).collect();
        if fs::read_to_string(&file).ok().as_deref() != Some(text.as_str()) {
            fs::write(&file, text).map_err(|e| format!("cannot write {}: {}", file.display(), e))?;
        }
        units.push((file, obj_dir.join(format!("tolvane_unity{}.o", i))));
    }
    let mut failures = Vec::new();
    let mut objects = Vec::new();
    for (unit, result) in compile(cxx, root, out_dir, units.clone(), jobs)? {
        if result.status.success() {
            objects.push(unit.1);
        } else {
            let i = units.iter().position(|u| u.0 == unit.0).unwrap_or(0);
            failures.extend(chunks[i].iter().cloned());
        }
    }
    if failures.is_empty() {
        return Ok(objects);
    }
    let singles: Vec<Unit> = failures
        .iter()
        .map(|src| {
            let rel = src.strip_prefix(root).unwrap_or(src);
            let name = rel.to_string_lossy().replace(|c: char| c == '/' || c == '\\', "_");
            (src.clone(), obj_dir.join(format!("{}.o", name)))
        })
        .collect();
    let mut failures = Vec::new();
    for (unit, result) in compile(cxx, root, out_dir, singles, jobs)? {
        if result.status.success() {
            objects.push(unit.1);
        } else {
            failures.push((unit.0, result));
        }
    }
    if failures.is_empty() {
        objects.sort();
        return Ok(objects);
    }
    for (_, out) in &failures {
        let stderr = String::from_utf8_lossy(&out.stderr);
        if stderr.contains(VERSION_ASSERT) {
            return Err(format!(
                "tolvane cannot read what `{} --version` printed: \"{}\" (expected the form \
                 `rustc 1.85.0 (4d91de4e4 2025-02-17)`; set RUSTC to such a compiler)",
                show(&rustc.command),
                rustc.text
            ));
        }
        if stderr.contains(DATE_ASSERT) {
            return Err(format!(
                "tolvane cannot read the nightly date \"{}\" of `{}` (from its \
                 lib/rustlib/multirust-channel-manifest.toml)",
                rustc.nightly_date,
                show(&rustc.command)
            ));
        }
    }
    if !cxx.speaks_cxx17(out_dir) {
        return Err(cxx.missing());
    }
    let (src, out) = &failures[0];
    let _ = std::io::stderr().write_all(&out.stderr);
    Err(format!("`{}` failed to compile {}", cxx.shown, src.display()))
}

// Splits the sources into at most `n` lists of about equal size in bytes, each in list order.
fn unity_chunks(sources: &[PathBuf], n: usize) -> Vec<Vec<PathBuf>> {
    let mut sized: Vec<(u64, usize)> = sources
        .iter()
        .enumerate()
        .map(|(i, s)| (fs::metadata(s).map(|m| m.len()).unwrap_or(0), i))
        .collect();
    sized.sort_by(|a, b| b.0.cmp(&a.0).then(a.1.cmp(&b.1)));
    let n = n.max(1).min(sources.len());
    let mut loads = vec![(0u64, Vec::new()); n];
    for (size, i) in sized {
        let lightest = loads.iter_mut().min_by_key(|l| l.0).unwrap();
        lightest.0 += size;
        lightest.1.push(i);
    }
    loads
        .into_iter()
        .map(|(_, mut idx)| {
            idx.sort_unstable();
            idx.into_iter().map(|i| sources[i].clone()).collect()
        })
        .collect()
}

// Compiles every unit, up to `jobs` at a time; gives each unit with the compiler's output, or
// the one-sentence failure when the compiler cannot be run at all.
fn compile(
    cxx: &Compiler,
    root: &Path,
    out_dir: &Path,
    units: Vec<Unit>,
    jobs: usize,
) -> Result<Vec<(Unit, Output)>, String> {
    let mut args: Vec<OsString> = cxx.args.iter().map(OsString::from).collect();
    for flag in &["-std=c++17", "-O1", "-g0", "-fPIC", "-fvisibility=hidden"] {
        args.push(flag.into());
    }
    args.extend(vec!["-I".into(), root.as_os_str().to_owned()]);
    args.extend(vec!["-I".into(), out_dir.as_os_str().to_owned()]);
    args.extend(cxx.flags.iter().map(OsString::from));
    let args = Arc::new(args);
    let workers = jobs.min(units.len());
    let queue = Arc::new(Mutex::new(units));
    let results = Arc::new(Mutex::new(Vec::new()));
    let mut threads = Vec::new();
    for _ in 0..workers {
        let queue = Arc::clone(&queue);
        let results = Arc::clone(&results);
        let args = Arc::clone(&args);
        let program = cxx.program.clone();
        threads.push(thread::spawn(move || loop {
            let unit = match queue.lock().unwrap().pop() {
                Some(u) => u,
                None => break,
            };
            let result = Command::new(&program)
                .args(args.iter())
                .arg("-c")
                .arg(&unit.0)
                .arg("-o")
                .arg(&unit.1)
                .stdin(Stdio::null())
                .output();
            results.lock().unwrap().push((unit, result));
        }));
    }
    for t in threads {
        t.join().map_err(|_| "a compile worker panicked".to_string())?;
    }
    let results = std::mem::take(&mut *results.lock().unwrap());
    let mut done = Vec::new();
    for (unit, result) in results {
        match result {
            Ok(out) => done.push((unit, out)),
            Err(_) => return Err(cxx.missing()),
        }
    }
    Ok(done)
}

fn archive(host: &str, out_dir: &Path, objects: &[PathBuf]) -> Result<(), String> {
    let ar = first_var(&tool_vars("AR", host)).unwrap_or_else(|| "ar".to_string());
    let lib = out_dir.join("libtolvane_cxx.a");
    let _ = fs::remove_file(&lib);
    let out: Output = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(objects)
        .stdin(Stdio::null())
        .output()
        .map_err(|e| format!("cannot run `{}` to archive the C++ objects ({}): install binutils or set AR", ar, e))?;
    if !out.status.success() {
        return Err(format!("`{} crs` failed: {}", ar, String::from_utf8_lossy(&out.stderr).trim()));
    }
    Ok(())
}

// rustc carries its own C++ runtime inside LLVM; a proc macro that binds to a shared one can
// hang or crash the compiler. So the runtime is linked statically, under names of our own so
// that the C++ compiler's library directory need not be on the search path. Gives the names
// to link, in order.
fn link_cxx_runtime(cxx: &Compiler, out_dir: &Path) -> Result<Vec<String>, String> {
    let libcxx = cxx.flags.iter().chain(&cxx.args).any(|f| f == "-stdlib=libc++");
    let names: &[&str] = if libcxx { &["libc++.a", "libc++abi.a"] } else { &["libstdc++.a"] };
    let mut libs = Vec::new();
    for (i, name) in names.iter().enumerate() {
        let out = cxx
            .command()
            .args(&cxx.flags)
            .arg(format!("-print-file-name={}", name))
            .stdin(Stdio::null())
            .output()
            .map_err(|_| cxx.missing())?;
        let path = PathBuf::from(String::from_utf8_lossy(&out.stdout).trim());
        if !path.is_absolute() || !path.exists() {
            return Err(format!(
                "tolvane links the C++ runtime statically and `{}` has no {}: install the \
                 static C++ library (apt-get install libstdc++-12-dev, or libc++-dev and \
                 libc++abi-dev with -stdlib=libc++), or set CXX",
                cxx.shown, name
            ));
        }
        let lib = format!("tolvane_cxxrt{}", i);
        let link = out_dir.join(format!("lib{}.a", lib));
        let _ = fs::remove_file(&link);
        link_or_copy(&path, &link)?;
        libs.push(lib);
    }
    Ok(libs)
}

fn link_or_copy(from: &Path, to: &Path) -> Result<(), String> {
    #[cfg(unix)]
    {
        if std::os::unix::fs::symlink(from, to).is_ok() {
            return Ok(());
        }
    }
    fs::copy(from, to)
        .map(|_| ())
        .map_err(|e| format!("cannot copy {} to {}: {}", from.display(), to.display(), e))
}
