#!/usr/bin/env bash
# The include check passes on the real tree and fails on a copy with a planted upward include, and on one
# with an SDL header outside platform/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-includes.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$check" "$root" > /dev/null

plant() {  # plant FILE LINE: a copy of the tree with LINE added at the top of FILE
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree"
  cp -r "$root"/framework "$root"/vm "$root"/app "$tmp/tree/"
  { echo "$2"; cat "$tmp/tree/$1"; } > "$tmp/tree/$1.new" && mv "$tmp/tree/$1.new" "$tmp/tree/$1"
}

plant framework/fatal.cpp '#include "app/player.h"'
if out=$("$check" "$tmp/tree" 2>&1); then echo "an upward include passed"; exit 1; fi
grep -q 'framework/fatal.cpp:1: framework/ may not include app/' <<< "$out" || { echo "$out"; exit 1; }

plant vm/compiled.cpp '#include <SDL2/SDL.h>'
if out=$("$check" "$tmp/tree" 2>&1); then echo "an SDL header outside platform/ passed"; exit 1; fi
grep -q 'vm/compiled.cpp:1: only platform/ includes' <<< "$out" || { echo "$out"; exit 1; }
echo "check_includes_test: passed"
