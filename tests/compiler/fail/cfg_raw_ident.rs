const _: bool = tolvane::cfg!(r#stable);
