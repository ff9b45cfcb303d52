mod control;
mod gated;

pub use control::control;
pub use gated::*;
