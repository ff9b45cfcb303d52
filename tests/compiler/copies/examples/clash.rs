// Each copy reports the misuse in its own words.

#[tolvane::attr(all(), const)]
struct ByOriginal;

#[tolvane2::attr(all(), const)]
struct ByCopy;

fn main() {}
