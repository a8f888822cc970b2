#!/usr/bin/env bash
# The manual pages render without a warning and have the sections a reader
# looks for.
# Usage: manual_pages.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v groff >/dev/null || skip "groff is not installed"
status=0
for page in "$1"/man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || warnings+=" (groff failed)"
  if [[ -n $warnings ]]; then
    echo "FAILED: $page: $warnings"
    status=1
  fi
  sections=(NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO")
  [[ $(basename "$page") == srcpage.1 ]] && sections+=(ENVIRONMENT FILES "PRINTING ON LINUX")
  for section in "${sections[@]}"; do
    if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
      echo "FAILED: $page has no $section section"
      status=1
    fi
  done
  echo "$(basename "$page"): $(groff -man -Tutf8 "$page" 2>/dev/null | wc -l) lines, no warnings"
done
exit $status
