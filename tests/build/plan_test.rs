// The build script's command lines for every platform, checked on any machine: compiled with
// `rustc --test` by tests/run.d/25-platforms.sh.
#[path = "../../rust/build/plan.rs"]
#[allow(dead_code)]
mod plan;

struct Case {
    host: &'static str,
    cxx: Option<&'static str>,
    // The compiler's program as the build script finds it on PATH ("" for not found).
    resolved: &'static str,
    cxxflags: Option<&'static str>,
    cxxstdlib: Option<&'static str>,
    ar: Option<&'static str>,
    crt_static: bool,
    no_msrv_allow: bool,
    // What the plan gives, each list joined with spaces.
    compiler: &'static str,
    flags: String,
    archive: &'static str,
    runtime: &'static str,
    link: &'static str,
}

const ELF_LINK: &str = "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
                        rustc-link-arg=-Wl,--exclude-libs,ALL rustc-link-arg=-Wl,--no-undefined";
const BASE_LINK: &str = "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx";

// GCC's own options, which clang rejects.
const GCC: &str = "-fno-forward-propagate -fno-tree-ccp";

// The flags of a compiler that takes GCC's options: the build's own, then `own` (the family's,
// the platform's, the runtime's), the include folders, `user` (TOLVANE_NO_MSRV_ALLOW's define,
// CXXFLAGS) and the neutralisers.
fn gnu(own: &[&str], user: &str) -> String {
    squeeze(&format!(
        "-std=c++17 -Og -g0 -fvisibility=hidden -fno-exceptions -fno-rtti -pipe {} -I R -I O {} \
         -fno-lto -fno-sanitize=all",
        own.join(" "),
        user
    ))
}

// The flags of a compiler that takes cl.exe's options: the build's own, the CRT, the include
// folders, `user` and the neutraliser.
fn cl(crt: &str, user: &str) -> String {
    squeeze(&format!(
        "/nologo /std:c++17 /permissive- /utf-8 /EHsc /O1 {} /IR /IO {} /GL-",
        crt, user
    ))
}

fn case(host: &'static str, cxx: Option<&'static str>) -> Case {
    Case {
        host,
        cxx,
        resolved: "",
        cxxflags: None,
        cxxstdlib: None,
        ar: None,
        crt_static: false,
        no_msrv_allow: false,
        compiler: "",
        flags: String::new(),
        archive: "",
        runtime: "",
        link: "",
    }
}

