const _: bool = tolvane::cfg!(Stable);
