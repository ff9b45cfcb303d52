const _: bool = tolvane::cfg!(nightly(2025-01));
