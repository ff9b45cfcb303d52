// Every decision of the build script, as pure functions of the texts it reads (the host triple,
// the environment, sources.txt, rustc's answers, the channel manifest, the archive, the
// compiler's messages): above all the command lines that build the C++ core for a host platform
// and a C++ compiler, so that every platform's choice can be tested on any machine. The build
// script runs what they say.
//
// Written for compile time like the build script itself: plain loops, no closures, no generics
// but `keep`, and texts that are never dropped (see `keep`).

// A text, or a list of words, that lives until the script exits.
pub type Text = &'static str;
pub type Words = &'static [&'static str];

// Which compiler it is, as far as its options go: GCC itself (which takes options of its own that
// clang rejects), another that takes GCC's options and is not known to be clang (`c++` that
// resolves to no compiler's name, a vendor's own), clang, cl.exe, and clang-cl (cl.exe's options,
// LLVM's tools). Told apart by `matches!`: a derived trait is an impl the compiler checks against
// every other impl of that trait.
#[cfg_attr(test, derive(PartialEq))]
pub enum Family {
    Gcc,
    Gnu,
    Clang,
    Msvc,
    ClangCl,
}

// A target triple's fields: `arch-vendor-os-env`, `arch-vendor-os` (`aarch64-apple-darwin`),
// `arch-linux-env` without a vendor (`x86_64-linux-android`) or `arch-os`; a missing field is
// empty.
pub struct Triple {
    pub arch: Text,
    pub vendor: Text,
    pub os: Text,
    pub env: Text,
}

pub fn triple(host: Text) -> Triple {
    let p = split(host, b'-');
    let mut t = Triple { arch: host, vendor: "", os: "", env: "" };
    if p.len() < 2 {
        return t;
    }
    t.arch = p[0];
    if p.len() == 2 {
        t.os = p[1];
    } else if p.len() == 3 && same(p[1], "linux") {
        t.os = p[1];
        t.env = p[2];
    } else {
        t.vendor = p[1];
        t.os = p[2];
        if p.len() > 3 {
            // The environment is the rest, dashes and all.
            let start = p[0].len() + p[1].len() + p[2].len() + 3;
            t.env = sub(host, start, host.len());
        }
    }
    t
}

pub struct Input {
    pub host: Text,
    // The CXX, CXXFLAGS, CXXSTDLIB and AR texts from the environment, as set (CXXSTDLIB may be
    // set and empty: no runtime is linked then).
    pub cxx: Option<Text>,
    // The compiler's program as found on PATH, its links followed; "" when not found.
    pub resolved: Text,
    pub cxxflags: Option<Text>,
    pub cxxstdlib: Option<Text>,
    pub ar: Option<Text>,
    // Whether the Rust side links the C runtime statically (`crt-static`), for MSVC's CRT.
    pub crt_static: bool,
    // TOLVANE_NO_MSRV_ALLOW is 1 (see `no_msrv_allow`).
    pub no_msrv_allow: bool,
    pub root: Text,
    pub out_dir: Text,
}

pub struct Plan {
    // The compiler: its program, then its own words from CXX (a launcher like ccache first).
    pub cxx: Words,
    // Every option of a compile, before `-c <source>` and the object.
    pub flags: Words,
    // Each source becomes `<obj>` with this extension; `-o <obj>`, or MSVC's `/Fo<obj>`.
    pub object_ext: Text,
    pub msvc_output: bool,
    // Checks that the compiler speaks C++17 with these flags, without writing anything.
    pub syntax_only: Text,
    // The archiver and its arguments; the objects follow.
    pub ar: Words,
    pub archive: Text,
    // Static C++ runtime archives the compiler is asked for (`-print-file-name`), in link
    // order: those the build needs, then those linked only where the compiler has them.
    pub runtime: Words,
    pub runtime_if_there: Words,
    // Lines for cargo after the archive's, without the `cargo:` prefix.
    pub link: Words,
    // What to install when the compiler is not found.
    pub install: Text,
    // CXXSTDLIB or the flags chose libc++: what to install when its headers are missing.
    pub libcxx: bool,
}

// The build script runs once and exits, so what it builds is leaked rather than owned: a
// function whose locals need no dropping has no cleanup code at each call that can unwind, which
// is much of what an unoptimised compile of owned strings and vectors costs.
pub fn keep<T>(value: T) -> &'static mut T {
    // Wrapped first, so that not even the allocation's unwinding path has a value to drop.
    let kept = Box::leak(Box::new(std::mem::ManuallyDrop::new(value)));
    kept
}

// Bytes `start..end` of a text, and of bytes: every slice is taken by these two, so that the
// compiler resolves and builds one range indexing of each instead of one at every slice.
pub fn sub(text: &str, start: usize, end: usize) -> &str {
    &text[start..end]
}

pub fn piece(bytes: &[u8], start: usize, end: usize) -> &[u8] {
    &bytes[start..end]
}

