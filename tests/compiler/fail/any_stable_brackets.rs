const _: bool = tolvane::cfg!(any(stable[1.34]));
