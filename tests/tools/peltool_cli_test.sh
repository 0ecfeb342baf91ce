#!/usr/bin/env bash
# peltool from the command line: build, dump and rebuild give the same bytes; info reports the streams and
# classes; broken JSON names file:line:column; a truncated block is a clear error. Exit status 1 either way.
# Usage: peltool_cli_test.sh PELTOOL EXAMPLES_DIR
set -u
peltool=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$peltool" build "$examples/minimal.json" -o "$work/p.dat" || fail "build of minimal.json"
"$peltool" dump "$work/p.dat" > "$work/d.json" || fail "dump"
"$peltool" build "$work/d.json" -o "$work/q.dat" || fail "build of the dump"
cmp "$work/p.dat" "$work/q.dat" || fail "the rebuilt block differs"
"$peltool" dump "$work/p.dat" -o "$work/d2.json" && cmp "$work/d.json" "$work/d2.json" || fail "dump -o"
"$peltool" dump "$work/p.dat" > /dev/full 2> /dev/null && fail "a dump to a full disk reports success"
"$peltool" build / -o "$work/dir.dat" 2> /dev/null; [ $? -eq 1 ] || fail "build of a directory"

# Every project of the repository survives build, dump, build byte for byte.
for project in "$examples"/*.json "$examples"/../tests/scenes/*.json; do
  [ -f "$project" ] || continue
  name=$(basename "$project" .json)
  "$peltool" build "$project" -o "$work/$name.a.dat" 2> /dev/null || continue  # scenes meant to fail
  "$peltool" dump "$work/$name.a.dat" -o "$work/$name.dump.json" || fail "dump of $name"
  "$peltool" build "$work/$name.dump.json" -o "$work/$name.b.dat" || fail "build of the dump of $name"
  cmp -s "$work/$name.a.dat" "$work/$name.b.dat" || fail "the rebuilt $name differs"
done

# A value the player refuses when loading is refused at build time already, with no output written.
printf '{"class": "TPelApplication", "OwnedItems": [{"class": "TPelLibrary", "GlobalsSize": 2000000000}]}' \
  > "$work/refused.json"
"$peltool" build "$work/refused.json" -o "$work/refused.dat" 2> "$work/err.txt"
status=$?
[ $status -eq 1 ] || fail "a refused value builds with status $status"
grep -q "refused.json: the player would refuse this project: byte [0-9]*: TPelLibrary: GlobalsSize" \
  "$work/err.txt" || fail "refused value message: $(cat "$work/err.txt")"
[ ! -e "$work/refused.dat" ] || fail "a refused project still wrote an output"

info=$("$peltool" info "$work/p.dat") || fail "info"
for expected in "ptFloat" "ptPointer" "TPelApplication" "malformed: nothing"; do
  grep -q "$expected" <<<"$info" || fail "info lacks $expected: $info"
done
[ "$(grep -c ' bytes' <<<"$info")" -ge 15 ] || fail "info shows fewer than 14 stream sizes"

printf '{\n  "class": "TPelApplication",\n  "WindowTitle": "x",,\n}\n' > "$work/broken.json"
"$peltool" build "$work/broken.json" -o "$work/b.dat" 2> "$work/err.txt"
status=$?
[ $status -eq 1 ] || fail "broken JSON exits $status"
grep -q "broken.json:3:22: " "$work/err.txt" || fail "broken JSON message: $(cat "$work/err.txt")"
[ ! -e "$work/b.dat" ] || fail "broken JSON still wrote an output"

head -c 40 "$work/p.dat" > "$work/short.dat"
size=$(stat -c %s "$work/p.dat")
head -c $((size - 7)) "$work/p.dat" > "$work/cut.dat"
for truncated in short cut; do
  for command in dump info; do
    "$peltool" $command "$work/$truncated.dat" > /dev/null 2> "$work/err.txt"
    status=$?
    [ $status -eq 1 ] || fail "$command of $truncated.dat exits $status"
    grep -q "$truncated.dat: damaged project: byte [0-9]*: " "$work/err.txt" ||
      fail "$command of $truncated.dat: $(cat "$work/err.txt")"
  done
done

# fuse: the player's bytes, the project, the 8-byte tag and the project size (64-bit little-endian).
printf 'stand-in player' > "$work/player"
"$peltool" fuse "$work/p.dat" -o "$work/game" --player "$work/player" || fail "fuse"
player_size=$(stat -c %s "$work/player")
cmp <(head -c "$player_size" "$work/game") "$work/player" || fail "fused file does not start with the player"
cmp <(tail -c +$((player_size + 1)) "$work/game" | head -c "$size") "$work/p.dat" || fail "fused project differs"
[ "$(tail -c 16 "$work/game" | head -c 8)" = "PELPAYLD" ] || fail "fused file lacks the payload tag"
[ "$(tail -c 8 "$work/game" | od -An -tu8 | tr -d ' ')" = "$size" ] || fail "payload size in the trailer"
[ -x "$work/game" ] || fail "fused file is not executable"
"$peltool" fuse "$work/cut.dat" -o "$work/game2" --player "$work/player" 2> /dev/null && fail "fuse of a damaged block"
[ ! -e "$work/game2" ] || fail "fuse of a damaged block wrote an output"

# fuse into a Windows executable: resource 42, which wrestool (Debian's icoutils) lists beside the dialog,
# and a second fuse replaces it.
tiny="$(dirname "$0")/data/tiny_player.exe"
"$peltool" fuse "$work/p.dat" -o "$work/game.exe" --player "$tiny" || fail "fuse into a Windows executable"
"$peltool" fuse "$work/p.dat" -o "$work/again.exe" --player "$work/game.exe" || fail "fuse a fused executable"
cmp "$work/game.exe" "$work/again.exe" || fail "fusing the same project again changes the executable"
if command -v wrestool > /dev/null; then
  listed=$(wrestool -l "$work/again.exe")
  [ "$(grep -c -- '--type=10 --name=42 ' <<< "$listed")" = 1 ] || fail "wrestool lists: $listed"
  grep -q -- '--type=5 --name=100 ' <<< "$listed" || fail "the dialog is gone: $listed"
  wrestool -x --raw --type=10 --name=42 "$work/again.exe" | cmp - "$work/p.dat" || fail "resource 42 differs"
else
  echo "no wrestool here: resource 42 not listed"
fi

# Scripts: the gallery's games (a .pel beside them) build, and their dump, ordinary code lists only, builds
# to the same bytes. A compile error names the position, exits 1 and writes nothing; so does a hand-written
# code list that the checker refuses.
for project in "$examples"/*/*.json; do
  [ -f "$project" ] || continue
  name=$(basename "$project" .json)
  "$peltool" build "$project" -o "$work/$name.g.dat" || fail "build of the gallery's $name"
  "$peltool" dump "$work/$name.g.dat" -o "$work/$name.g.json" || fail "dump of $name"
  grep -q '"Source"' "$work/$name.g.json" && fail "the dump of $name holds script source"
  "$peltool" build "$work/$name.g.json" -o "$work/$name.h.dat" || fail "build of the dump of $name"
  cmp -s "$work/$name.g.dat" "$work/$name.h.dat" || fail "the rebuilt $name differs"