// Whether two texts are the same, or begin or end alike: every comparison goes through `equal`,
// for the same reason.
pub fn equal(a: &[u8], b: &[u8]) -> bool {
    a == b
}

pub fn same(a: &str, b: &str) -> bool {
    equal(a.as_bytes(), b.as_bytes())
}

// Whether `bytes` begin with `part`.
fn begins(bytes: &[u8], part: &str) -> bool {
    let p = part.as_bytes();
    p.len() <= bytes.len() && equal(piece(bytes, 0, p.len()), p)
}

pub fn starts(text: &str, prefix: &str) -> bool {
    begins(text.as_bytes(), prefix)
}

pub fn ends(text: &str, suffix: &str) -> bool {
    let (b, s) = (text.as_bytes(), suffix.as_bytes());
    s.len() <= b.len() && equal(piece(b, b.len() - s.len(), b.len()), s)
}

// A list to push words onto.
pub fn new_list() -> &'static mut Vec<Text> {
    keep(Vec::new())
}

// The concatenation of `parts`.
pub fn cat(parts: &[&str]) -> Text {
    let s = keep(String::new());
    let mut i = 0;
    while i < parts.len() {
        s.push_str(parts[i]);
        i += 1;
    }
    s
}

// Pushes the parts of `text` between bytes `sep` onto `words`, empty ones left out; `b' '`
// splits at any ASCII whitespace.
pub fn split_into(words: &mut Vec<Text>, text: Text, sep: u8) {
    let b = text.as_bytes();
    let mut start = 0;
    let mut i = 0;
    while i < b.len() + 1 {
        if i == b.len() || b[i] == sep || sep == b' ' && b[i].is_ascii_whitespace() {
            if i > start {
                words.push(sub(text, start, i));
            }
            start = i + 1;
        }
        i += 1;
    }
}

pub fn split(text: Text, sep: u8) -> Words {
    let words = new_list();
    split_into(words, text, sep);
    words
}

// Whether `part` occurs in `text`.
pub fn has(text: &[u8], part: &str) -> bool {
    let p = part.as_bytes();
    let mut i = 0;
    while i + p.len() <= text.len() {
        if equal(piece(text, i, i + p.len()), p) {
            return true;
        }
        i += 1;
    }
    false
}

// Where the file name starts in a path.
fn name_at(path: &str) -> usize {
    let b = path.as_bytes();
    let mut start = 0;
    let mut i = 0;
    while i < b.len() {
        if b[i] == b'/' || b[i] == b'\\' {
            start = i + 1;
        }
        i += 1;
    }
    start
}

// The folder of a path ("" for a bare name).
pub fn parent(path: Text) -> Text {
    let at = name_at(path);
    sub(path, 0, if at > 0 { at - 1 } else { 0 })
}

// The file name of a path without `.exe`, in lower case.
pub fn stem(path: &str) -> Text {
    // Not `to_ascii_lowercase`: a copy to lower in place needs nothing of `ToOwned`.
    let copy = keep(String::new());
    copy.push_str(sub(path, name_at(path), path.len()));
    copy.make_ascii_lowercase();
    let name = copy.as_str();
    if ends(name, ".exe") {
        sub(name, 0, name.len() - 4)
    } else {
        name
    }
}

// The index of the compiler among the words of CXX, after launchers such as ccache.
pub fn compiler_word(cxx: &[&str]) -> usize {
    let mut i = 0;
    while i + 1 < cxx.len() {
        let s = stem(cxx[i]);
        if !same(s, "ccache") && !same(s, "sccache") && !same(s, "distcc") && !same(s, "icecc") {
            break;
        }
        i += 1;
    }
    i
}

// The family by the compiler's name, or, where that name is no compiler's own (the platform's
// `c++`), by the name of the file it resolves to (`resolved`, the program found on PATH with its
// links followed, "" when not found): Debian's `c++` is `x86_64-linux-gnu-g++-12` there, or
// `clang++-14` where its alternative says so.
pub fn family(compiler: &str, resolved: &str) -> Family {
    let kind = family_of_name(compiler);
    if matches!(kind, Family::Gnu) && !resolved.is_empty() {
        return family_of_name(resolved);
    }
    kind
}

fn family_of_name(compiler: &str) -> Family {
    let s = stem(compiler).as_bytes();
    if equal(s, b"cl") {
        Family::Msvc
    } else if has(s, "clang-cl") {
        Family::ClangCl
    } else if has(s, "clang") {
        Family::Clang
    } else if has(s, "g++") || has(s, "gcc") {
        Family::Gcc
    } else {
        Family::Gnu
    }
}

// The words of a text from the environment.
fn words(text: Option<Text>) -> Words {
    match text {
        Some(t) => split(t, b' '),
        None => &[],
    }
}

// The words of CXX, or the platform's default compiler.
fn cxx_words(cxx: Option<Text>, msvc_host: bool) -> Words {
    let w = words(cxx);
    if !w.is_empty() {
        w
    } else if msvc_host {
        &["cl"]
    } else {
        &["c++"]
    }
}

