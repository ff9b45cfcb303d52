const _: bool = tolvane::cfg!(not(stable, beta));
