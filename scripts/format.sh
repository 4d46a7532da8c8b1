#!/usr/bin/env bash
# Formats the whole tree in place: Prettier over frontend/ and e2e/, clang-format over the C++
# of backend/ and bench/. With --check it writes nothing and fails on a file that would change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=${1:-}
[[ -z $check || $check == --check ]] || { echo "usage: $0 [--check]" >&2; exit 2; }

if [[ $check ]]; then prettier=(--check --log-level warn); clang=(--dry-run --Werror); else prettier=(--write --log-level warn); clang=(-i); fi

status=0
for dir in frontend e2e; do
  (cd "$root/$dir" && npx prettier "${prettier[@]}" .) || status=1
done
git -C "$root" ls-files -z -- 'backend/*.cpp' 'backend/*.hpp' 'bench/*.cpp' 'bench/*.hpp' |
  (cd "$root" && xargs -0 clang-format-19 "${clang[@]}") || status=1
exit $status
