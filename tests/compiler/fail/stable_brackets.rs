const _: bool = tolvane::cfg!(stable[1.34]);
