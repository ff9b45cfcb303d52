pub fn use_void(r: Result<u32, Void>) -> u32 {
    r.void_unwrap()
}
