const _: bool = tolvane::cfg!(stable(1.34, 1.35));
