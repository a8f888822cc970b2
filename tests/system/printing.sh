#!/usr/bin/env bash
# The README's printing lines that need no spooler, run as they are written
# (FILE, HOST and the port filled in): a printer file, a device, netcat to a
# network printer's port, and a Windows file listed as Unix text. The spooler's
# lines are spooler.sh's.
# Usage: printing.sh SOURCE_DIR SRCPAGE
set -euo pipefail

source_dir=$1
srcpage=$2

source "$(dirname "$0")/common.sh"

file_line="SRCPAGE_LPT1=listing.prn srcpage FILE"
device_line="SRCPAGE_LPT1=/dev/usb/lp0 srcpage FILE"
netcat_line="SRCPAGE_LPT1='|nc -N HOST 9100' srcpage FILE"
windows_lines=("sed 's/\$/\\r/' /usr/include/elf.h > e.h" "SRCPAGE_TEXT=unix srcpage e.h")
for line in "$file_line" "$device_line" "$netcat_line" "${windows_lines[@]}"; do
  grep -qxF -- "$line" "$source_dir/README.md" || fail "the README no longer gives: $line"
done
command -v nc >/dev/null || skip "nc is not installed (netcat-openbsd)"
[[ -r /usr/include/elf.h ]] || skip "/usr/include/elf.h is not there (libc6-dev)"

scratch=$(mktemp -d /tmp/srcpage-printing.XXXXXX)
listener=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
mkdir "$scratch/bin"
ln -s "$srcpage" "$scratch/bin/srcpage"
cp "$source_dir/examples/wordfreq.c" "$scratch/wordfreq.c"

# A line as a user types it, in the scratch folder, with srcpage on the PATH
# and without a terminal; its screen texts into OUTPUT.
run_line() { # OUTPUT LINE
  local output=$1 line=$2
  echo "\$ $line"
  (cd "$scratch" && PATH="$scratch/bin:$PATH" setsid -w bash -c "$line" \
    </dev/null >"$scratch/$output" 2>&1) || {
    local status=$?
    cat "$scratch/$output"
    fail "it ended with status $status"
  }
}

# A listing without its headers' time and name.
unheaded() { grep -av -e "Listed on" -e "^ *at .*Page" "$1"; }

run_line screen-file.txt "${file_line//FILE/wordfreq.c}"
stream=$(od -An -c "$scratch/listing.prn" | tr -s ' \n' ' ')
[[ $stream == " 033 : \r \n"* && $stream == *" 022 \r \n " ]] || fail "listing.prn is no whole listing"

# No printer at /dev/usb/lp0 here: the character device /dev/null takes its place.
device_run=${device_line//\/dev\/usb\/lp0//dev/null}
run_line screen-device.txt "${device_run//FILE/wordfreq.c}"
grep -q "PROCESSING COMPLETE" "$scratch/screen-device.txt" || fail "no complete listing into a device"

# A network printer's port: a listener on the loopback, a free port in place of 9100.
port=$(free_loopback_port)
[[ -n $port ]] || skip "no free port on the loopback"
# Its life bounded, should the test itself be killed.
timeout 30 nc -l 127.0.0.1 "$port" >"$scratch/network.prn" </dev/null &
listener=$!
hex_port=$(printf ':%04X' "$port")
for _ in $(seq 100); do
  awk -v port="$hex_port" '$2 ~ port"$" && $4 == "0A" { found = 1 } END { exit !found }' \
    /proc/net/tcp && break
  sleep 0.05
done
netcat_run=${netcat_line//HOST/127.0.0.1}
netcat_run=${netcat_run//9100/$port}
run_line screen-network.txt "${netcat_run//FILE/wordfreq.c}"
wait "$listener" || true
listener=
cmp <(unheaded "$scratch/network.prn") <(unheaded "$scratch/listing.prn") ||
  fail "the network printer received another stream than the printer file"
echo "network printer: $(stat -c %s "$scratch/network.prn") bytes, the printer file's stream"

# A Windows copy of elf.h, read the Unix way, lists as elf.h itself does.
for line in "${windows_lines[@]}"; do
  run_line screen-windows.txt "SRCPAGE_LPT1=windows.prn $line"
done
run_line screen-elf.txt "SRCPAGE_LPT1=elf.prn srcpage /usr/include/elf.h"
run_line screen-dos.txt "SRCPAGE_LPT1=dos.prn srcpage e.h"
cmp <(unheaded "$scratch/windows.prn") <(unheaded "$scratch/elf.prn") ||
  fail "the Windows file read the Unix way lists otherwise than elf.h"
off=$(diff <(unheaded "$scratch/dos.prn") <(unheaded "$scratch/elf.prn") | grep -c '^<' || true)
((off > 0)) || fail "read the DOS way, the Windows file should list otherwise"
echo "Windows file: as elf.h with SRCPAGE_TEXT=unix; $off printed lines differ read the DOS way"
# The reading is chosen within the first 32,767 bytes: a first line end at
# byte 32,767 makes Unix text (the tab expanded), one a byte later DOS text,
# whose first line is then too long.
x=$(printf '%*s' 32766 '' | tr ' ' x)
printf '%s\nb\tc\n' "$x" >"$scratch/unix.txt"
printf '%sx\nb\tc\n' "$x" >"$scratch/dos.txt"
run_line screen-unix.txt "SRCPAGE_LPT1=unix.prn srcpage unix.txt"
grep -q "         b       c" "$scratch/unix.prn" || fail "a first line end at byte 32,767 is not Unix text"
status=0
(cd "$scratch" && SRCPAGE_LPT1=dos.prn setsid -w "$srcpage" dos.txt </dev/null \
  >"$scratch/screen-dos.txt" 2>&1) || status=$?
((status == 1)) && grep -q "line 1 is .* bytes long.*SRCPAGE_TEXT=unix" "$scratch/screen-dos.txt" ||
  fail "a first line end after byte 32,767 is not read the DOS way: $(tail -c 300 "$scratch/screen-dos.txt")"
echo "reading: a first line end at byte 32,767 Unix text, at 32,768 DOS text"
echo "PASSED"
