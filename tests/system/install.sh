#!/usr/bin/env bash
# cmake --install puts the programs (stripped), their manual pages
# (compressed), the README, the copyright and the sample under the prefix,
# below DESTDIR when it is set, and the installed program runs from there.
# Usage: install.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d /tmp/srcpage-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' INT TERM HUP
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/guard.sh"
source "$(dirname "$0")/installed.sh"
guard_folder "$scratch"

DESTDIR=$scratch/stage cmake --install "$build" --prefix /opt/srcpage >"$scratch/log" ||
  fail "cmake --install: $(cat "$scratch/log")"
root=$scratch/stage/opt/srcpage
expected=(bin/srcpage share/man/man1/srcpage.1.gz share/doc/srcpage/README.md
  share/doc/srcpage/copyright share/doc/srcpage/docs/preview-sheet.png
  share/doc/srcpage/examples/wordfreq.c)
if grep -q srcpage-preview "$scratch/log"; then
  expected+=(bin/srcpage-preview share/man/man1/srcpage-preview.1.gz)
fi
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ $actual == "$wanted" ]] || fail "installed files:
$actual
expected:
$wanted"
[[ -z $(find "$scratch/stage" -mindepth 1 -maxdepth 1 ! -name opt) ]] || fail "files outside the prefix"
[[ -x $root/bin/srcpage ]] || fail "srcpage is not executable"
check_installed "$root" /opt/srcpage/share/doc/srcpage

# Without DESTDIR the prefix itself is the root.
cmake --install "$build" --prefix "$scratch/plain" >/dev/null
[[ -x $scratch/plain/bin/srcpage ]] || fail "--prefix without DESTDIR"

[[ $("$root/bin/srcpage" --version) == "srcpage "* ]] || fail "the installed srcpage --version"
if [[ -x $root/bin/srcpage-preview ]]; then
  [[ $("$root/bin/srcpage-preview" --version) == "srcpage-preview "* ]] ||
    fail "the installed srcpage-preview --version"
fi
# A listing of the installed sample, without a terminal.
cp "$root/share/doc/srcpage/examples/wordfreq.c" "$scratch/"
(cd "$scratch" && SRCPAGE_LPT1=out.prn setsid -w "$root/bin/srcpage" wordfreq.c \
  </dev/null >screen.txt 2>&1) || fail "the installed srcpage: $(cat "$scratch/screen.txt")"
grep -qF "         #include <ctype.h>" "$scratch/out.prn" || fail "no listing in the printer stream"
echo "installed under DESTDIR/opt/srcpage:"
printf '  %s\n' $actual
