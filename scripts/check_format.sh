#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says; with --fix, lays them
# out so.  Exit 1 names the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "not laid out as .clang-format says (fix with scripts/check_format.sh --fix):" >&2
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u >&2
    exit 1
fi
