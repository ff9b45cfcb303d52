use std::rc::Rc;
use std::sync::Arc;

pub trait Base: Downcast {
    fn value(&self) -> u32 {
        0
    }
}
impl_downcast!(Base);

pub trait Generic<T>: Downcast where T: Copy {}
impl_downcast!(Generic<T> where T: Copy);

pub trait Assoc: Downcast {
    type H;
}
impl_downcast!(Assoc assoc H);

pub trait Concrete<T>: Downcast {}
impl_downcast!(concrete Concrete<u8>);

pub trait Shared: DowncastSync {}
impl_downcast!(sync Shared);

pub struct Foo(u32);
impl Base for Foo {}
impl Generic<u8> for Foo {}
impl Assoc for Foo {
    type H = Box<dyn Fn() -> u32 + Send>;
}
impl Concrete<u8> for Foo {}
impl Shared for Foo {}

pub fn use_downcasts() -> bool {
    let b: Box<dyn Base> = Box::new(Foo(1));
    let r: Rc<dyn Generic<u8>> = Rc::new(Foo(2));
    let a: Arc<dyn Shared> = Arc::new(Foo(3));
    let c: &dyn Concrete<u8> = &Foo(4);
    let h: &dyn Assoc<H = Box<dyn Fn() -> u32 + Send>> = &Foo(5);
    b.is::<Foo>()
        && b.downcast_ref::<Foo>().map(|f| f.0) == Some(1)
        && r.downcast_rc::<Foo>().is_ok()
        && a.downcast_arc::<Foo>().is_ok()
        && c.is::<Foo>()
        && h.is::<Foo>()
}
