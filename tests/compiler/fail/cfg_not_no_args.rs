const _: bool = tolvane::cfg!(all(not));
