#!/usr/bin/env bash
# Run by ctest after the tests: prints why each skipped test skipped, which
# ctest itself leaves out of its output. It reads the output of every test in
# ctest's log: a script's "SKIPPED: WHY" line, GoogleTest's "Skipped" and
# the message after it.
# Usage: skip_reasons.sh BUILD_DIR
# While ctest runs, its log has a temporary name.
log=$1/Testing/Temporary/LastTest.log
[[ -r $log.tmp ]] && log=$log.tmp
[[ -r $log ]] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; skipped = ""; inOutput = 0; next }
  /^Output:$/ { inOutput = 1; next }
  /^<end of output>$/ { inOutput = 0; if (skipped != "") print name " skipped: " skipped; next }
  !inOutput { next }
  /^SKIPPED: / { skipped = substr($0, 10); next }
  /: Skipped$/ { takeNext = 1; next }
  takeNext { takeNext = 0; if ($0 != "") skipped = $0; next }
' "$log" | sort -u
exit 0
