const _: bool = tolvane::cfg!(any(stable,,beta));
