const _: bool = tolvane::cfg!(stable beta);
