const _: bool = tolvane::cfg!(since(3000-01-01));