fn cases() -> Vec<Case> {
    let linux = "x86_64-unknown-linux-gnu";
    let msvc = "x86_64-pc-windows-msvc";
    let mut v = Vec::new();
    // Linux: g++ (as `c++`) with libstdc++, linked statically.
    v.push(Case {
        compiler: "c++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    // `c++` that is GCC where it resolves: GCC's own flags; and where it is clang, clang's, with
    // libc++ asked for as clang is.
    v.push(Case {
        resolved: "/usr/bin/x86_64-linux-gnu-g++-12",
        compiler: "c++",
        flags: gnu(&[GCC, "-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    v.push(Case {
        resolved: "/usr/lib/llvm-14/bin/clang",
        cxxstdlib: Some("c++"),
        compiler: "c++",
        flags: gnu(&["-fPIC", "-stdlib=libc++"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    // A launcher that `c++` resolves to tells nothing: GCC's options, none of its own.
    v.push(Case {
        resolved: "/usr/bin/ccache",
        compiler: "c++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    // A named compiler is what its name says, wherever it resolves (a launcher before it).
    v.push(Case {
        resolved: "/usr/bin/ccache",
        compiler: "ccache g++-12",
        flags: gnu(&[GCC, "-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("ccache g++-12"))
    });
    // CXXFLAGS come after the build's own flags, the neutralisers after them.
    v.push(Case {
        cxxflags: Some("-O2 -flto=auto  -march=native"),
        compiler: "g++",
        flags: gnu(&[GCC, "-fPIC"], "-O2 -flto=auto -march=native"),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("g++"))
    });
    // clang++ with libc++ from its flags: libc++ and libc++abi, and no second -stdlib.
    v.push(Case {
        cxxflags: Some("-stdlib=libc++"),
        compiler: "clang++",
        flags: gnu(&["-fPIC"], "-stdlib=libc++"),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++"))
    });
    // ... or from CXX's own words.
    v.push(Case {
        compiler: "clang++ -stdlib=libc++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++ -stdlib=libc++"))
    });
    // CXXSTDLIB=c++ with clang++ compiles against libc++ too.
    v.push(Case {
        cxxstdlib: Some("c++"),
        compiler: "/usr/bin/clang++-14",
        flags: gnu(&["-fPIC", "-stdlib=libc++"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("/usr/bin/clang++-14"))
    });
    // CXXSTDLIB names another runtime, or none at all.
    v.push(Case {
        cxxstdlib: Some("stdc++"),
        compiler: "clang++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++"))
    });
    v.push(Case {
        cxxstdlib: Some(""),
        compiler: "g++",
        flags: gnu(&[GCC, "-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "",
        link: ELF_LINK,
        ..case(linux, Some("g++"))
    });
    // TOLVANE_NO_MSRV_ALLOW=1: the core leaves out the lint-allowing attribute.
    v.push(Case {
        no_msrv_allow: true,
        cxxflags: Some("-O2"),
        compiler: "c++",
        flags: gnu(&["-fPIC"], "-DTOLVANE_NO_MSRV_ALLOW -O2"),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    v.push(Case {
        no_msrv_allow: true,
        compiler: "cl",
        flags: cl("/MD", "/DTOLVANE_NO_MSRV_ALLOW"),
        archive: "lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, None)
    });
    // A launcher before the compiler; AR from the environment.
    v.push(Case {
        ar: Some("llvm-ar"),
        compiler: "ccache clang++",
        flags: gnu(&["-fPIC"], ""),
        archive: "llvm-ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("ccache clang++"))
    });
    // musl and the BSDs are ELF systems too; FreeBSD's libc++ sits on libcxxrt.
    v.push(Case {
        compiler: "c++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar --plugin=/dev/null crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-linux-musl", None)
    });
    v.push(Case {
        compiler: "c++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libcxxrt.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-freebsd", None)
    });
    v.push(Case {
        resolved: "/usr/bin/clang++",
        compiler: "c++",
        flags: gnu(&["-fPIC", "-stdlib=libc++"], ""),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libcxxrt.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-freebsd", None)
    });
    v.push(Case {
        compiler: "c++",
        flags: gnu(&["-fPIC"], ""),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-openbsd", None)
    });
    // macOS: the system's shared libc++, no ELF linker flags.
    v.push(Case {
        compiler: "c++",
        flags: gnu(&["-fPIC", "-stdlib=libc++"], ""),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "",
        link: "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
               rustc-link-lib=dylib=c++",
        ..case("aarch64-apple-darwin", None)
    });
    v.push(Case {
        cxxflags: Some("-stdlib=libc++ -g"),
        compiler: "clang++",
        flags: gnu(&["-fPIC"], "-stdlib=libc++ -g"),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "",
        link: "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
               rustc-link-lib=dylib=c++",
        ..case("x86_64-apple-darwin", Some("clang++"))
    });
    // Windows MSVC: cl.exe, lib.exe, the CRT Rust links (dynamic unless crt-static).
    v.push(Case {
        compiler: "cl",
        flags: cl("/MD", ""),
        archive: "lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, None)
    });
    v.push(Case {
        crt_static: true,
        cxxflags: Some("/W4"),
        compiler: "C:\\VS\\bin\\CL.EXE",
        flags: cl("/MT", "/W4"),
        archive: "lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, Some("C:\\VS\\bin\\CL.EXE"))
    });
    // clang-cl takes cl's options and archives with llvm-lib.
    v.push(Case {
        compiler: "clang-cl",
        flags: cl("/MD", ""),
        archive: "llvm-lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, Some("clang-cl"))
    });
    // Windows GNU (MinGW): g++ with its runtime linked statically, no -fPIC, no ELF flags;
    // a cross compiler archives with its own ar.
    v.push(Case {
        compiler: "x86_64-w64-mingw32-g++",
        flags: gnu(&[GCC], ""),
        archive: "x86_64-w64-mingw32-ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a libwinpthread.a (if there)",
        link: BASE_LINK,
        ..case("x86_64-pc-windows-gnu", Some("x86_64-w64-mingw32-g++"))
    });
    v.push(Case {
        compiler: "C:\\msys64\\mingw64\\bin\\g++.exe",
        flags: gnu(&[GCC], ""),
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a libwinpthread.a (if there)",
        link: BASE_LINK,
        ..case("x86_64-pc-windows-gnu", Some("C:\\msys64\\mingw64\\bin\\g++.exe"))
    });
    v
}

// The runtime archives, spaced, each that is linked only where the compiler has it followed by
// "(if there)".
fn runtimes(p: &plan::Plan) -> String {
    let mut names: Vec<String> = p.runtime.iter().map(|r| r.to_string()).collect();
    names.extend(p.runtime_if_there.iter().map(|r| format!("{} (if there)", r)));
    names.join(" ")
}

fn spaced(words: &[&str]) -> String {
    words.join(" ")
}

fn squeeze(text: &str) -> String {
    text.split_whitespace().collect::<Vec<_>>().join(" ")
}

#[test]
fn command_lines_per_platform_and_compiler() {
    let mut failures = Vec::new();
    for c in cases() {
        let input = plan::Input {
            host: c.host,
            cxx: c.cxx,
            resolved: c.resolved,
            cxxflags: c.cxxflags,
            cxxstdlib: c.cxxstdlib,
            ar: c.ar,
            crt_static: c.crt_static,
            no_msrv_allow: c.no_msrv_allow,
            root: "R",
            out_dir: "O",
        };
        let p = plan::plan(&input);
        let got = [spaced(p.cxx), spaced(p.flags), spaced(p.ar), runtimes(&p), spaced(p.link)];
        let want = [c.compiler, c.flags.as_str(), c.archive, c.runtime, c.link];
        let what = ["compiler", "flags", "archive", "runtime", "link"];
        for i in 0..got.len() {
            if got[i] != squeeze(want[i]) {
                failures.push(format!(
                    "{} CXX={:?} CXXFLAGS={:?} CXXSTDLIB={:?}: {}\n  got:  {}\n  want: {}",
                    c.host,
                    c.cxx,
                    c.cxxflags,
                    c.cxxstdlib,
                    what[i],
                    got[i],
                    squeeze(want[i])
                ));
            }
        }
        let msvc = c.host.ends_with("-msvc");
        assert_eq!(p.msvc_output, msvc, "{}", c.host);
        assert_eq!(p.object_ext, if msvc { ".obj" } else { ".o" }, "{}", c.host);
        assert_eq!(p.syntax_only, if msvc { "/Zs" } else { "-fsyntax-only" }, "{}", c.host);
        let want_archive = if msvc { "O/tolvane_cxx.lib" } else { "O/libtolvane_cxx.a" };
        assert_eq!(p.archive, want_archive, "{}", c.host);
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n"));
}

#[test]
fn install_hints_name_the_platform_tools() {
    let cases = [
        ("x86_64-unknown-linux-gnu", "apt-get install g++"),
        ("aarch64-apple-darwin", "xcode-select --install"),
        ("x86_64-pc-windows-msvc", "Developer Command Prompt"),
        ("x86_64-pc-windows-gnu", "MinGW-w64"),
    ];
    for (host, hint) in cases.iter() {
        let p = plan::plan(&plan::Input { host, ..empty() });
        assert!(p.install.contains(hint), "{}: {}", host, p.install);
    }
}

#[test]
fn libcxx_is_known_when_chosen() {
    let cases = [
        (None, None, false),
        (Some("clang++ -stdlib=libc++"), None, true),
        (Some("clang++"), Some("c++"), true),
        (Some("clang++ -stdlib=libc++"), Some("stdc++"), false),
    ];
    for (cxx, stdlib, want) in cases.iter() {
        let p = plan::plan(&plan::Input { cxx: *cxx, cxxstdlib: *stdlib, ..empty() });
        assert_eq!(p.libcxx, *want, "CXX={:?} CXXSTDLIB={:?}", cxx, stdlib);
    }
}

fn empty() -> plan::Input {
    plan::Input {
        host: "x86_64-unknown-linux-gnu",
        cxx: None,
        resolved: "",
        cxxflags: None,
        cxxstdlib: None,
        ar: None,
        crt_static: false,
        no_msrv_allow: false,
        root: "R",
        out_dir: "O",
    }
}

#[test]
fn compiler_families() {
    use plan::Family::*;
    // The compiler's name, the file it resolves to.
    let cases = [
        ("g++", "", Gcc),
        ("g++-12", "/usr/bin/x86_64-linux-gnu-g++-12", Gcc),
        ("x86_64-w64-mingw32-g++", "", Gcc),
        ("C:\\msys64\\mingw64\\bin\\g++.exe", "", Gcc),
        ("gcc", "", Gcc),
        ("clang++", "", Clang),
        ("/usr/bin/clang++-14", "", Clang),
        ("cl", "", Msvc),
        ("C:\\VS\\bin\\cl.exe", "", Msvc),
        ("clang-cl.exe", "", ClangCl),
        // A name that is no compiler's own is what it resolves to, if that says.
        ("c++", "", Gnu),
        ("c++", "/usr/bin/x86_64-linux-gnu-g++-12", Gcc),
        ("c++", "/usr/lib/llvm-14/bin/clang", Clang),
        ("/usr/bin/c++", "/usr/bin/clang++", Clang),
        ("c++", "/usr/bin/ccache", Gnu),
        ("icpx", "/opt/intel/bin/icpx", Gnu),
        // A name that says is taken at its word.
        ("clang++", "/usr/bin/ccache", Clang),
        ("g++", "/usr/local/bin/distcc", Gcc),
    ];
    for (cxx, resolved, family) in cases.iter() {
        assert!(plan::family(cxx, resolved) == *family, "{} -> {}", cxx, resolved);
    }
    // What the build script looks up on PATH: the compiler after its launchers, or the default.
    let programs = [
        (None, "x86_64-unknown-linux-gnu", "c++"),
        (Some(""), "x86_64-unknown-linux-gnu", "c++"),
        (None, "x86_64-pc-windows-msvc", "cl"),
        (None, "x86_64-pc-windows-gnu", "c++"),
        (Some("ccache g++ -m64"), "x86_64-unknown-linux-gnu", "g++"),
        (Some("clang-cl"), "x86_64-pc-windows-msvc", "clang-cl"),
    ];
    for (cxx, host, program) in programs.iter() {
        assert_eq!(plan::compiler_program(*cxx, host), *program, "CXX={:?} on {}", cxx, host);
    }
    let launched = plan::split("sccache ccache g++ -m64", b' ');
    assert_eq!(plan::compiler_word(launched), 2);
}

#[test]
fn jobserver_from_cargo_makeflags() {
    let cases: [(&'static str, bool, Option<(&str, &str)>); 9] = [
        (
            "-j --jobserver-fds=6,7 --jobserver-auth=6,7",
            true,
            Some(("/proc/self/fd/6", "/proc/self/fd/7")),
        ),
        ("-j --jobserver-fds=3,4", true, Some(("/proc/self/fd/3", "/proc/self/fd/4"))),
        ("-j --jobserver-auth=fifo:/tmp/js", true, Some(("/tmp/js", "/tmp/js"))),
        ("-j --jobserver-auth=fifo:/tmp/js", false, Some(("/tmp/js", "/tmp/js"))),
        // Descriptors only where /proc/self/fd reopens them.
        ("-j --jobserver-fds=6,7 --jobserver-auth=6,7", false, None),
        // A Windows semaphore, nothing, or malformed values.
        ("-j --jobserver-auth=cargo-jobserver-123", true, None),
        ("", true, None),
        ("-j --jobserver-auth=6,", true, None),
        ("-j --jobserver-auth=fifo:", true, None),
    ];
    for (flags, proc_fd, want) in cases.iter() {
        assert_eq!(plan::jobserver(flags, *proc_fd), *want, "{:?}", flags);
    }
}

#[test]
fn host_triples_into_fields() {
    let cases = [
        ("x86_64-unknown-linux-gnu", "x86_64 unknown linux gnu"),
        ("x86_64-unknown-linux-musl", "x86_64 unknown linux musl"),
        ("armv7-unknown-linux-gnueabihf", "armv7 unknown linux gnueabihf"),
        ("aarch64-apple-darwin", "aarch64 apple darwin -"),
        ("aarch64-apple-ios-sim", "aarch64 apple ios sim"),
        ("x86_64-pc-windows-msvc", "x86_64 pc windows msvc"),
        ("x86_64-pc-windows-gnu", "x86_64 pc windows gnu"),
        ("x86_64-unknown-freebsd", "x86_64 unknown freebsd -"),
        ("x86_64-linux-android", "x86_64 - linux android"),
        ("x86_64-fuchsia", "x86_64 - fuchsia -"),
        ("wasm32-unknown-unknown", "wasm32 unknown unknown -"),
        // A vendor or OS named like another platform's is not that platform.
        ("x86_64-windowsish-linux-gnu", "x86_64 windowsish linux gnu"),
        ("riscv64gc-unknown-linux-gnu-extra", "riscv64gc unknown linux gnu-extra"),
        ("x86_64", "x86_64 - - -"),
    ];
    for (host, want) in cases.iter() {
        let t = plan::triple(host);
        let mut fields = Vec::new();
        for f in [t.arch, t.vendor, t.os, t.env].iter() {
            fields.push(if f.is_empty() { "-" } else { *f });
        }
        assert_eq!(fields.join(" "), *want, "{}", host);
    }
    // Only the fields decide: a substring that names Windows or Apple elsewhere changes nothing.
    let p = plan::plan(&plan::Input { host: "x86_64-windowsish-linux-gnu", ..empty() });
    assert!(p.flags.contains(&"-fPIC"));
    assert_eq!(runtimes(&p), "libstdc++.a");
}

#[test]
fn sources_from_the_list() {
    let cases = [
        ("capi/abi.cpp\nsrc/a.cpp\n", "capi/abi.cpp src/a.cpp"),
        ("# comment\n\n  src/a.cpp  # why\r\nsrc/b.cpp", "src/a.cpp src/b.cpp"),
        ("#src/a.cpp\n", ""),
        ("", ""),
    ];
    for (text, want) in cases.iter() {
        assert_eq!(plan::sources(text).0.join(" "), *want, "{:?}", text);
    }
}

#[test]
fn source_costs_from_the_list() {
    let cases: [(&str, &[usize]); 8] = [
        (
            "capi/abi.cpp 533
src/a.cpp  7
",
            &[533, 7],
        ),
        (
            "# comment 5

src/a.cpp 0 # why
",
            &[0],
        ),
        // A source without a number, or with a word that is none: the split goes by bytes.
        (
            "src/a.cpp 10
src/b.cpp
",
            &[],
        ),
        (
            "src/a.cpp ten
",
            &[],
        ),
        (
            "src/a.cpp 10x
",
            &[],
        ),
        (
            "src/a.cpp -1
",
            &[],
        ),
        (
            "src/a.cpp 99999999999999999999
",
            &[],
        ),
        ("", &[]),
    ];
    for (text, want) in cases.iter() {
        assert_eq!(plan::sources(text).1, *want, "{:?}", text);
    }
    // The repository's list gives every source its cost.
    let (sources, costs) = plan::sources(include_str!("../../sources.txt"));
    assert_eq!(costs.len(), sources.len());
}

// The case table the tool's tests read too (tools/toolchain_test.cpp).
#[test]
fn manifest_dates_as_the_tool_reads_them() {
    let table = include_str!("manifest_dates.txt");
    let mut cases = 0;
    for line in table.lines() {
        if line.is_empty() || line.starts_with('#') {
            continue;
        }
        let bar = line.find(" |").unwrap_or_else(|| panic!("no ` | ` in {:?}", line));
        let want = if &line[..bar] == "-" { "" } else { &line[..bar] };
        let toml = unescaped(line.get(bar + 3..).unwrap_or(""));
        let toml: &'static str = Box::leak(toml.into_boxed_str());
        assert_eq!(plan::manifest_date(toml), want, "{:?}", line);
        cases += 1;
    }
    assert!(cases > 0);
}

fn unescaped(text: &str) -> String {
    let mut out = String::new();
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        if c != '\\' {
            out.push(c);
            continue;
        }
        match chars.next() {
            Some('n') => out.push('\n'),
            Some('r') => out.push('\r'),
            Some('t') => out.push('\t'),
            Some(other) => out.push(other),
            None => out.push('\\'),
        }
    }
    out
}

#[test]
fn job_limits() {
    let cases = [("", 1), ("0", 1), ("1", 1), ("2", 2), ("7", 7), ("8", 8), ("15", 8)];
    let more = [("99999999999999999999999", 8), ("2x", 1), ("-2", 1), (" 2", 1)];
    for (jobs, want) in cases.iter().chain(more.iter()) {
        assert_eq!(plan::job_limit(jobs), *want, "NUM_JOBS={:?}", jobs);
    }
}

#[test]
fn unity_files_by_free_tokens() {
    // NUM_JOBS's limit, the tokens free at once, whether there is a jobserver; the files, and
    // whether the second waits for a token.
    let cases = [
        (1, 0, true, 1, false),
        (1, 0, false, 1, false),
        // Two jobs and none free: cargo compiles something beside, whose token comes back.
        (2, 0, true, 2, true),
        (8, 0, true, 2, true),
        // Nothing to wait on without a jobserver.
        (2, 0, false, 1, false),
        (8, 0, false, 1, false),
        // A free token is used at once, and none is waited for beyond those.
        (2, 1, true, 2, false),
        (4, 1, true, 2, false),
        (8, 3, true, 4, false),
        (8, 7, true, 8, false),
    ];
    for (limit, free, jobserver, files, wait) in cases.iter() {
        assert_eq!(
            plan::unity_files(*limit, *free, *jobserver),
            (*files, *wait),
            "limit {}, {} free, jobserver {}",
            limit,
            free,
            jobserver
        );
    }
}

#[test]
fn unity_files_of_about_equal_size() {
    // The file of each source, in the order listed.
    let cases: [(&[usize], usize, &[usize]); 8] = [
        // Largest first, each into the lightest file so far.
        (&[10, 50, 30, 20], 2, &[0, 0, 1, 1]),
        (&[10, 50, 30, 20], 1, &[0, 0, 0, 0]),
        (&[10, 50, 30, 20], 4, &[3, 0, 1, 2]),
        (&[24, 23, 12, 9, 8, 6, 5, 4, 4, 3, 2, 2], 8, &[0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4]),
        // Equal sizes in the order listed, equal loads to the first file.
        (&[5, 5, 5], 2, &[0, 1, 0]),
        // Files that cannot be read count as empty, and are spread too.
        (&[0, 0, 0, 0], 2, &[0, 1, 0, 1]),
        // More files than sources: some stay empty.
        (&[7], 3, &[0]),
        (&[], 2, &[]),
    ];
    for (sizes, files, want) in cases.iter() {
        let late = vec![false; sizes.len()];
        assert_eq!(plan::unity_split(sizes, &late, *files), *want, "{:?} into {}", sizes, files);
    }
    // What reads rustc's answer goes into a unit of its own after the unity files, which starts
    // once rustc has answered; the others are balanced without it.
    let late: [(&[usize], &[bool], usize, &[usize]); 4] = [
        (&[10, 50, 30, 20, 5], &[false, false, false, false, true], 2, &[0, 0, 1, 1, 2]),
        (&[10, 50, 30, 20, 5], &[false, false, false, false, true], 1, &[0, 0, 0, 0, 1]),
        (&[40, 50, 30], &[true, false, true], 3, &[3, 0, 3]),
        (&[40, 50, 30], &[true, true, true], 2, &[2, 2, 2]),
    ];
    for (sizes, late, files, want) in late.iter() {
        assert_eq!(plan::unity_split(sizes, late, *files), *want, "{:?} {:?}", sizes, late);
    }
}

#[test]
fn quoted_includes_of_a_source() {
    let cases: [(&str, &[&str]); 7] = [
        ("#include \"tolvane_host_version.inc\"\n", &["tolvane_host_version.inc"]),
        (
            "#include \"src/version.h\"\n#include <cstdint>\n  #  include\t\"base/base.h\"\nint x;",
            &["src/version.h", "base/base.h"],
        ),
        // A mention is not an include, nor is an include that does not start its line.
        ("// tolvane_host_version.inc defines TOLVANE_RUSTC_VERSION_TEXT\n", &[]),
        ("int x; #include \"a.h\"\n", &[]),
        ("#include_next \"a.h\"\n#include \"b.h\"", &["b.h"]),
        // Unclosed.
        ("#include \"a.h\n\"b.h\"\n", &[]),
        ("", &[]),
    ];
    for (text, want) in cases.iter() {
        assert_eq!(plan::quoted_includes(text), *want, "{:?}", text);
    }
}

// An archive of `members` (name, contents), as `ar` writes them.
fn archive(members: &[(&str, &[u8])]) -> Vec<u8> {
    let mut a = b"!<arch>\n".to_vec();
    for (name, data) in members.iter() {
        let size = data.len();
        let header = format!("{:<16}{:<12}{:<6}{:<6}{:<8}{:<10}`\n", name, 0, 0, 0, 644, size);
        a.extend_from_slice(header.as_bytes());
        a.extend_from_slice(data);
        if data.len() % 2 == 1 {
            a.push(b'\n');
        }
    }
    a
}

#[test]
fn archive_symbol_index() {
    let index: &[u8] = b"\0\0\0\x02\0\0\0\x50\0\0\0\x50tolvane_expand\0tolvane_output_free\0";
    let object: &[u8] = b"\x7fELF...";
    let gnu = archive(&[("/", index), ("abi.o/", object)]);
    let sym64 = archive(&[("/SYM64/", index), ("abi.o/", object)]);
    let bsd = archive(&[("__.SYMDEF SORTED", index), ("abi.o", object)]);
    let mut long = b"__.SYMDEF SORTED\0\0\0\0".to_vec();
    long.extend_from_slice(index);
    let bsd_long = archive(&[("#1/20", &long), ("abi.o", object)]);
    let no_index = archive(&[("abi.o/", object)]);
    let long_names = archive(&[("//", b"tolvane_expand\0"), ("abi.o/", object)]);
    let mut cut = gnu.clone();
    cut.truncate(gnu.len() - object.len() - 70);
    let mut bad_size = gnu.clone();
    bad_size[58] = b'x';
    let mut bad_magic = gnu.clone();
    bad_magic[1] = b'?';
    let cases: [(&str, &[u8], &[u8]); 10] = [
        ("GNU", &gnu, index),
        ("GNU 64-bit", &sym64, index),
        ("BSD", &bsd, index),
        ("BSD long name", &bsd_long, &long),
        ("no index", &no_index, b""),
        ("long names first", &long_names, b""),
        ("cut short", &cut, b""),
        ("size not a number", &bad_size, b""),
        ("not an archive", &bad_magic, b""),
        ("empty", b"", b""),
    ];
    for (what, bytes, want) in cases.iter() {
        assert_eq!(plan::archive_index(bytes), *want, "{}", what);
    }
}

#[test]
fn version_include_text() {
    let cases = [
        (
            "rustc 1.95.0 (59807616e 2026-04-14)",
            "",
            "#define TOLVANE_RUSTC_VERSION_TEXT R\"tolvane(rustc 1.95.0 \
             (59807616e 2026-04-14))tolvane\"\n\
             #define TOLVANE_NIGHTLY_DATE R\"tolvane()tolvane\"\n",
        ),
        (
            "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc",
            "2026-05-20",
            "#define TOLVANE_RUSTC_VERSION_TEXT R\"tolvane(rustc 1.97.0-nightly \
             (e50aa6fba 2026-05-19)\nbinary: rustc)tolvane\"\n\
             #define TOLVANE_NIGHTLY_DATE R\"tolvane(2026-05-20)tolvane\"\n",
        ),
        // Control characters (C0, DEL, C1) become spaces; other text stays as it is.
        (
            "rustc\t1.95.0\x7f\u{85}\u{e9}\"\\",
            "",
            "#define TOLVANE_RUSTC_VERSION_TEXT R\"tolvane(rustc 1.95.0  \u{e9}\"\\)tolvane\"\n\
             #define TOLVANE_NIGHTLY_DATE R\"tolvane()tolvane\"\n",
        ),
        // A text that would end the raw string early gets another delimiter; so does a date.
        (
            "x)tolvane\" )tolvane1\"",
            "\")tolvane\"",
            "#define TOLVANE_RUSTC_VERSION_TEXT R\"tolvane2(x)tolvane\" )tolvane1\")tolvane2\"\n\
             #define TOLVANE_NIGHTLY_DATE R\"tolvane1(\")tolvane\")tolvane1\"\n",
        ),
    ];
    for (version, date, want) in cases.iter() {
        // The template's comments stay as they are.
        let got = plan::version_include(version, date);
        let defines: String = got.split_inclusive('\n').filter(|l| !l.starts_with("//")).collect();
        assert_eq!(defines, *want, "{:?}", version);
        assert_eq!(got.len() - defines.len(), plan::VERSION_HEADER.find("#define").unwrap());
    }
}

#[test]
fn no_msrv_allow_values() {
    assert_eq!(plan::no_msrv_allow(""), Ok(false));
    assert_eq!(plan::no_msrv_allow("1"), Ok(true));
    for v in ["0", "yes", "true", " 1"].iter() {
        let e = plan::no_msrv_allow(v).unwrap_err();
        assert_eq!(
            e,
            format!(
                "TOLVANE_NO_MSRV_ALLOW=\"{}\" is not understood: set it to 1 to leave out \
                 #[allow(clippy::incompatible_msrv)] (for `tolvane check --clippy`), or unset it",
                v
            )
        );
    }
}

#[test]
fn tool_variables_in_order() {
    let names = plan::tool_vars("CXX", "x86_64-unknown-linux-gnu");
    assert_eq!(
        names.join(" "),
        "CXX_x86_64-unknown-linux-gnu CXX_x86_64_unknown_linux_gnu HOST_CXX CXX"
    );
    // (values in that order, empty allowed, what is used)
    let cases: [(&[Option<&'static str>], bool, Option<&str>); 6] = [
        (&[None, None, None, None], false, None),
        (&[None, Some("clang++"), Some("g++"), Some("c++")], false, Some("clang++")),
        (&[None, None, None, Some("c++")], false, Some("c++")),
        // An empty value is passed over, but for CXXSTDLIB, where it means no runtime.
        (&[Some(""), None, Some("g++"), None], false, Some("g++")),
        (&[Some(""), None, Some("stdc++"), None], true, Some("")),
        (&[Some(""), None, None, None], false, None),
    ];
    for (values, empty, want) in cases.iter() {
        assert_eq!(plan::first_set(values, *empty), *want, "{:?}", values);
    }
}

#[test]
fn how_rustc_is_asked() {
    // (RUSTC_WRAPPER, RUSTC, the command before `--version`)
    let cases = [
        ("", "", "rustc"),
        ("", "/opt/rust/bin/rustc", "/opt/rust/bin/rustc"),
        ("sccache", "rustc", "sccache rustc"),
        ("", "/t/bin/clippy-driver", "/t/bin/clippy-driver --rustc"),
        ("/ra/wrapper", "C:\\t\\clippy-driver.exe", "/ra/wrapper C:\\t\\clippy-driver.exe --rustc"),
    ];
    for (wrapper, rustc, want) in cases.iter() {
        assert_eq!(plan::rustc_argv(wrapper, rustc).join(" "), *want, "{} {}", wrapper, rustc);
    }
    // A wrapper's answer is used only when it is a compiler's.
    let answers = [
        ("rustc 1.95.0 (59807616e 2026-04-14)", true),
        ("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", true),
        ("clippy 0.1.95 (59807616e 2026-04-14)", false),
        ("sccache 0.8.1", false),
        ("", false),
    ];
    for (text, want) in answers.iter() {
        assert_eq!(plan::compiler_answer(text), *want, "{:?}", text);
    }
    let nightly = [
        ("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", true),
        ("rustc 1.97.0-nightly", true),
        ("rustc 1.96.0-beta.3 (5c1a2a3c4 2026-05-02)", false),
        ("rustc 1.97.0-dev", false),
        ("rustc 1.95.0 (59807616e 2026-04-14)", false),
    ];
    for (text, want) in nightly.iter() {
        assert_eq!(plan::is_nightly(text), *want, "{:?}", text);
    }
}

#[test]
fn what_a_failed_compile_says_about_the_version() {
    let version = "error: static assertion failed: tolvane: cannot read the output of \
                   `rustc --version`: rustc one.two";
    let date = "error: static assertion failed: tolvane: cannot read the nightly date: 2026-02-30";
    let argv: &[&str] = &["sccache", "rustc"];
    // (the compiler's messages, pretended, the error)
    let cases = [
        (
            version,
            false,
            "tolvane cannot read what `sccache rustc --version` printed: \"rustc one.two\" \
             (expected the form `rustc 1.85.0 (4d91de4e4 2025-02-17)`; set RUSTC to such a \
             compiler)",
        ),
        (
            version,
            true,
            "tolvane cannot read TOLVANE_PRETEND_RUSTC_VERSION=\"rustc one.two\" (expected the \
             form `rustc 1.85.0 (4d91de4e4 2025-02-17)`)",
        ),
        (
            date,
            false,
            "tolvane cannot read the nightly date \"2026-02-30\" of `sccache rustc` (from its \
             lib/rustlib/multirust-channel-manifest.toml)",
        ),
        // Any other failure is the compiler's own to show.
        ("error: expected ';' before '}' token", false, ""),
        ("", true, ""),
    ];
    for (log, pretend, want) in cases.iter() {
        let got =
            plan::version_failure(log.as_bytes(), "rustc one.two", "2026-02-30", argv, *pretend);
        assert_eq!(got, *want, "{:?}", log);
    }
}

#[test]
fn object_names() {
    assert_eq!(plan::object_name("src/expand.cpp"), "src_expand.cpp");
    assert_eq!(plan::object_name("capi\\abi.cpp"), "capi_abi.cpp");
}

#[test]
fn errors_that_mean_no_such_program() {
    struct Case {
        error: &'static str,
        not_found: bool,
    }
    let cases = [
        Case { error: "No such file or directory (os error 2)", not_found: true },
        Case { error: "Datei oder Verzeichnis nicht gefunden (os error 2)", not_found: true },
        Case { error: "Permission denied (os error 13)", not_found: false },
        Case { error: "Argument list too long (os error 7)", not_found: false },
        Case { error: "Read-only file system (os error 30)", not_found: false },
        Case { error: "Exec format error (os error 8)", not_found: false },
        Case { error: "Invalid argument (os error 22)", not_found: false },
        Case { error: "nul byte found in provided data", not_found: false },
        Case { error: "", not_found: false },
    ];
    for c in &cases {
        assert_eq!(plan::not_found(c.error), c.not_found, "{:?}", c.error);
    }
}

#[test]
fn digests_tell_where_parts_end() {
    let cases: [((&[&str], &[u8]), (&[&str], &[u8])); 5] = [
        ((&["ab", "c"], b""), (&["a", "bc"], b"")),
        ((&["ab"], b""), (&["ab", ""], b"")),
        ((&["\0"], b""), (&[""], b"")),
        ((&["a"], b"b"), (&["ab"], b"")),
        ((&[], b"rustc 1.56.0"), (&[], b"rustc 1.57.0")),
    ];
    for (a, b) in cases.iter() {
        assert_ne!(plan::digest(a.0, a.1), plan::digest(b.0, b.1), "{:?} {:?}", a, b);
        assert_eq!(plan::digest(a.0, a.1), plan::digest(a.0, a.1));
        assert_eq!(plan::digest(a.0, a.1).len(), 32);
    }
}

// What a unit's object is stamped with; each case changes one thing.
struct Stamped {
    cxx: Option<&'static str>,
    cxxflags: Option<&'static str>,
    no_msrv_allow: bool,
    host: &'static str,
    out_dir: &'static str,
    compiler: &'static str,
    inputs: &'static str,
    unit: &'static str,
    version: &'static str,
}

const STAMPED: Stamped = Stamped {
    cxx: Some("g++"),
    cxxflags: None,
    no_msrv_allow: false,
    host: "x86_64-unknown-linux-gnu",
    out_dir: "/t/debug/build/tolvane-1/out",
    compiler: "/usr/bin/x86_64-linux-gnu-g++-12 1043400 1700000000",
    inputs: "the sources and their headers",
    unit: "#include \"R/src/a.cpp\"\n#include \"R/src/b.cpp\"\n",
    version: "",
};

fn stamp(s: &Stamped) -> &'static str {
    let p = plan::plan(&plan::Input {
        host: s.host,
        cxx: s.cxx,
        cxxflags: s.cxxflags,
        no_msrv_allow: s.no_msrv_allow,
        out_dir: s.out_dir,
        ..empty()
    });
    let build = plan::build_stamp(&p, s.out_dir, s.compiler, s.host, s.inputs);
    plan::unit_stamp(build, s.unit, s.version)
}

#[test]
fn what_a_kept_object_is_stamped_with() {
    let base = stamp(&STAMPED);
    let changed = [
        ("a source or a header", Stamped { inputs: "a header edited", ..STAMPED }),
        ("the unity file", Stamped { unit: "#include \"R/src/a.cpp\"\n", ..STAMPED }),
        (
            "the version header",
            Stamped { version: "#define TOLVANE_RUSTC_VERSION_TEXT 1", ..STAMPED },
        ),
        ("CXXFLAGS", Stamped { cxxflags: Some("-O2"), ..STAMPED }),
        ("TOLVANE_NO_MSRV_ALLOW", Stamped { no_msrv_allow: true, ..STAMPED }),
        ("CXX", Stamped { cxx: Some("clang++"), ..STAMPED }),
        ("a launcher", Stamped { cxx: Some("ccache g++"), ..STAMPED }),
        (
            "the compiler's file",
            Stamped { compiler: "/usr/bin/x86_64-linux-gnu-g++-12 1043400 1700000001", ..STAMPED },
        ),
        ("the host", Stamped { host: "aarch64-unknown-linux-gnu", ..STAMPED }),
        ("the host's flags", Stamped { host: "x86_64-pc-windows-gnu", ..STAMPED }),
    ];
    for (what, s) in changed.iter() {
        assert_ne!(stamp(s), base, "{} changed and the stamp did not", what);
    }
    // Another target directory's OUT_DIR (which holds only the version header) is the same build.
    assert_eq!(
        stamp(&Stamped { out_dir: "/t/tolvane-check/1.56/debug/build/tolvane-1/out", ..STAMPED }),
        base
    );
}

#[test]
fn unity_files_the_kept_objects_hold() {
    // The count the tokens ask for, which splits the kept objects hold whole; the count.
    let cases: [(usize, &[bool], usize); 6] = [
        (2, &[false, false, false], 2),
        (2, &[false, true, true], 2),
        (3, &[false, true, false], 2),
        (1, &[false, false, true], 3),
        (4, &[true, false, false, false], 1),
        (8, &[], 8),
    ];
    for (preferred, complete, want) in cases.iter() {
        assert_eq!(plan::pick_files(*preferred, complete), *want, "{} {:?}", preferred, complete);
    }
}

#[test]
fn folders_of_paths() {
    let folders = [("/r/src/a.h", "/r/src"), ("a.h", ""), ("/a.h", ""), ("C:\\r\\a.h", "C:\\r")];
    for (path, want) in folders.iter() {
        assert_eq!(plan::parent(path), *want, "{:?}", path);
    }
}

// src/version.cpp compiled against each header the build script can write, and what the build
// script makes of the compiler's messages: the static_asserts' texts and the header's format
// must agree with plan.rs, and only a compile shows that.
#[test]
fn the_version_source_and_the_build_script_agree() {
    let root = std::path::Path::new(file!()).parent().unwrap().parent().unwrap().parent().unwrap();
    let root = if root.as_os_str().is_empty() { std::path::Path::new(".") } else { root };
    let cxx = std::env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let dir = std::env::temp_dir().join(format!("tolvane-plan-test-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    // The version, the nightly date; what the build script reports ("" for a compile that works).
    let cases = [
        ("rustc 1.85.0 (4d91de4e4 2025-02-17)", "", ""),
        ("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", "2026-05-20", ""),
        (
            "x)tolvane\" rustc 1.85.0 (4d91de4e4 2025-02-17)",
            "",
            "tolvane cannot read what `rustc --version` printed",
        ),
        (
            "rustc one.two",
            "",
            "tolvane cannot read what `rustc --version` printed: \"rustc one.two\"",
        ),
        (
            "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)",
            "2026-13-40",
            "tolvane cannot read the nightly date \"2026-13-40\"",
        ),
    ];
    for (version, date, want) in cases.iter() {
        std::fs::write(dir.join(plan::VERSION_INCLUDE), plan::version_include(version, date))
            .unwrap();
        let out = std::process::Command::new(&cxx)
            .args(&["-std=c++17", "-fsyntax-only", "-I"])
            .arg(root)
            .arg("-I")
            .arg(&dir)
            .arg(root.join("src/version.cpp"))
            .output()
            .unwrap();
        let said = plan::version_failure(&out.stderr, version, date, &["rustc"], false);
        assert!(said.starts_with(want), "{:?} {:?}: got {:?}", version, date, said);
        assert_eq!(
            out.status.success(),
            want.is_empty(),
            "{:?}: {}",
            version,
            String::from_utf8_lossy(&out.stderr)
        );
    }
    std::fs::remove_dir_all(&dir).unwrap();
}
