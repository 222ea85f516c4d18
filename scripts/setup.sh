#!/usr/bin/env bash
# Installs what VoxQuill needs on Debian 12: with --app only what building and running the program
# takes; without it also what the tests, fixtures and benchmarks need. Idempotent: packages already
# present are not touched, pinned npm packages are fetched once and checked by hash.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lists=("$root/scripts/apt-packages.txt")
[ "${1:-}" = "--app" ] || lists+=("$root/scripts/apt-packages-tests.txt")
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d')
command -v node >/dev/null 2>&1 || wanted+=(nodejs npm)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$root/scripts/fetch-deps.sh"

# Interface dependencies, pinned by the lockfile.
stamp="$root/ui/node_modules/.lock-stamp"
want="$(sha256sum "$root/ui/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
