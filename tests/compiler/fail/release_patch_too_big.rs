const _: bool = tolvane::cfg!(before(1.31.65536));
