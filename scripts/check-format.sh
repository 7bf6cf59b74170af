#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what
# clang-format (the repository's .clang-format, clang-format 14) makes of it.
# With --fix it formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = "--fix" ] && fix=1
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
unformatted=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "format: ${#files[@]} files formatted"
  exit 0
fi
if [ $fix -eq 1 ]; then
  clang-format -i "${unformatted[@]}"
  echo "format: formatted ${#unformatted[@]} files"
  exit 0
fi
echo "format: these files differ from clang-format (scripts/check-format.sh --fix formats them):"
printf '  %s\n' "${unformatted[@]}"
exit 1
