#!/usr/bin/env bash
# Checks that every C and C++ file follows .clang-format and every interface file follows
# ui/.prettierrc; with --fix, rewrites them instead. Only files git tracks (or would track) count.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
fix=0
[ "${1:-}" = "--fix" ] && fix=1

mapfile -t native < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp' | grep -v '^ui/')
mapfile -t web < <(git ls-files --cached --others --exclude-standard -- 'ui/*.ts' 'ui/*.js' 'ui/*.mjs' 'ui/*.cjs' \
  'ui/*.svelte' 'ui/*.css' | grep -v '^ui/static/' | sed 's|^ui/||')

status=0
if [ "$fix" -eq 1 ]; then
  clang-format -i "${native[@]}"
  (cd ui && npx prettier --log-level warn --write "${web[@]}")
else
  clang-format --dry-run --Werror "${native[@]}" || status=1
  (cd ui && npx prettier --log-level warn --check "${web[@]}") || status=1
  [ "$status" -eq 0 ] || echo "format: files above do not follow the project's style; run: bash scripts/format.sh --fix" >&2
fi
exit "$status"
