// The build script's command lines for every platform, checked on any machine: compiled with
// `rustc --test` by tests/run.d/25-platforms.sh.
#[path = "../../rust/build/plan.rs"]
#[allow(dead_code)]
mod plan;

struct Case {
    host: &'static str,
    cxx: Option<&'static str>,
    cxxflags: Option<&'static str>,
    cxxstdlib: Option<&'static str>,
    ar: Option<&'static str>,
    crt_static: bool,
    // What the plan gives, each list joined with spaces.
    compiler: &'static str,
    flags: &'static str,
    archive: &'static str,
    runtime: &'static str,
    link: &'static str,
}

const ELF_LINK: &str = "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
                        rustc-link-arg=-Wl,--exclude-libs,ALL rustc-link-arg=-Wl,--no-undefined";
const BASE_LINK: &str = "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx";

fn case(host: &'static str, cxx: Option<&'static str>) -> Case {
    Case {
        host,
        cxx,
        cxxflags: None,
        cxxstdlib: None,
        ar: None,
        crt_static: false,
        compiler: "",
        flags: "",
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
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, None)
    });
    // CXXFLAGS come after the build's own flags, the neutralisers after them.
    v.push(Case {
        cxxflags: Some("-O2 -flto=auto  -march=native"),
        compiler: "g++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -O2 -flto=auto \
                -march=native -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("g++"))
    });
    // clang++ with libc++ from its flags: libc++ and libc++abi, and no second -stdlib.
    v.push(Case {
        cxxflags: Some("-stdlib=libc++"),
        compiler: "clang++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -stdlib=libc++ -fno-lto \
                -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++"))
    });
    // ... or from CXX's own words.
    v.push(Case {
        compiler: "clang++ -stdlib=libc++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++ -stdlib=libc++"))
    });
    // CXXSTDLIB=c++ with clang++ compiles against libc++ too.
    v.push(Case {
        cxxstdlib: Some("c++"),
        compiler: "/usr/bin/clang++-14",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -stdlib=libc++ -I R -I O -fno-lto \
                -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case(linux, Some("/usr/bin/clang++-14"))
    });
    // CXXSTDLIB names another runtime, or none at all.
    v.push(Case {
        cxxstdlib: Some("stdc++"),
        compiler: "clang++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("clang++"))
    });
    v.push(Case {
        cxxstdlib: Some(""),
        compiler: "g++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "",
        link: ELF_LINK,
        ..case(linux, Some("g++"))
    });
    // A launcher before the compiler; AR from the environment.
    v.push(Case {
        ar: Some("llvm-ar"),
        compiler: "ccache clang++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "llvm-ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case(linux, Some("ccache clang++"))
    });
    // musl and the BSDs are ELF systems too; FreeBSD's libc++ sits on libcxxrt.
    v.push(Case {
        compiler: "c++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-linux-musl", None)
    });
    v.push(Case {
        compiler: "c++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libcxxrt.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-freebsd", None)
    });
    v.push(Case {
        compiler: "c++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libc++.a libc++abi.a",
        link: ELF_LINK,
        ..case("x86_64-unknown-openbsd", None)
    });
    // macOS: the system's shared libc++, no ELF linker flags.
    v.push(Case {
        compiler: "c++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -stdlib=libc++ -I R -I O -fno-lto \
                -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "",
        link: "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
               rustc-link-lib=dylib=c++",
        ..case("aarch64-apple-darwin", None)
    });
    v.push(Case {
        cxxflags: Some("-stdlib=libc++ -g"),
        compiler: "clang++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -fPIC -I R -I O -stdlib=libc++ -g -fno-lto \
                -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "",
        link: "rustc-link-search=native=O rustc-link-lib=static=tolvane_cxx \
               rustc-link-lib=dylib=c++",
        ..case("x86_64-apple-darwin", Some("clang++"))
    });
    // Windows MSVC: cl.exe, lib.exe, the CRT Rust links (dynamic unless crt-static).
    v.push(Case {
        compiler: "cl",
        flags: "/nologo /std:c++17 /permissive- /utf-8 /EHsc /O1 /MD /IR /IO /GL-",
        archive: "lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, None)
    });
    v.push(Case {
        crt_static: true,
        cxxflags: Some("/W4"),
        compiler: "C:\\VS\\bin\\CL.EXE",
        flags: "/nologo /std:c++17 /permissive- /utf-8 /EHsc /O1 /MT /IR /IO /W4 /GL-",
        archive: "lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, Some("C:\\VS\\bin\\CL.EXE"))
    });
    // clang-cl takes cl's options and archives with llvm-lib.
    v.push(Case {
        compiler: "clang-cl",
        flags: "/nologo /std:c++17 /permissive- /utf-8 /EHsc /O1 /MD /IR /IO /GL-",
        archive: "llvm-lib /NOLOGO /OUT:O/tolvane_cxx.lib",
        runtime: "",
        link: BASE_LINK,
        ..case(msvc, Some("clang-cl"))
    });
    // Windows GNU (MinGW): g++ with its runtime linked statically, no -fPIC, no ELF flags;
    // a cross compiler archives with its own ar.
    v.push(Case {
        compiler: "x86_64-w64-mingw32-g++",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -I R -I O -fno-lto -fno-sanitize=all",
        archive: "x86_64-w64-mingw32-ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a libwinpthread.a?",
        link: BASE_LINK,
        ..case("x86_64-pc-windows-gnu", Some("x86_64-w64-mingw32-g++"))
    });
    v.push(Case {
        compiler: "C:\\msys64\\mingw64\\bin\\g++.exe",
        flags: "-std=c++17 -Og -g0 -fvisibility=hidden -I R -I O -fno-lto -fno-sanitize=all",
        archive: "ar crs O/libtolvane_cxx.a",
        runtime: "libstdc++.a libwinpthread.a?",
        link: BASE_LINK,
        ..case("x86_64-pc-windows-gnu", Some("C:\\msys64\\mingw64\\bin\\g++.exe"))
    });
    v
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
            cxxflags: c.cxxflags,
            cxxstdlib: c.cxxstdlib,
            ar: c.ar,
            crt_static: c.crt_static,
            root: "R",
            out_dir: "O",
        };
        let p = plan::plan(&input);
        let got = [spaced(p.cxx), spaced(p.flags), spaced(p.ar), spaced(p.runtime), spaced(p.link)];
        let want = [c.compiler, c.flags, c.archive, c.runtime, c.link];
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
        cxxflags: None,
        cxxstdlib: None,
        ar: None,
        crt_static: false,
        root: "R",
        out_dir: "O",
    }
}

#[test]
fn compiler_kinds() {
    let cases = [
        ("g++", plan::GNU),
        ("c++", plan::GNU),
        ("x86_64-w64-mingw32-g++", plan::GNU),
        ("clang++", plan::CLANG),
        ("/usr/bin/clang++-14", plan::CLANG),
        ("cl", plan::MSVC),
        ("C:\\VS\\bin\\cl.exe", plan::MSVC),
        ("clang-cl.exe", plan::CLANG_CL),
    ];
    for (cxx, kind) in cases.iter() {
        assert_eq!(plan::kind_of(cxx), *kind, "{}", cxx);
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
