const _: bool = tolvane::cfg!(any(,));
