#!/usr/bin/env bash
# Usage: options_in_step.sh RAIDMONCTL COMPLETION MANPAGE
# The bash completion and the manual page keep up with the command line: the completion offers
# every command the help lists and every option of each command's synopsis, each option it
# offers is one its command takes, and the manual page names every option of the synopses.
set -u
ctl=$1 completion=$2 man=$3
failed=0
fail() { echo "$*" >&2; failed=1; }

# The options of a text: words starting with '-' after a blank, '[', '|', '"' or the line's
# start.
options_of() { grep -oE -- '(^|[][ |"])--?[a-z][-a-z]*' | sed -E 's/^[][ |"]//' | sort -u; }

# The completion's words for one command: the lines of its case branch, up to ";;".
offered() { awk -v cmd="$1" '
    $1 == cmd ")" { inside = 1 }
    inside { print }
    inside && /;;/ { exit }' "$completion"; }

help=$("$ctl" --ini /nonexistent.ini --help)
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -nE 's/^  ([a-z][-a-z]*) .*/\1/p')
offered_commands=$(sed -nE 's/^ *local commands="([^"]*)".*/\1/p' "$completion")
for command in $commands help; do
    [[ " $offered_commands " == *" $command "* ]] || fail "the completion does not offer $command"
done

for global in $(sed -nE 's/^ *local globals="([^"]*)".*/\1/p' "$completion"); do
    out=$("$ctl" --ini /nonexistent.ini "$global=1" --help 2>&1)
    ! grep -q "unknown option" <<<"$out" || fail "the completion offers $global: $out"
done

for command in $commands; do
    # The synopsis: the help's lines up to the first blank one.
    synopsis=$("$ctl" --ini /nonexistent.ini help "$command" | sed '/^$/q' | options_of)
    branch=$(offered "$command" | options_of)
    for option in $synopsis; do
        grep -qx -- "$option" <<<"$branch" || fail "the completion of $command lacks $option"
        grep -qF -- "${option//-/\\-}" "$man" || fail "the manual page does not name $option"
    done
    for option in $branch; do
        out=$("$ctl" --ini /nonexistent.ini "$command" "$option=1" --help 2>&1)
        ! grep -q "unknown option" <<<"$out" || fail "the completion offers $command $option: $out"
    done
done
exit $failed
