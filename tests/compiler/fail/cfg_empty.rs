const _: bool = tolvane::cfg!();
