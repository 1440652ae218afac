#!/usr/bin/env bash
# Usage: configure_against_sim.sh RAIDMONCTL RAIDSIM
# Serves two subsystems with raidsim (one wants the password 0000 before any change), runs
# `raidmonctl configure` on both from one file and checks that each changed exactly as the file
# asks and that configresult.html was written; then that a configuration file that does not exist
# stops the command with one stderr line before anything is sent.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{"timeScale": 0, "broadcast": false, "subsystems": [
  {"address": "127.0.83.1", "sysInfo": {"serial": "CTL-CFG-1", "family": 1},
   "password": "0000", "requirePassword": true,
   "events": [{"type": 1, "code": 5, "name": "x", "time": "2026-01-02 03:04:05"}]},
  {"address": "127.0.83.2", "sysInfo": {"serial": "CTL-CFG-2", "family": 2}}]}
JSON

head -c 100 /dev/zero | tr '\0' 'L' >"$work/logo.bmp"
printf '[SETTINGS]\r\nPASSWORD=0000\r\nMODEL=TR8\r\nRAID_FUNCTION=1\r\nREBUILD_PRIORITY=\r\nMAX_ATA_MODE=2\r\nLOGO_FILE_NAME=%s\r\nDHCP_FUNCTION=0\r\nLOCAL_IP_ADDRESS=127.0.83.77\r\n' \
    "$work/logo.bmp" >"$work/config.ini"

(cd "$work" && "$ctl" --ini "$work/none.ini" --timeout 2 configure --config config.ini \
    127.0.83.1 127.0.83.2 >"$work/out" 2>"$work/err") || {
    echo "configure failed:" >&2; cat "$work/err" "$work/configresult.html" >&2; exit 1; }
test "$(cat "$work/out")" = "$work/configresult.html"
# One line on stderr, before anything is sent: what every run does beyond the file's keys.
test "$(cat "$work/err")" = "raidmonctl: The event log of every chosen subsystem will be cleared and its logo replaced with $work/logo.bmp."

state() { simctl state target="$1"; }
requests() { simctl requests target="$1"; }
python3 - "$(state 127.0.83.1)" "$(state 127.0.83.2)" "$(requests 127.0.83.1)" \
    "$(requests 127.0.83.2)" "$work/configresult.html" <<'PY'
import json, sys
states = [json.loads(sys.argv[1]), json.loads(sys.argv[2])]
records = [json.loads(sys.argv[3])["requests"], json.loads(sys.argv[4])["requests"]]
page = open(sys.argv[5], "rb").read().decode("latin-1")
for state, max_ata in zip(states, (1, 2)):  # family 1 takes 3 - mode
    assert state["model"] == "TR8     ", state  # space-padded to 8
    assert state["hostMode"] == 1, state
    assert state["maxAtaMode"] == max_ata, state
    assert state["logoBytes"] == 100, state
    assert state["events"] == 0, state
for record in records:
    changes = [r for r in record
               if r["cmd"] in (0x14, 0x11, 0x12, 0x33, 0x34, 0x35, 0x24, 0x32, 0x18, 0x39)]
    cmds = [r["cmd"] for r in changes]
    # REBUILD_PRIORITY= (empty) sends no 0x34.
    assert cmds == [0x14, 0x12, 0x33, 0x35, 0x24] + [0x18] * 4 + [0x39], cmds
    assert changes[-1]["data"].lower() == "007f00534d", changes[-1]
for name in ("127.0.83.1", "127.0.83.2"):
    assert ('<td><font face="Arial" color="#800080">%s</font></td>' % name) in page, name
assert page.count("Set DHCP/IP OK</font></p>\r\r\n") == 2, page
assert "#FF0000" not in page, page
assert "0000" not in page
PY

# A file that does not exist: one line naming it, exit 1, nothing sent, the page untouched.
before=$(requests 127.0.83.1 | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))')
cp "$work/configresult.html" "$work/previous.html"
set +e
(cd "$work" && "$ctl" --ini "$work/none.ini" configure --config nosuch.ini 127.0.83.1 \
    >"$work/out" 2>"$work/err")
code=$?
set -e
[ "$code" -eq 1 ] || { echo "exit $code for a missing file" >&2; exit 1; }
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'nosuch.ini: No such file or directory' "$work/err"
after=$(requests 127.0.83.1 | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))')
[ "$before" = "$after" ]
cmp "$work/previous.html" "$work/configresult.html"

# A file with a typo is refused with file:line; --dry-run says what would be done; neither sends.
printf '[SETTINGS]\nMODEL=TR8\nREBUILD_PRIORTY=2\n' >"$work/typo.ini"
set +e
(cd "$work" && "$ctl" --ini "$work/none.ini" configure --config typo.ini 127.0.83.1 \
    >"$work/out" 2>"$work/err")
code=$?
set -e
[ "$code" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err" >&2; exit 1; }
grep -q "typo.ini:3: unknown key 'REBUILD_PRIORTY'" "$work/err"
printf '[SETTINGS]\nMODEL=TR8\nNEW_PASSWORD=secret9\n' >"$work/dry.ini"
(cd "$work" && "$ctl" --ini "$work/none.ini" configure --config dry.ini --dry-run 127.0.83.1 \
    127.0.83.2:7890 >"$work/out")
diff - "$work/out" <<'EOF2'
127.0.83.1:7890:
  check the subsystem password
  set model to "TR8"
  clear the event log
  set a new subsystem password
  remove the logo
127.0.83.2:7890:
  check the subsystem password
  set model to "TR8"
  clear the event log
  set a new subsystem password
  remove the logo
EOF2
after=$(requests 127.0.83.1 | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))')
[ "$before" = "$after" ]
cmp "$work/previous.html" "$work/configresult.html"
echo "configure changed both subsystems as asked"
