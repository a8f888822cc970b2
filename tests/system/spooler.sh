#!/usr/bin/env bash
# The README's queue set-ups and printer recipes, run as they are written
# (NAME, URI and FILE filled in), and one with a queue that does not exist (a
# device fault, lp's message on standard error), against a CUPS scheduler of
# the test's own: its configuration, spool and logs in a scratch
# folder, a port of its own on the loopback, stopped at the end. The raw queue's
# backend is this test's, copying what it receives to a file, which must be the
# printer stream byte for byte; the PDF queue is cups-pdf's, and pdftotext of
# what it makes holds the listing's header and lines.
# Usage: spooler.sh SOURCE_DIR SRCPAGE SRCPAGE_PREVIEW
set -euo pipefail

source_dir=$1
srcpage=$2
preview=${3:-}

source "$(dirname "$0")/common.sh"

raw_queue="lpadmin -p NAME -E -v URI -m raw"
raw_recipe="PRINTER=NAME SRCPAGE_LPT1='|lp -o raw' srcpage FILE"
pdf_queue="lpadmin -p NAME -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
preview_recipe="PRINTER=NAME SRCPAGE_LPT1='|srcpage-preview - - | lp' srcpage FILE"
missing_queue_recipe="SRCPAGE_LPT1='|lp -d srcpage-none -o raw' srcpage FILE"
install_line="apt-get update && apt-get install -y cups cups-client printer-driver-cups-pdf"
start_line="service cups start"
for line in "$install_line" "$start_line" "$raw_queue" "$raw_recipe" "$pdf_queue" "$preview_recipe"; do
  grep -qxF -- "$line" "$source_dir/README.md" || fail "the README no longer gives: $line"
done

