const _: bool = tolvane::cfg!(not());
