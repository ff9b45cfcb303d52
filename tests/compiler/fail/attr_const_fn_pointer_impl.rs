pub trait Tr {}
#[tolvane::attr(since(1.0), const)]
impl Tr for fn() {}
// The misapplied attribute drops its item: else the impls would conflict.
impl Tr for fn() {}
