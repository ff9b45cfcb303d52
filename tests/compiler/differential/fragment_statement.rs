// output: 2
// A gate on a statement that is an `expr` fragment and its `;`: a method call, and an assignment,
// which rustc takes as a statement only when no attribute stands on it.
use std::sync::atomic::{AtomicU32, Ordering};
use std::sync::Mutex;

static N: AtomicU32 = AtomicU32::new(0);
static M: Mutex<u32> = Mutex::new(0);

macro_rules! count {
    ($call:expr, $assign:expr) => {
        #[tolvane::gated]
        fn count() -> u32 {
            #[tolvane::since(1.0)]
            $call;
            #[tolvane::before(1.0)]
            $call;
            #[tolvane::since(1.0)]
            $assign;
            #[tolvane::before(1.0)]
            $assign;
            N.load(Ordering::Relaxed) + *M.lock().unwrap()
        }
    };
}
count!(N.fetch_add(1, Ordering::Relaxed), *M.lock().unwrap() += 1);

fn main() {
    println!("{}", count());
}