// The compiler's program for `host` (the word of CXX after its launchers), which the build
// script looks up on PATH for `Input::resolved`.
pub fn compiler_program(cxx: Option<Text>, host: Text) -> Text {
    let t = triple(host);
    let words = cxx_words(cxx, same(t.os, "windows") && same(t.env, "msvc"));
    words[compiler_word(words)]
}

pub fn plan(input: &Input) -> Plan {
    let host = triple(input.host);
    let windows = same(host.os, "windows");
    let msvc_host = windows && same(host.env, "msvc");
    let apple = same(host.vendor, "apple");
    let freebsd = same(host.os, "freebsd");
    let openbsd = same(host.os, "openbsd");
    let out = input.out_dir;

    let cxx = cxx_words(input.cxx, msvc_host);
    let user = words(input.cxxflags);
    let at = compiler_word(cxx);
    let kind = family(cxx[at], input.resolved);
    let msvc = matches!(kind, Family::Msvc | Family::ClangCl);

    // The runtime: CXXSTDLIB, else `-stdlib=` among the compiler's words or flags, else the
    // platform's own.
    let mut stdlib_flag = "";
    let mut i = 0;
    while i < cxx.len() + user.len() {
        let w = if i < cxx.len() { cxx[i] } else { user[i - cxx.len()] };
        if starts(w, "-stdlib=") {
            stdlib_flag = sub(w, 8, w.len());
        }
        i += 1;
    }
    let stdlib = match input.cxxstdlib {
        Some(s) => s,
        None if same(stdlib_flag, "libc++") => "c++",
        None if same(stdlib_flag, "libstdc++") => "stdc++",
        None if msvc => "",
        None if apple || freebsd || openbsd => "c++",
        None => "stdc++",
    };
    let libcxx = same(stdlib, "c++");

    let flags = new_list();
    if msvc {
        // /utf-8: the sources and their string literals are UTF-8, whatever the code page.
        // The CRT is the one Rust links: the release DLL unless crt-static.
        split_into(flags, "/nologo /std:c++17 /permissive- /utf-8 /EHsc /O1", b' ');
        flags.push(if input.crt_static { "/MT" } else { "/MD" });
        flags.push(cat(&["/I", input.root]));
        flags.push(cat(&["/I", out]));
    } else {
        // Nothing in the core throws or asks for a type at run time: without exceptions the
        // compiler leaves out every landing pad (about a tenth of the compile), and an allocation
        // that fails ends the process, as it does in Rust. -pipe: the assembler reads the
        // compiler's output as it comes, instead of from a temporary file once it is done.
        split_into(
            flags,
            "-std=c++17 -Og -g0 -fvisibility=hidden -fno-exceptions -fno-rtti -pipe",
            b' ',
        );
        if matches!(kind, Family::Gcc) {
            // Two of -Og's passes that cost GCC more time than their code saves the calls
            // (BENCHMARKS.md); clang has neither option and rejects them.
            split_into(flags, "-fno-forward-propagate -fno-tree-ccp", b' ');
        }
        if !windows {
            flags.push("-fPIC");
        }
        if libcxx && stdlib_flag.is_empty() && (matches!(kind, Family::Clang) || apple) {
            flags.push("-stdlib=libc++");
        }
        flags.push("-I");
        flags.push(input.root);
        flags.push("-I");
        flags.push(out);
    }
    if input.no_msrv_allow {
        flags.push(if msvc { "/DTOLVANE_NO_MSRV_ALLOW" } else { "-DTOLVANE_NO_MSRV_ALLOW" });
    }
    let mut i = 0;
    while i < user.len() {
        flags.push(user[i]);
        i += 1;
    }
    // The proc macro is linked by rustc, without LTO and without a sanitizer runtime: LTO
    // objects or sanitizer calls would leave the entry points undefined there.
    split_into(flags, if msvc { "/GL-" } else { "-fno-lto -fno-sanitize=all" }, b' ');

    let ar = new_list();
    split_into(
        ar,
        match input.ar {
            Some(a) => a,
            None => "",
        },
        b' ',
    );
    if ar.is_empty() {
        ar.push(match kind {
            Family::ClangCl => "llvm-lib",
            Family::Msvc => "lib",
            _ => prefixed_ar(cxx[at]),
        });
        // GNU ar loads every linker plug-in it finds (LLVM's among them, most of its time) to
        // index LTO objects, and these never are (-fno-lto): told to load none, it writes the
        // same archive. llvm-ar takes the option too; other systems' archivers may not.
        if same(host.os, "linux") && !msvc {
            ar.push("--plugin=/dev/null");
        }
    }
    let words: &[Text] = ar;
    let lib = ends(stem(words[words.len() - 1]), "lib");
    let archive = cat(&[out, if lib { "/tolvane_cxx.lib" } else { "/libtolvane_cxx.a" }]);
    if lib {
        ar.push("/NOLOGO");
        ar.push(cat(&["/OUT:", archive]));
    } else {
        ar.push("crs");
        ar.push(archive);
    }

    let runtime = new_list();
    let runtime_if_there = new_list();
    let link = new_list();
    link.push(cat(&["rustc-link-search=native=", out]));
    link.push("rustc-link-lib=static=tolvane_cxx");
    if msvc {
        // The objects name their C++ runtime for the linker themselves.
    } else if apple {
        // Apple ships the C++ runtime only as a shared library, the one rustc itself uses.
        if !stdlib.is_empty() {
            link.push(cat(&["rustc-link-lib=dylib=", stdlib]));
        }
    } else {
        if libcxx {
            runtime.push("libc++.a");
            runtime.push(if freebsd { "libcxxrt.a" } else { "libc++abi.a" });
        } else if !stdlib.is_empty() {
            runtime.push(cat(&["lib", stdlib, ".a"]));
        }
        if windows && same(stdlib, "stdc++") {
            // MinGW builds whose threads are POSIX threads need them for the runtime's guards.
            runtime_if_there.push("libwinpthread.a");
        }
        if !windows {
            // Older rustc exports every symbol of a proc-macro library; keep the archives'
            // symbols, the runtime's above all, out of its dynamic table. And leave nothing
            // undefined: an unresolved reference fails this build, not every crate that uses it.
            link.push("rustc-link-arg=-Wl,--exclude-libs,ALL");
            link.push("rustc-link-arg=-Wl,--no-undefined");
        }
    }

    Plan {
        cxx,
        flags,
        object_ext: if msvc { ".obj" } else { ".o" },
        msvc_output: msvc,
        syntax_only: if msvc { "/Zs" } else { "-fsyntax-only" },
        ar,
        archive,
        runtime,
        runtime_if_there,
        link,
        install: if msvc_host {
            "install Visual Studio's C++ build tools (the \"Desktop development with C++\" \
             workload) and run cargo from a Developer Command Prompt, or set CXX to clang-cl"
        } else if windows {
            "install MinGW-w64's g++ (MSYS2: pacman -S mingw-w64-x86_64-gcc), or set CXX"
        } else if apple {
            "install the Xcode command line tools (xcode-select --install), or set CXX"
        } else {
            "install g++ (apt-get install g++, dnf install gcc-c++) or clang++, or set CXX"
        },
        libcxx,
    }
}

