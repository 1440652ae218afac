#!/usr/bin/env bash
# The desktop program on a real (virtual) display: scripts/screenshots.sh runs it against the
# demo scenario in both languages under a window manager; every expected picture must exist and
# show something.
# Usage: screenshots_test.sh SOURCE_DIR BUILD_DIR.  Exits 77 (skipped) when no virtual display
# can be started.
set -uo pipefail
source_dir=$1
build_dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

RAIDMON_BUILD=$build_dir RAIDMON_SHOT_WAIT=${RAIDMON_SHOT_WAIT:-4} RAIDMON_SHOT_NET=127.0.84 \
    RAIDMON_SHOT_WM=required \
    "$source_dir/scripts/screenshots.sh" "$out" >"$out.log" 2>&1
status=$?
cat "$out.log"
rm -f "$out.log"
if [ "$status" -eq 77 ]; then
    exit 77
fi
if [ "$status" -ne 0 ]; then
    echo "FAIL: scripts/screenshots.sh ended with $status"
    exit 1
fi

names=(main login input_ip description context_menu setup_general setup_network setup_security
       notification smtp discovery_settings raid_password books_select mail_book mail_add msg_book
       msg_add books_menu about progress)
files=()
missing=0
for lang in en zh; do
    for name in "${names[@]}"; do
        file=$out/${name}_$lang.png
        if [ -s "$file" ]; then
            files+=("$file")
        else
            echo "FAIL: no picture ${name}_$lang.png"
            missing=1
        fi
    done
done
# Each picture must show more than one flat colour.
"$build_dir/tests/ui/raidmon_screenshots" --check "${files[@]}" || exit 1
exit "$missing"
