# The committed formats: rustfmt.toml for the Rust package and its example, .clang-format for
# every C++ file in the tree.
set -euo pipefail
cd "$ROOT"
cargo fmt --check
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