// A cross compiler's own archiver (`x86_64-w64-mingw32-ar` beside `x86_64-w64-mingw32-g++`),
// else `ar`.
fn prefixed_ar(compiler: Text) -> Text {
    let name = name_at(compiler);
    let mut end = compiler.len();
    if ends(compiler, ".exe") {
        end -= 4;
    }
    let tool = sub(compiler, 0, end);
    if end > name + 4 && (ends(tool, "-g++") || ends(tool, "-c++")) {
        return cat(&[sub(tool, 0, end - 3), "ar"]);
    }
    "ar"
}

// Where to take and return jobserver tokens, from CARGO_MAKEFLAGS: a named pipe
// (`--jobserver-auth=fifo:PATH`) or, where `/proc/self/fd` can reopen them, an inherited pair
// of descriptors (`--jobserver-auth=R,W`, or the older `--jobserver-fds=R,W`).
#[cfg_attr(not(unix), allow(dead_code))]
pub fn jobserver(makeflags: Text, proc_fd: bool) -> Option<(Text, Text)> {
    let w = split(makeflags, b' ');
    let mut auth = "";
    let mut i = 0;
    while i < w.len() {
        if starts(w[i], "--jobserver-auth=") {
            auth = sub(w[i], 17, w[i].len());
        } else if starts(w[i], "--jobserver-fds=") && auth.is_empty() {
            auth = sub(w[i], 16, w[i].len());
        }
        i += 1;
    }
    if starts(auth, "fifo:") {
        let path = sub(auth, 5, auth.len());
        return if path.is_empty() { None } else { Some((path, path)) };
    }
    let b = auth.as_bytes();
    let mut comma = b.len();
    let mut i = 0;
    while i < b.len() {
        if b[i] == b',' {
            comma = i;
        } else if !b[i].is_ascii_digit() {
            return None;
        }
        i += 1;
    }
    if !proc_fd || comma == 0 || comma + 1 >= b.len() {
        return None;
    }
    Some((
        cat(&["/proc/self/fd/", sub(auth, 0, comma)]),
        cat(&["/proc/self/fd/", sub(auth, comma + 1, b.len())]),
    ))
}

// The core's translation units from sources.txt (the first word of each line, `#` comments),
// and what each costs to compile (the second word, a decimal number), in the same order; no
// costs when a source has none (the split then goes by bytes).
pub fn sources(listing: Text) -> (Words, &'static [usize]) {
    let sources = new_list();
    let costs = keep(Vec::new());
    let mut priced = true;
    let lines = split(listing, b'\n');
    let mut i = 0;
    while i < lines.len() {
        let w = split(lines[i], b' ');
        i += 1;
        if w.is_empty() || starts(w[0], "#") {
            continue;
        }
        sources.push(w[0]);
        let b = if w.len() > 1 { w[1].as_bytes() } else { &[] };
        let mut cost = 0;
        let mut j = 0;
        while j < b.len() && b[j].is_ascii_digit() && cost < 1_000_000_000 {
            cost = cost * 10 + (b[j] - b'0') as usize;
            j += 1;
        }
        priced = priced && !b.is_empty() && j == b.len();
        costs.push(cost);
    }
    if !priced {
        costs.clear();
    }
    (sources, costs)
}

