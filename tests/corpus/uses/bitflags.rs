bitflags! {
    /// Flags with a doc comment, derives and a composite.
    #[derive(Default)]
    pub struct Flags: u32 {
        const A = 0b001;
        const B = 0b010;
        const AB = Self::A.bits | Self::B.bits;
    }
}

bitflags! {
    struct Small: u8 {
        const X = 1;
    }
    pub(crate) struct Wide: u64 {
        const Y = 1 << 40;
    }
}

pub fn use_flags() -> u32 {
    let f = Flags::A | Flags::B;
    let _ = (Small::X, Wide::Y, Flags::default());
    (f - Flags::A).bits()
}