done
printf '{"class": "TPelApplication", "OnUpdate": [\n  {"class": "TPelExpression", "Expression": "x = 1;"}]}' \
  > "$work/typo.json"
"$peltool" build "$work/typo.json" -o "$work/typo.dat" 2> "$work/err.txt"
[ $? -eq 1 ] || fail "a compile error does not exit 1"
grep -q "typo.json:2:46: unknown name 'x'$" "$work/err.txt" || fail "compile error: $(cat "$work/err.txt")"
[ ! -e "$work/typo.dat" ] || fail "a compile error wrote an output"
printf '{"class": "TPelApplication", "OnUpdate": [\n  {"class": "TPelExpression", "Expression": ["const.i 1", "jump 4", "return"]}]}' \
  > "$work/broken.json"
"$peltool" build "$work/broken.json" -o "$work/broken.dat" 2> "$work/err.txt"
[ $? -eq 1 ] || fail "a broken code list does not exit 1"
grep -q "broken.json:2:.*instruction 1: branches to instruction 6" "$work/err.txt" || fail "broken list: $(cat "$work/err.txt")"
[ ! -e "$work/broken.dat" ] || fail "a broken code list wrote an output"

[ $failures -eq 0 ] && echo "peltool command line: all passed"
exit $((failures > 0))