// The nightly's date in a rustup channel manifest (multirust-channel-manifest.toml), or
// nothing: the string of the top-level key `date`, on a line of its own before the first table
// (a `date` inside a table belongs to a package). Only the text is taken here; the core reads
// it as a date. tools/toolchain.cpp follows the same rule, and tests/build/manifest_dates.txt
// holds the cases both are tested against.
pub fn manifest_date(toml: Text) -> Text {
    // Line by line, without splitting the rest of a long file.
    let b = toml.as_bytes();
    let mut at = 0;
    while at < b.len() {
        let start = at;
        while at < b.len() && b[at] != b'\n' {
            at += 1;
        }
        let line = blank_skipped(sub(toml, start, at));
        at += 1;
        if starts(line, "[") {
            break;
        }
        if !starts(line, "date") {
            continue;
        }
        let rest = blank_skipped(sub(line, 4, line.len()));
        if !starts(rest, "=") {
            continue;
        }
        let value = blank_skipped(sub(rest, 1, rest.len()));
        let v = value.as_bytes();
        if v.is_empty() || v[0] != b'"' {
            continue;
        }
        let mut j = 1;
        while j < v.len() {
            if v[j] == b'"' {
                return sub(value, 1, j);
            }
            j += 1;
        }
    }
    ""
}

// `text` from its first byte that is not a space or a tab.
fn blank_skipped(text: Text) -> Text {
    let b = text.as_bytes();
    let mut i = 0;
    while i < b.len() && (b[i] == b' ' || b[i] == b'\t') {
        i += 1;
    }
    sub(text, i, text.len())
}

// The most unity files the core is split into, and so the most C++ compilers run at once.
pub const MAX_UNITS: usize = 8;

// How many C++ compilers may run at once: cargo's NUM_JOBS, one to MAX_UNITS (one when it is not
// a number).
pub fn job_limit(num_jobs: Text) -> usize {
    let b = num_jobs.as_bytes();
    let mut limit = 0;
    let mut i = 0;
    while i < b.len() {
        if !b[i].is_ascii_digit() {
            return 1;
        }
        limit = limit * 10 + (b[i] - b'0') as usize;
        if limit >= MAX_UNITS {
            return MAX_UNITS;
        }
        i += 1;
    }
    if limit == 0 {
        1
    } else {
        limit
    }
}

// How many unity files the core is split into, given cargo's job limit (`job_limit`), the
// jobserver tokens free when the build script asks (`free`) and whether there is a jobserver:
// one, and one more for each free token, up to the limit; and whether the last one must wait for
// a token first. With a limit of two or more and no token free, two, the second started once a
// token comes back, as the cc crate waits for one: cargo is then compiling another crate beside
// the build script (tolvane's bridge at least, which ends soon), and the whole core in one file
// takes longer than that wait.
pub fn unity_files(limit: usize, free: usize, jobserver: bool) -> (usize, bool) {
    if free + 1 >= limit {
        return (limit, false);
    }
    if free == 0 && limit >= 2 && jobserver {
        return (2, true);
    }
    (free + 1, false)
}

// The header of what `rustc --version` printed, which is written only once rustc has answered:
// the sources that include it, themselves or through a header, form a unit of their own that
// starts last, and that alone is compiled again when only the version changes.
pub const VERSION_INCLUDE: &str = "tolvane_host_version.inc";

// Which unit each source goes into, given each source's weight (its cost or its size) and
// whether it reads rustc's answer (`late`): those go into a unit of their own after the `files`
// unity files (index `files`); each other source, heaviest first (equal ones in the order
// listed), goes into the lightest unity file so far (the first of equal ones), so that the files
// compiled side by side end about together.
pub fn unity_split(sizes: &[usize], late: &[bool], files: usize) -> &'static [usize] {
    // Which file each source goes to; `files` while it has none. Indexed as a slice, and the
    // loads as an array (one to MAX_UNITS files): a vector's indexing is a trait call.
    let placed = keep(Vec::new());
    let mut j = 0;
    while j < sizes.len() {
        placed.push(files);
        j += 1;
    }
    let unit = placed.as_mut_slice();
    // An empty source counts as one byte, so that empty ones are spread too.
    let mut loads = [0; MAX_UNITS];
    let mut j = 0;
    while j < sizes.len() {
        if late[j] {
            unit[j] = files + 1;
        }
        j += 1;
    }
    loop {
        let mut i = sizes.len();
        let mut j = 0;
        while j < sizes.len() {
            if unit[j] == files && (i == sizes.len() || sizes[j] > sizes[i]) {
                i = j;
            }
            j += 1;
        }
        if i == sizes.len() {
            let mut j = 0;
            while j < sizes.len() {
                if unit[j] == files + 1 {
                    unit[j] = files;
                }
                j += 1;
            }
            return unit;
        }
        let mut c = 0;
        let mut k = 1;
        while k < files {
            if loads[k] < loads[c] {
                c = k;
            }
            k += 1;
        }
        loads[c] += sizes[i] + 1;
        unit[i] = c;
    }
}

