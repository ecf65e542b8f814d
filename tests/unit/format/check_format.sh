#!/usr/bin/env bash
# check_format.sh ROOT — fails, naming the files, when a C++ source differs from what clang-format
# makes of it with the repository's .clang-format, and when that file is missing or unreadable.
set -euo pipefail
root=$1
tool=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$tool" ] || { echo "clang-format is not installed (Debian package clang-format)"; exit 1; }
cd "$root"
# The committed style and nothing else: without it clang-format would look in the folders above or
# fall back to a built-in style, and one it cannot parse would fail every file in a way the check
# below does not see.
style="$PWD/.clang-format"
"$tool" --style="file:$style" --dump-config >/dev/null ||
  { echo "cannot read the style $style"; exit 1; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find common platform dvdsource convert app tests bench tools \( -name '*.cpp' -o -name '*.h' \) \
     -type f -print0 | sort -z > "$list"
count=$(tr -cd '\0' < "$list" | wc -c)
[ "$count" -gt 0 ] || { echo "no sources found under $root"; exit 1; }
# One clang-format per batch of files; each reports the files it would change on standard error.
bad=$(xargs -0 -n 40 -P 4 "$tool" --style="file:$style" --dry-run --Werror < "$list" 2>&1 |
      sed -n 's/^\([^:]*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u) || true
if [ -n "$bad" ]; then
  echo "not formatted with .clang-format (run $tool -i on them):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "$count sources formatted"
