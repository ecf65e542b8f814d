#!/usr/bin/env bash
# check_format_test.sh CHECK STYLE — the format check on a small tree of its own: it passes with the
# committed style, and fails, saying so, when the tree's .clang-format is missing, a folder, or
# not a style clang-format can read.
set -euo pipefail
check=$1
style=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for d in common platform dvdsource convert app tests bench tools; do mkdir -p "$root/$d"; done
printf 'int answer() { return 42; }\n' > "$root/common/answer.cpp"
status=0
expect() {  # WHAT WANT_STATUS: runs the check, compares its status and names the style if it failed
    local what=$1 want=$2 got=0
    out=$(bash "$check" "$root" 2>&1) || got=$?
    if [ "$want" = 0 ] && [ "$got" != 0 ]; then
        echo "FAIL $what: the check failed: $out"; status=1
    elif [ "$want" != 0 ] && { [ "$got" = 0 ] || ! grep -q 'cannot read the style' <<<"$out"; }; then
        echo "FAIL $what: status $got, said: $out"; status=1
    else
        echo "ok $what"
    fi
}
cp "$style" "$root/.clang-format"
expect "committed style" 0
rm "$root/.clang-format"
expect "missing style" 1
mkdir "$root/.clang-format"
expect "a folder in its place" 1
rmdir "$root/.clang-format"
printf 'BasedOnStyle: [LLVM\n' > "$root/.clang-format"
expect "unparsable style" 1
exit $status