// The symbol index of an archive, `ar`'s or `lib`'s: its first member when that member is an
// index ("/" of GNU and MSVC, "/SYM64/", BSD's "__.SYMDEF" and "__.SYMDEF SORTED", the last
// two also under a BSD long name "#1/<length>" that starts the member); empty when there is
// none or the archive is cut short.
pub fn archive_index(bytes: &[u8]) -> &[u8] {
    if bytes.len() < 68
        || !begins(bytes, "!<arch>\n")
        || !begins(piece(bytes, 66, bytes.len()), "`\n")
    {
        return &[];
    }
    let mut name = piece(bytes, 8, 24);
    while !name.is_empty() && name[name.len() - 1] == b' ' {
        name = piece(name, 0, name.len() - 1);
    }
    // The member's size: decimal, padded with spaces.
    let field = piece(bytes, 56, 66);
    let mut size = 0;
    let mut digits = 0;
    while digits < field.len() && field[digits].is_ascii_digit() {
        size = size * 10 + (field[digits] - b'0') as usize;
        digits += 1;
    }
    let mut i = digits;
    while i < field.len() {
        if field[i] != b' ' {
            return &[];
        }
        i += 1;
    }
    if digits == 0 || size > bytes.len() - 68 {
        return &[];
    }
    let member = piece(bytes, 68, 68 + size);
    let index = name.len() == 1 && begins(name, "/") || name.len() == 7 && begins(name, "/SYM64/");
    if index || begins(name, "__.SYMDEF") || begins(name, "#1/") && begins(member, "__.SYMDEF") {
        return member;
    }
    &[]
}

// The header that src/version.cpp includes, as every build writes it: what `rustc --version`
// printed and the nightly's date, each a raw string literal in place of its `@NAME@`.
pub const VERSION_HEADER: &str = include_str!("../../src/tolvane_host_version.inc.in");

// The header the core's version source includes: VERSION_HEADER with what `rustc --version`
// printed and the nightly's date from its manifest ("" for none) as raw string literals.
pub fn version_include(version: Text, nightly_date: Text) -> Text {
    let slots = [
        "R\"tolvane(@TOLVANE_RUSTC_VERSION@)tolvane\"",
        "R\"tolvane(@TOLVANE_NIGHTLY_DATE@)tolvane\"",
    ];
    let values = [raw_literal(version), raw_literal(nightly_date)];
    // One pass over the template, so that a text that holds a slot is not filled in again.
    let t = VERSION_HEADER.as_bytes();
    let parts = new_list();
    let mut start = 0;
    let mut i = 0;
    while i < t.len() {
        let mut k = 0;
        while k < slots.len() && !begins(piece(t, i, t.len()), slots[k]) {
            k += 1;
        }
        if k < slots.len() {
            parts.push(sub(VERSION_HEADER, start, i));
            parts.push(values[k]);
            i += slots[k].len();
            start = i;
        } else {
            i += 1;
        }
    }
    parts.push(sub(VERSION_HEADER, start, t.len()));
    cat(parts)
}

// `text` as a C++ raw string literal. Control characters (C0 but the line feed, DEL and C1)
// would not survive as source text and become spaces: the version parser reads only printable
// ones. The delimiter is one that `text` cannot end early.
fn raw_literal(t: Text) -> Text {
    let b = t.as_bytes();
    let parts = new_list();
    let mut start = 0;
    let mut i = 0;
    while i < b.len() {
        let c1 = b[i] == 0xc2 && i + 1 < b.len() && b[i + 1] >= 0x80 && b[i + 1] < 0xa0;
        if b[i] < 0x20 && b[i] != b'\n' || b[i] == 0x7f || c1 {
            parts.push(sub(t, start, i));
            parts.push(" ");
            i += 1 + c1 as usize;
            start = i;
        } else {
            i += 1;
        }
    }
    parts.push(sub(t, start, t.len()));
    let text = cat(parts);
    let mut delimiter = "tolvane";
    let mut n = 0;
    while has(text.as_bytes(), cat(&[")", delimiter, "\""])) {
        n += 1;
        delimiter = keep(format!("tolvane{}", n));
    }
    cat(&["R\"", delimiter, "(", text, ")", delimiter, "\""])
}

