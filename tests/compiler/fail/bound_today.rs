const _: bool = tolvane::cfg!(since(x));
