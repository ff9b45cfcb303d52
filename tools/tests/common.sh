# What the tool's shell tests share, sourced by each after `set -uo pipefail`: `tolvane`, the
# absolute path of the program given as the first argument; `here`, this folder; `root`, the
# tree's root; `work`, a scratch directory removed on exit; and `fail`, which reports a failure
# and goes on, leaving `failed` at 1 for the script's exit status.
tolvane="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