// TOLVANE_NO_MSRV_ALLOW: `1` compiles the core without the lint-allowing attribute it puts
// before what it keeps (for `tolvane check --clippy`); unset or empty, with it; anything else is
// an error.
pub fn no_msrv_allow(value: Text) -> Result<bool, Text> {
    if value.is_empty() {
        Ok(false)
    } else if same(value, "1") {
        Ok(true)
    } else {
        Err(cat(&[
            "TOLVANE_NO_MSRV_ALLOW=\"",
            value,
            "\" is not understood: set it to 1 to leave out #[allow(clippy::incompatible_msrv)] \
             (for `tolvane check --clippy`), or unset it",
        ]))
    }
}

// The variables that may name a tool (CXX, CXXFLAGS, CXXSTDLIB, AR) for `host`, first first:
// `<tool>_<triple>`, the same with underscores, `HOST_<tool>`, `<tool>`.
pub fn tool_vars(tool: Text, host: Text) -> [Text; 4] {
    [cat(&[tool, "_", host]), cat(&[tool, "_", swap(host, b'-', "_")]), cat(&["HOST_", tool]), tool]
}

// The first of the variables' values (in `tool_vars`' order) that is set, and not empty unless
// `empty` allows it (CXXSTDLIB set and empty: no C++ runtime).
pub fn first_set(values: &[Option<Text>], empty: bool) -> Option<Text> {
    let mut i = 0;
    while i < values.len() {
        if let Some(v) = values[i] {
            if empty || !v.is_empty() {
                return Some(v);
            }
        }
        i += 1;
    }
    None
}

// How rustc is asked for its version: through RUSTC_WRAPPER when it is set, as cargo does, and
// clippy-driver with `--rustc`, without which it answers for itself.
pub fn rustc_argv(wrapper: Text, rustc: Text) -> Words {
    let argv = new_list();
    if !wrapper.is_empty() {
        argv.push(wrapper);
    }
    let compiler = if rustc.is_empty() { "rustc" } else { rustc };
    argv.push(compiler);
    if same(stem(compiler), "clippy-driver") {
        argv.push("--rustc");
    }
    argv
}

// Whether a wrapper's answer to `--version` is a compiler's; otherwise rustc is asked itself.
pub fn compiler_answer(text: Text) -> bool {
    starts(text, "rustc ")
}

// Whether the version is a nightly's, whose date rustup's manifest may hold.
pub fn is_nightly(version: Text) -> bool {
    has(version.as_bytes(), "-nightly")
}

// `text` with every byte `from` (ASCII) replaced by `to`.
pub fn swap(text: Text, from: u8, to: Text) -> Text {
    let b = text.as_bytes();
    let parts = new_list();
    let mut start = 0;
    let mut i = 0;
    while i < b.len() {
        if b[i] == from {
            parts.push(sub(text, start, i));
            parts.push(to);
            start = i + 1;
        }
        i += 1;
    }
    parts.push(sub(text, start, text.len()));
    cat(parts)
}

// The words separated by spaces.
pub fn spaced(words: &[Text]) -> Text {
    let parts = new_list();
    let mut i = 0;
    while i < words.len() {
        if i > 0 {
            parts.push(" ");
        }
        parts.push(words[i]);
        i += 1;
    }
    cat(parts)
}

// What src/version.cpp's static_asserts say when they cannot read the version text.
const VERSION_ASSERT: &str = "cannot read the output of `rustc --version`";
const DATE_ASSERT: &str = "cannot read the nightly date";
pub const PRETEND: &str = "TOLVANE_PRETEND_RUSTC_VERSION";

// The error for the user when a compile's messages (`log`) show that the core could not read
// the version it was given (from `argv`, or pretended) or the nightly's date; empty otherwise.
pub fn version_failure(log: &[u8], version: Text, date: Text, argv: Words, pretend: bool) -> Text {
    let form = "expected the form `rustc 1.85.0 (4d91de4e4 2025-02-17)`";
    if has(log, VERSION_ASSERT) && pretend {
        return cat(&["tolvane cannot read ", PRETEND, "=\"", version, "\" (", form, ")"]);
    }
    if has(log, VERSION_ASSERT) {
        return cat(&[
            "tolvane cannot read what `",
            spaced(argv),
            " --version` printed: \"",
            version,
            "\" (",
            form,
            "; set RUSTC to such a compiler)",
        ]);
    }
    if has(log, DATE_ASSERT) {
        return cat(&[
            "tolvane cannot read the nightly date \"",
            date,
            "\" of `",
            spaced(argv),
            "` (from its lib/rustlib/multirust-channel-manifest.toml)",
        ]);
    }
    ""
}

// Whether a program could not be started because it is not there, from the error as the
// standard library shows it: on Unix, ENOENT (2 on every Unix), shown as "<text> (os error 2)".
#[cfg_attr(not(unix), allow(dead_code))]
pub fn not_found(error: Text) -> bool {
    ends(error, " (os error 2)")
}

// The object of a source compiled on its own: its path with `_` for the separators.
pub fn object_name(source: Text) -> Text {
    swap(swap(source, b'/', "_"), b'\\', "_")
}

