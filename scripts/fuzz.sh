#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and replays each one over its seeds for a
# few seconds (RAIDMON_FUZZ_SECONDS, default 5), on a scratch copy so the seeds stay as they are.
# A target that no longer builds, or that crashes, leaks or times out on a seed or on what it
# finds in those seconds, fails the script.
# Usage: scripts/fuzz.sh [build|replay|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${RAIDMON_FUZZ_BUILD:-build/fuzz}
seconds=${RAIDMON_FUZZ_SECONDS:-5}

# Each target: its binary under $build/tools/fuzz, and its seed folder (- for none).
targets=(
    "link/fuzz_answer tests/data/link"
    "link/fuzz_records -"
    "link/fuzz_snmp -"
    "mail/mail_reply_reader_fuzz tools/fuzz/mail/corpus/reply_reader"
    "mail/mail_base64_fuzz tools/fuzz/mail/corpus/base64"
    "files/fuzz_ini tools/fuzz/files/corpus/fuzz_ini"
    "files/fuzz_settings_check tools/fuzz/files/corpus/fuzz_settings_check"
    "files/fuzz_data_files tools/fuzz/files/corpus/fuzz_data_files"
    "files/fuzz_address_books tools/fuzz/files/corpus/fuzz_address_books"
    "files/fuzz_config_file tools/fuzz/files/corpus/fuzz_config_file"
    "metrics/fuzz_alertmanager_url tools/fuzz/metrics/corpus/fuzz_alertmanager_url"
)

do_build() {
    local names=()
    for entry in "${targets[@]}"; do
        names+=("$(basename "${entry%% *}")")
    done
    CXX=clang++ CC=clang cmake -S . -B "$build" -G Ninja -DRAIDMON_FUZZ=ON \
        -DRAIDMON_BUILD_TESTS=OFF -DRAIDMON_BUILD_UI=OFF -DRAIDMON_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "${names[@]}"
}

do_replay() {
    local scratch failed=0
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    for entry in "${targets[@]}"; do
        local binary=${entry%% *} seeds=${entry#* }
        local name corpus
        name=$(basename "$binary")
        corpus=$scratch/$name
        mkdir -p "$corpus"
        if [ "$seeds" != - ]; then
            cp -r "$seeds"/. "$corpus"/
        fi
        # Crash files go to the scratch folder too; the log is shown only on failure.
        if (cd "$scratch" && "$OLDPWD/$build/tools/fuzz/$binary" -max_total_time="$seconds" \
                -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus") \
                >"$scratch/$name.log" 2>&1; then
            printf 'fuzz %-28s ok (%s inputs in the corpus after %s s)\n' "$name" \
                "$(find "$corpus" -type f | wc -l)" "$seconds"
        else
            printf 'fuzz %-28s FAILED\n' "$name"
            tail -n 40 "$scratch/$name.log"
            failed=1
        fi
    done
    return "$failed"
}

case "${1:-all}" in
    build) do_build ;;
    replay) do_replay ;;
    all) do_build && do_replay ;;
    *) echo "usage: $0 [build|replay|all]" >&2; exit 2 ;;
esac
