const _: bool = tolvane::cfg!(since(-1));
