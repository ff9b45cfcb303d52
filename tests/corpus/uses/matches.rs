pub fn use_matches(c: char, n: Option<u32>) -> bool {
    assert_matches!(n, Some(_) | None);
    debug_assert_matches!(c, 'a'..='z' | _);
    matches!(c, 'a'..='z' | 'A'..='Z') && matches!(n, Some(x) if x > 1)
}
