// The command lines that build the C++ core for a host platform and a C++ compiler: a pure
// function of the triple and the environment's texts, so that every platform's choice can be
// tested on any machine. The build script runs what it says.
//
// Written for compile time like the build script itself: plain loops, no closures, no generics.

// How a compiler takes its options.
#[derive(Clone, Copy, PartialEq, Debug)]
pub enum Kind {
    // g++ and everything that takes GCC's options but is not known to be clang.
    Gnu,
    Clang,
    // cl.exe.
    Msvc,
    // clang-cl: cl.exe's options, LLVM's tools.
    ClangCl,
}

pub struct Input<'a> {
    pub host: &'a str,
    // The CXX, CXXFLAGS, CXXSTDLIB and AR texts from the environment, as set (CXXSTDLIB may be
    // set and empty: no runtime is linked then).
    pub cxx: Option<&'a str>,
    pub cxxflags: Option<&'a str>,
    pub cxxstdlib: Option<&'a str>,
    pub ar: Option<&'a str>,
    // Whether the Rust side links the C runtime statically (`crt-static`), for MSVC's CRT.
    pub crt_static: bool,
    pub root: &'a str,
    pub out_dir: &'a str,
}

pub struct Plan {
    // The compiler: its program, then its own words from CXX (a launcher like ccache first).
    pub cxx: Vec<String>,
    // Every option of a compile, before `-c <source>` and the object.
    pub flags: Vec<String>,
    // Each source becomes `<obj>` with this extension; `-o <obj>`, or MSVC's `/Fo<obj>`.
    pub object_ext: &'static str,
    pub msvc_output: bool,
    // Checks that the compiler speaks C++17 with these flags, without writing anything.
    pub syntax_only: &'static str,
    // The archiver and its arguments; the objects follow.
    pub ar: Vec<String>,
    pub archive: String,
    // Static C++ runtime archives the compiler is asked for (`-print-file-name`), in link
    // order.
    pub runtime: Vec<String>,
    // Lines for cargo after the archive's, without the `cargo:` prefix.
    pub link: Vec<String>,
    // What to install when the compiler is not found.
    pub install: &'static str,
    // CXXSTDLIB or the flags chose libc++: what to install when its headers are missing.
    pub libcxx: bool,
}

