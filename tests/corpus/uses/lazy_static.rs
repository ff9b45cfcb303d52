extern crate std;
use self::std::boxed::Box;
use self::std::string::String;
use self::std::vec::Vec;

lazy_static! {
    static ref NUMBERS: Vec<u32> = Vec::from([1, 2, 3]);
    pub static ref NAME: String = String::from("corpus");
    pub(crate) static ref CALLBACK: Box<dyn Fn() -> u32 + Sync> = Box::new(|| 7);
}

pub fn use_statics() -> usize {
    crate::initialize(&NUMBERS);
    NUMBERS.len() + NAME.len() + (*CALLBACK)() as usize
}
