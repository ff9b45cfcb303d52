cfg_if! {
    if #[cfg(any())] {
        pub fn which() -> u32 { 0 }
    } else if #[cfg(all())] {
        pub fn which() -> u32 { 1 }
        pub struct Chosen;
    } else {
        pub fn which() -> u32 { 2 }
    }
}

cfg_if! {
    if #[cfg(all())] {
        pub const ONLY: u32 = 3;
    }
}

pub fn use_cfg_if() -> u32 {
    let _ = Chosen;
    which() + ONLY
}
