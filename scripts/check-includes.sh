#!/usr/bin/env bash
# Checks every #include of the source tree against the folder layering: a folder includes itself and the
# folders below it, never one above, and only platform/ includes operating-system and third-party headers
# (SDL, POSIX, FreeType, fontconfig, libcurl, dlfcn, libffi, libjpeg, libpng, vorbis). Prints each
# offending line as FILE:LINE: and exits 1 when there is one.
#
#   scripts/check-includes.sh [ROOT]     (ROOT defaults to the checkout this script is in)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# The layers, bottom to top: each folder lists what it may include besides itself. tests/ and bench/ may
# include anything; tools/ sit beside the player and reach the player only for its class table.
declare -A allowed=(
  [framework]=""
  [platform]="framework"
  [render]="framework platform"
  [vm]="framework platform render"
  [content]="framework platform render vm"
  [files]="framework platform render vm"
  [audio]="framework platform render vm"
  [application]="framework platform render vm content files audio"
  [render/commands]="framework platform render vm content files audio application"
  [scene]="framework platform render vm content files audio application render/commands"
  [app/classes]="framework platform render vm content files audio application render/commands scene"
  [app]="framework platform render vm content files audio application render/commands scene app/classes tools"
  [tools]="framework platform render vm content files audio application render/commands scene app/classes"
)
system_headers='windows\.h|mmsystem\.h|wininet\.h|dsound\.h|SDL|dlfcn\.h|curl/|ft2build\.h|freetype|fontconfig/|ffi\.h|jpeglib\.h|png\.h|vorbis/|unistd\.h|sys/|pthread\.h|signal\.h|fcntl\.h|dirent\.h|spawn\.h'

# The folder a path belongs to: render/commands and app/classes are layers of their own.
folder_of() {
  case "$1" in
    render/commands/*) echo render/commands ;;
    app/classes/*) echo app/classes ;;
    *) echo "${1%%/*}" ;;
  esac
}

failures=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  [ -n "${allowed[$from]+set}" ] || continue
  while IFS=: read -r line text; do
    if [[ $text =~ \#include\ \"([^\"]+)\" ]]; then
      target=$(folder_of "${BASH_REMATCH[1]}")
      [ "$target" = "$from" ] && continue
      [ -n "${allowed[$target]+set}" ] || continue  # a header beside the file, or a generated one
      if [[ " ${allowed[$from]} " != *" $target "* ]]; then
        echo "$file:$line: $from/ may not include $target/ (${BASH_REMATCH[1]})"
        failures=$((failures + 1))
      fi
    elif [[ $from != platform && $text =~ \#include\ \<($system_headers) ]]; then
      echo "$file:$line: only platform/ includes operating-system and library headers (${text#*#include })"
      failures=$((failures + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find framework platform render vm content files audio application scene app tools \
           \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures include(s) break the layering" >&2
  exit 1
fi
echo "check-includes: every include follows the layering"
