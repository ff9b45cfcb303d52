pub trait Shape {
    fn area(&self) -> f64;
}
pub trait Solid: Shape {}

pub struct Point {
    pub x: u32,
    pub y: u32,
}

pub enum Either2 {
    L { a: u8 },
    R(u8),
}

assert_cfg!(any(unix, windows, not(unix)));
assert_eq_align!(u32, i32, f32);
assert_eq_size!(u64, [u8; 8], i64);
assert_fields!(Point: x, y);
assert_fields!(Either2::L: a);
assert_impl_all!(u32: Copy, Send, Sync);
assert_impl_any!(&'static str: Copy, Clone);
assert_impl_one!(u8: Copy, Shape);
assert_not_impl_all!(core::cell::Cell<u8>: Sync, Clone);
assert_not_impl_any!(*const u8: Send, Sync);
assert_obj_safe!(Shape, Solid);
assert_trait_sub_all!(Solid: Shape);
assert_trait_super_all!(Shape: Solid);
assert_type_eq_all!(u8, u8);
assert_type_ne_all!(u8, u16, u32);
const_assert!(1 < 2);
const_assert_eq!(4, 2 + 2);
const_assert_ne!(1, 2);

pub fn use_assertions(a: &u32, b: &i32) {
    assert_eq_size_ptr!(a, b);
    assert_eq_size_val!(*a, *b);
}
