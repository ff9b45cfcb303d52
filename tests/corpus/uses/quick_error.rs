quick_error! {
    /// An error with every kind of variant.
    #[derive(Debug)]
    pub enum Error {
        Io(err: std::io::Error) {
            from()
            display("I/O error: {}", err)
            source(err)
        }
        Utf8(err: std::str::Utf8Error) {
            display("not UTF-8")
        }
        Parse { line: usize, text: String } {
            display("line {}: {}", line, text)
        }
        Plain {}
        Other(err: Box<dyn std::error::Error + Send + Sync>) {
            source(&**err)
        }
    }
}

quick_error! {
    #[derive(Debug, PartialEq)]
    enum Private {
        Code(n: u32) { display("code {}", n) }
    }
}

pub fn use_errors() -> String {
    let e: Error = std::io::Error::new(std::io::ErrorKind::Other, "x").into();
    format!("{} {:?}", e, Private::Code(1))
}