pub fn words(text: &str) -> Vec<String> {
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

// The file name of a path without `.exe`, in lower case.
pub fn stem(path: &str) -> String {
    let mut start = 0;
    let b = path.as_bytes();
    for i in 0..b.len() {
        if b[i] == b'/' || b[i] == b'\\' {
            start = i + 1;
        }
    }
    let name = path[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name[..name.len() - 4].to_string()
    } else {
        name
    }
}

fn has(text: &str, part: &str) -> bool {
    let t = text.as_bytes();
    let p = part.as_bytes();
    let mut i = 0;
    while i + p.len() <= t.len() {
        if &t[i..i + p.len()] == p {
            return true;
        }
        i += 1;
    }
    false
}

// The index of the compiler among the words of CXX, after launchers such as ccache.
pub fn compiler_word(cxx: &[String]) -> usize {
    let mut i = 0;
    while i + 1 < cxx.len() {
        let s = stem(&cxx[i]);
        if s != "ccache" && s != "sccache" && s != "distcc" && s != "icecc" {
            break;
        }
        i += 1;
    }
    i
}

pub fn kind_of(compiler: &str) -> Kind {
    let s = stem(compiler);
    if s == "cl" {
        Kind::Msvc
    } else if has(&s, "clang-cl") {
        Kind::ClangCl
    } else if has(&s, "clang") {
        Kind::Clang
    } else {
        Kind::Gnu
    }
}

// A cross compiler's own archiver (`x86_64-w64-mingw32-ar` beside `x86_64-w64-mingw32-g++`),
// else `ar`.
fn prefixed_ar(compiler: &str) -> String {
    let b = compiler.as_bytes();
    let mut name = 0;
    for i in 0..b.len() {
        if b[i] == b'/' || b[i] == b'\\' {
            name = i + 1;
        }
    }
    let mut end = b.len();
    if compiler.ends_with(".exe") {
        end -= 4;
    }
    let tool = &compiler[..end];
    if end > name + 4 && (tool.ends_with("-g++") || tool.ends_with("-c++")) {
        return String::new() + &tool[..end - 3] + "ar";
    }
    "ar".to_string()
}

// Pushes the concatenation of `parts`.
fn add(list: &mut Vec<String>, parts: &[&str]) {
    let mut s = String::new();
    for p in parts {
        s.push_str(p);
    }
    list.push(s);
}

pub fn plan(input: &Input) -> Plan {
    let host = input.host;
    let msvc_host = has(host, "-windows-msvc");
    let windows = has(host, "-windows");
    let apple = has(host, "-apple-");
    let freebsd = has(host, "-freebsd");
    let openbsd = has(host, "-openbsd");
    let out = input.out_dir;

    let default_cxx = if msvc_host { "cl" } else { "c++" };
    let mut cxx = words(input.cxx.unwrap_or(default_cxx));
    if cxx.is_empty() {
        add(&mut cxx, &[default_cxx]);
    }
    let user = words(input.cxxflags.unwrap_or(""));
    let at = compiler_word(&cxx);
    let kind = kind_of(&cxx[at]);
    let msvc = kind == Kind::Msvc || kind == Kind::ClangCl;

    // The runtime: CXXSTDLIB, else `-stdlib=` among the compiler's words or flags, else the
    // platform's own.
    let mut stdlib_flag = "";
    for i in 0..cxx.len() + user.len() {
        let w = if i < cxx.len() { &cxx[i] } else { &user[i - cxx.len()] };
        if w.starts_with("-stdlib=") {
            stdlib_flag = &w[8..];
        }
    }
    let stdlib = match input.cxxstdlib {
        Some(s) => s,
        None if stdlib_flag == "libc++" => "c++",
        None if stdlib_flag == "libstdc++" => "stdc++",
        None if msvc => "",
        None if apple || freebsd || openbsd => "c++",
        None => "stdc++",
    };
    let libcxx = stdlib == "c++";

    let mut flags = Vec::new();
    if msvc {
        // /utf-8: the sources and their string literals are UTF-8, whatever the code page.
        // The CRT is the one Rust links: the release DLL unless crt-static.
        for f in &["/nologo", "/std:c++17", "/permissive-", "/utf-8", "/EHsc", "/O1"] {
            add(&mut flags, &[f]);
        }
        add(&mut flags, &[if input.crt_static { "/MT" } else { "/MD" }]);
        add(&mut flags, &["/I", input.root]);
        add(&mut flags, &["/I", out]);
    } else {
        for f in &["-std=c++17", "-Og", "-g0", "-fvisibility=hidden"] {
            add(&mut flags, &[f]);
        }
        if !windows {
            add(&mut flags, &["-fPIC"]);
        }
        if libcxx && stdlib_flag.is_empty() && (kind == Kind::Clang || apple) {
            add(&mut flags, &["-stdlib=libc++"]);
        }
        for f in &["-I", input.root, "-I", out] {
            add(&mut flags, &[f]);
        }
    }
    for f in &user {
        add(&mut flags, &[f]);
    }
    // The proc macro is linked by rustc, without LTO and without a sanitizer runtime: LTO
    // objects or sanitizer calls would leave the entry points undefined there.
    if msvc {
        add(&mut flags, &["/GL-"]);
    } else {
        add(&mut flags, &["-fno-lto"]);
        add(&mut flags, &["-fno-sanitize=all"]);
    }

    let mut ar = words(input.ar.unwrap_or(""));
    if ar.is_empty() {
        if kind == Kind::ClangCl {
            add(&mut ar, &["llvm-lib"]);
        } else if kind == Kind::Msvc {
            add(&mut ar, &["lib"]);
        } else {
            ar.push(prefixed_ar(&cxx[at]));
        }
    }
    let archive = String::new()
        + out
        + if stem(&ar[ar.len() - 1]).ends_with("lib") {
            add(&mut ar, &["/NOLOGO"]);
            add(&mut ar, &["/OUT:", out, "/tolvane_cxx.lib"]);
            "/tolvane_cxx.lib"
        } else {
            add(&mut ar, &["crs"]);
            add(&mut ar, &[out, "/libtolvane_cxx.a"]);
            "/libtolvane_cxx.a"
        };

    let mut runtime = Vec::new();
    let mut link = Vec::new();
    add(&mut link, &["rustc-link-search=native=", out]);
    add(&mut link, &["rustc-link-lib=static=tolvane_cxx"]);
    if msvc {
        // The objects name their C++ runtime for the linker themselves.
    } else if apple {
        // Apple ships the C++ runtime only as a shared library, the one rustc itself uses.
        if !stdlib.is_empty() {
            add(&mut link, &["rustc-link-lib=dylib=", stdlib]);
        }
    } else {
        if libcxx {
            add(&mut runtime, &["libc++.a"]);
            add(&mut runtime, &[if freebsd { "libcxxrt.a" } else { "libc++abi.a" }]);
        } else if !stdlib.is_empty() {
            add(&mut runtime, &["lib", stdlib, ".a"]);
        }
        if windows && stdlib == "stdc++" {
            // MinGW builds whose threads are POSIX threads need them for the runtime's guards.
            add(&mut runtime, &["libwinpthread.a?"]);
        }
        if !windows {
            // Older rustc exports every symbol of a proc-macro library; keep the archives'
            // symbols, the runtime's above all, out of its dynamic table. And leave nothing
            // undefined: an unresolved reference fails this build, not every crate that uses it.
            add(&mut link, &["rustc-link-arg=-Wl,--exclude-libs,ALL"]);
            add(&mut link, &["rustc-link-arg=-Wl,--no-undefined"]);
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

// Where to take and return jobserver tokens, from CARGO_MAKEFLAGS: a named pipe
// (`--jobserver-auth=fifo:PATH`) or, where `/proc/self/fd` can reopen them, an inherited pair
// of descriptors (`--jobserver-auth=R,W`, or the older `--jobserver-fds=R,W`).
pub fn jobserver(makeflags: &str, proc_fd: bool) -> Option<(String, String)> {
    let mut auth = "";
    let w = words(makeflags);
    for i in 0..w.len() {
        if w[i].starts_with("--jobserver-auth=") {
            auth = &w[i][17..];
        } else if w[i].starts_with("--jobserver-fds=") && auth.is_empty() {
            auth = &w[i][16..];
        }
    }
    if auth.starts_with("fifo:") {
        let path = auth[5..].to_string();
        return if path.is_empty() { None } else { Some((path.clone(), path)) };
    }
    let b = auth.as_bytes();
    let mut comma = b.len();
    for i in 0..b.len() {
        if b[i] == b',' {
            comma = i;
        } else if !b[i].is_ascii_digit() {
            return None;
        }
    }
    if !proc_fd || comma == 0 || comma + 1 >= b.len() {
        return None;
    }
    Some((
        format!("/proc/self/fd/{}", &auth[..comma]),
        format!("/proc/self/fd/{}", &auth[comma + 1..]),
    ))
}
