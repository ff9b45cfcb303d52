pub const X: u32 = tolvane::cfg!(stable);