[[ -n $preview ]] || skip "srcpage-preview is not built"
for tool in cupsd lp lpadmin lpstat pdftotext setsid; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (cups, cups-client, poppler-utils)"
done
system_bin=/usr/lib/cups
[[ -e $system_bin/backend/cups-pdf ]] || skip "the cups-pdf backend is not installed (printer-driver-cups-pdf)"
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -r $ppd ]] || skip "the cups-pdf PPD is not installed (printer-driver-cups-pdf)"
# The install line's packages are the ones installed, and the start line has
# its service to start (it is not run: it would start this machine's own
# scheduler, where the test starts one of its own below).
for package in ${install_line##*-y }; do
  dpkg -s "$package" >/dev/null 2>&1 || skip "$package is not installed"
done
command -v service >/dev/null || skip "service is not installed (init-system-helpers)"
[[ -x /etc/init.d/cups || -e /lib/systemd/system/cups.service ]] ||
  fail "cups has no service for: $start_line"
# cupsd runs the cups-pdf backend as root only when it runs as root itself,
# and cups-pdf reads its queue's settings from /etc/cups alone.
((EUID == 0)) || skip "CUPS with cups-pdf needs root here (run as root, as CI does)"
[[ -w /etc/cups ]] || skip "/etc/cups is not writable for cups-pdf's settings"

scratch=$(mktemp -d /tmp/srcpage-cups.XXXXXX)
# cupsd hands the spool to its filters as user lp.
chmod 755 "$scratch"
tag=${scratch##*.}
pdf_settings=/etc/cups/cups-pdf-srcpage$tag.conf
cupsd_pid=
cleanup() {
  if [[ -n $cupsd_pid ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -f "$pdf_settings"
  [[ -n ${KEEP:-} ]] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
source "$(dirname "$0")/guard.sh"
guard_folder "$scratch"

show_log() {
  echo "--- CUPS error log (last lines)"
  tail -n 40 "$scratch/log/error_log" 2>/dev/null || true
}

mkdir -p "$scratch"/{etc,spool/tmp,cache,state,log,bin,pdf,pdf-spool,lib/backend}
for part in filter daemon cgi-bin monitor notifier driver; do
  [[ -e $system_bin/$part ]] && ln -s "$system_bin/$part" "$scratch/lib/$part"
done
ln -s "$system_bin/backend/cups-pdf" "$scratch/lib/backend/cups-pdf"

# The raw queue's device: capture:PATH. Mode 0700 makes cupsd run it as root.
cat >"$scratch/lib/backend/capture" <<'BACKEND'
#!/bin/sh
# A CUPS backend that copies the job, as it arrives, to the path of its URI.
if [ $# -eq 0 ]; then
  echo 'file capture "Unknown" "Copies the job into a file"'
  exit 0
fi
target=${DEVICE_URI#capture:}
cat "${6:--}" >"$target.part" && mv "$target.part" "$target"
BACKEND
chmod 700 "$scratch/lib/backend/capture"

cat >"$pdf_settings" <<SETTINGS
Out $scratch/pdf
AnonDirName $scratch/pdf
Spool $scratch/pdf-spool
Log $scratch/log
Grp root
UserUMask 0022
SETTINGS

cat >"$scratch/etc/cups-files.conf" <<FILES
ServerRoot $scratch/etc
RequestRoot $scratch/spool
TempDir $scratch/spool/tmp
CacheDir $scratch/cache
StateDir $scratch/state
ServerBin $scratch/lib
AccessLog $scratch/log/access_log
ErrorLog $scratch/log/error_log
PageLog $scratch/log/page_log
Printcap $scratch/printcap
SystemGroup root
FILES

# A port of its own on the loopback.
port=$(free_loopback_port)
[[ -n $port ]] || skip "no free port on the loopback"

cat >"$scratch/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel ${CUPS_LOG_LEVEL:-warn}
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultShared No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

cupsd -f -c "$scratch/etc/cupsd.conf" -s "$scratch/etc/cups-files.conf" \
  >"$scratch/log/cupsd.out" 2>&1 9>&- &
cupsd_pid=$!
# For the guard, should this script be killed: the same clean-up.
cat >"$scratch/.on-end" <<ONEND
[ "\$(cat /proc/$cupsd_pid/comm 2>/dev/null)" = cupsd ] && kill $cupsd_pid
while [ "\$(cat /proc/$cupsd_pid/comm 2>/dev/null)" = cupsd ]; do sleep 0.1; done
rm -f '$pdf_settings'
ONEND
export CUPS_SERVER=127.0.0.1:$port
started=
for _ in $(seq 100); do
  if ! kill -0 "$cupsd_pid" 2>/dev/null; then break; fi
  if lpstat -r 2>/dev/null | grep -q "is running"; then
    started=yes
    break
  fi
  sleep 0.1
done
if [[ -z $started ]]; then
  cat "$scratch/log/cupsd.out"
  show_log
  skip "cupsd did not start on 127.0.0.1:$port"
fi
echo "a private cupsd runs on $CUPS_SERVER (pid $cupsd_pid, settings in $scratch/etc)"

# The printers' URIs, as the README has a user list them: the test's own
# backend among them.
echo "\$ lpinfo -v"
lpinfo -v | tee "$scratch/uris.txt"
grep -q "capture" "$scratch/uris.txt" || fail "lpinfo -v does not list the test's backend"

# A queue set-up as the README gives it; lpadmin's warning that raw queues
# and PPDs are deprecated is no news.
set_up_queue() { # LINE
  echo "\$ $1"
  bash -c "$1" 2>&1 | grep -v -i deprecated || true
}
raw_set_up=${raw_queue//NAME/srcpage-raw}
set_up_queue "${raw_set_up//URI/capture:$scratch/raw.prn}"
# cups-pdf:/TAG reads its settings from cups-pdf-TAG.conf: the test's own.
pdf_set_up=${pdf_queue//NAME/srcpage-pdf}
set_up_queue "${pdf_set_up//cups-pdf:\//cups-pdf:/srcpage$tag}"
# Ghostscript, cups-filters' usual way from PDF to PostScript, draws the glyphs
# of a PDF that pdftopdf has passed as outlines: the sheets look the same, but
# cups-pdf's PDF then has no text to check. Poppler's pdftops keeps the fonts.
lpadmin -p srcpage-pdf -o pdftops-renderer-default=pdftops 2>&1 | grep -v -i deprecated || true
lpstat -v

# The programs as a user has them on the PATH; lp copies what it is given
# on the way, so that the raw queue's file can be compared with it.
ln -s "$srcpage" "$scratch/bin/srcpage"
ln -s "$preview" "$scratch/bin/srcpage-preview"
cat >"$scratch/bin/lp" <<LP
#!/bin/sh
tee "$scratch/given-\$PRINTER" | $(command -v lp) "\$@"
LP
chmod 755 "$scratch/bin/lp"
cp "$source_dir/examples/wordfreq.c" "$scratch/wordfreq.c"

run_recipe() { # QUEUE RECIPE
  local queue=$1 command=${2//FILE/wordfreq.c}
  command=${command//NAME/$queue}
  echo "\$ $command"
  (cd "$scratch" && PATH="$scratch/bin:$PATH" setsid -w bash -c "$command" \
    </dev/null >"$scratch/screen-$queue.txt" 2>&1) || {
    cat "$scratch/screen-$queue.txt"
    fail "the recipe ended with status $?"
  }
  # lp's answer comes through on standard error at the end.
  grep "request id is" "$scratch/screen-$queue.txt" || fail "lp's request id was not shown"
}

# Until the queue's jobs are done and the output is there.
wait_for() { # WHAT QUEUE GLOB
  local what=$1 queue=$2 pattern=$3
  for _ in $(seq 600); do
    if [[ -z $(lpstat -o "$queue") ]] && compgen -G "$pattern" >/dev/null; then return 0; fi
    sleep 0.1
  done
  lpstat -o || true
  show_log
  fail "$what did not arrive"
}

run_recipe srcpage-raw "$raw_recipe"
wait_for "the raw queue's job" srcpage-raw "$scratch/raw.prn"
cmp "$scratch/given-srcpage-raw" "$scratch/raw.prn" ||
  fail "the raw queue received other bytes than the printer stream"
stream=$(od -An -c "$scratch/raw.prn" | tr -s ' \n' ' ')
[[ $stream == " 033 : \r \n"* && $stream == *" 022 \r \n " ]] ||
  fail "not a whole listing: $(head -c 80 "$scratch/raw.prn" | od -c | head -n 3)"
grep -qF "         Listed on " "$scratch/raw.prn" || fail "no page header in the raw stream"
echo "raw queue: $(stat -c %s "$scratch/raw.prn") bytes, the same as the printer stream"

run_recipe srcpage-pdf "$preview_recipe"
wait_for "cups-pdf's PDF" srcpage-pdf "$scratch/pdf/*.pdf"
pdf=$(compgen -G "$scratch/pdf/*.pdf" | head -n 1)
text=$(pdftotext -layout "$pdf" -) || fail "pdftotext cannot read $pdf"
for wanted in "Listed on" "WORDFREQ.C" "Page 2" \
  "count the words of a text file" "#include <ctype.h>" "return 0;"; do
  grep -qF -- "$wanted" <<<"$text" || fail "the printed PDF lacks \"$wanted\""
done
echo "PDF queue: $(basename "$pdf"), $(grep -c . <<<"$text") lines of text, header and lines found"

# A queue that is not there: the run fails with the printer's device fault,
# and standard error names what lp said.
command=${missing_queue_recipe//FILE/wordfreq.c}
echo "\$ $command"
status=0
(cd "$scratch" && PATH="$scratch/bin:$PATH" setsid -w bash -c "$command" \
  </dev/null >"$scratch/screen-none.txt" 2>"$scratch/stderr-none.txt") || status=$?
cat "$scratch/stderr-none.txt"
((status == 1)) || fail "a missing queue ended with status $status, not 1"
grep -q "^Device fault in module SRCPAGE  at address " "$scratch/screen-none.txt" ||
  fail "no device fault report: $(tail -c 200 "$scratch/screen-none.txt")"
grep -q "^srcpage: printer command '.*'.*lp: .*" "$scratch/stderr-none.txt" ||
  fail "the reason does not name lp's message"
[[ $(wc -l <"$scratch/stderr-none.txt") -eq 1 ]] || fail "more than the one reason line"
echo "missing queue: Device fault, exit 1, lp's message in the reason"
echo "PASSED"