// The variable that names a directory of compiled objects shared by several target directories
// (`tolvane check` sets it for its ranges); without it, objects are kept in OUT_DIR.
pub const CACHE_VAR: &str = "TOLVANE_CXX_CACHE";

// 128 bits of `parts` and then `bytes` (each with its length, so that where one ends counts) as
// 32 hex digits: an FNV-1a hash and a rotate-multiply hash side by side, against accidental
// collisions (not against a forger, whose objects the build would compile anyway).
pub fn digest(parts: &[&str], bytes: &[u8]) -> Text {
    let mut a: u64 = 0xcbf2_9ce4_8422_2325;
    let mut b: u64 = 0x9e37_79b9_7f4a_7c15;
    let mut p = 0;
    while p < 2 * parts.len() + 2 {
        let part = if p / 2 < parts.len() { parts[p / 2].as_bytes() } else { bytes };
        // The length's 8 bytes first, then the part's.
        let length = p % 2 == 0;
        p += 1;
        let mut i = 0;
        while i < if length { 8 } else { part.len() } {
            let byte = if length { (part.len() >> (8 * i)) as u64 & 255 } else { part[i] as u64 };
            a = (a ^ byte).wrapping_mul(0x0000_0100_0000_01b3);
            b = ((b << 5 | b >> 59) ^ byte).wrapping_mul(0xff51_afd7_ed55_8ccd);
            i += 1;
        }
    }
    let hex = "0123456789abcdef";
    let out = keep(String::new());
    let mut n = 0;
    while n < 32 {
        let v = if n < 16 { a } else { b };
        let d = (v >> (60 - 4 * (n % 16))) as usize & 15;
        out.push_str(sub(hex, d, d + 1));
        n += 1;
    }
    out
}

// The names of a C++ text's quoted includes (`#include "name"`, blanks allowed around `include`),
// in order: the files besides the system's that the text can include.
pub fn quoted_includes(text: Text) -> Words {
    let names = new_list();
    let lines = split(text, b'\n');
    let mut i = 0;
    while i < lines.len() {
        let line = blank_skipped(lines[i]);
        i += 1;
        if !starts(line, "#") {
            continue;
        }
        let rest = blank_skipped(sub(line, 1, line.len()));
        if !starts(rest, "include") {
            continue;
        }
        let name = blank_skipped(sub(rest, 7, rest.len()));
        if !starts(name, "\"") {
            continue;
        }
        let b = name.as_bytes();
        let mut close = 1;
        while close < b.len() && b[close] != b'"' {
            close += 1;
        }
        if close < b.len() {
            names.push(sub(name, 1, close));
        }
    }
    names
}

// What every object of a build depends on beside its unity file: the compiler's words and flags,
// which compiler file that is (`compiler`: its path, size and time), the host, the objects'
// extension, and the sources with every file they can include (`inputs`, their digest). OUT_DIR
// is left out of the flags (it differs per target directory and holds only the version header,
// which the units that read it are stamped with).
pub fn build_stamp(plan: &Plan, out_dir: Text, compiler: Text, host: Text, inputs: Text) -> Text {
    let parts = new_list();
    let mut i = 0;
    while i < plan.cxx.len() + plan.flags.len() {
        let w = if i < plan.cxx.len() { plan.cxx[i] } else { plan.flags[i - plan.cxx.len()] };
        i += 1;
        if !out_dir.is_empty() && ends(w, out_dir) {
            parts.push(sub(w, 0, w.len() - out_dir.len()));
            parts.push("\0OUT_DIR");
        } else {
            parts.push(w);
        }
    }
    parts.push("\0");
    parts.push(compiler);
    parts.push(host);
    parts.push(plan.object_ext);
    parts.push(inputs);
    digest(parts, &[])
}

// The environment the C++ compilers read beside their command line: GCC's and Clang's header
// paths, MSVC's, Apple's SDK and deployment target.
pub const COMPILER_ENVIRONMENT: [&str; 7] = [
    "CPATH",
    "CPLUS_INCLUDE_PATH",
    "C_INCLUDE_PATH",
    "INCLUDE",
    "SDKROOT",
    "MACOSX_DEPLOYMENT_TARGET",
    "GCC_EXEC_PREFIX",
];

// A unit's stamp: the build's, the unity file's text, and for a unit that reads rustc's answer
// the version header's text ("" for the others).
pub fn unit_stamp(build: Text, unit: Text, version: Text) -> Text {
    digest(&[build, unit, version], &[])
}

// How many unity files the core is split into, given the count the free tokens ask for and
// whether the kept objects hold every unity file of each split (`complete[n - 1]` for `n`
// files): that count if they hold its split, else the first split they hold whole (nothing to
// compile beats compiling side by side), else that count.
pub fn pick_files(preferred: usize, complete: &[bool]) -> usize {
    if preferred <= complete.len() && complete[preferred - 1] {
        return preferred;
    }
    let mut n = 0;
    while n < complete.len() {
        if complete[n] {
            return n + 1;
        }
        n += 1;
    }
    preferred
}
