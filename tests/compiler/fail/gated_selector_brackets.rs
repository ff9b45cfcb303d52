#[tolvane::gated]
enum E {
    #[tolvane::since[1.34]]
    A,
}
