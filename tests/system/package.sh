#!/usr/bin/env bash
# cpack -G DEB makes a Debian package of both programs (stripped) and their
# manual pages (compressed), with the copyright and the Debian changelog and
# the dependencies they need, that lintian finds no error in (where
# installed); unpacked with dpkg-deb -x into a scratch folder, its srcpage
# answers --version and lists a file.
# Usage: package.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/common.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (cmake, dpkg, dpkg-dev)"
done
scratch=$(mktemp -d /tmp/srcpage-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' INT TERM HUP
source "$(dirname "$0")/guard.sh"
source "$(dirname "$0")/installed.sh"
guard_folder "$scratch"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/log" 2>&1 ||
  fail "cpack: $(cat "$scratch/log")"
package=$(compgen -G "$scratch/out/*.deb" | head -n 1) || fail "no package: $(cat "$scratch/log")"
echo "$(basename "$package"):"
dpkg-deb -c "$package"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"

files=$(dpkg-deb -c "$package" | awk '{print $6}')
wanted=(./usr/bin/srcpage ./usr/share/man/man1/srcpage.1.gz ./usr/share/doc/srcpage/README.md
  ./usr/share/doc/srcpage/copyright ./usr/share/doc/srcpage/changelog.Debian.gz
  ./usr/share/doc/srcpage/examples/wordfreq.c)
needs=(libc6 libstdc++6)
if [[ -x $build/tools/preview/srcpage-preview ]]; then
  wanted+=(./usr/bin/srcpage-preview ./usr/share/man/man1/srcpage-preview.1.gz)
  needs+=(libcairo2 libfontconfig1 fonts-dejavu-core)
fi
for file in "${wanted[@]}"; do
  grep -qx -- "$file" <<<"$files" || fail "the package lacks $file"
done
for need in "${needs[@]}"; do
  [[ ", $depends," == *", $need "* || ", $depends," == *", $need,"* ]] ||
    fail "the package does not depend on $need"
done

maintainer=$(dpkg-deb -f "$package" Maintainer)
[[ $maintainer == *@* && $maintainer != *@localhost* ]] || fail "the Maintainer is $maintainer"
if command -v lintian >/dev/null; then
  # Warnings are shown, errors fail; its note on running as root is left out.
  findings=$(lintian "$package" 2>&1 | grep -v "^running with root privileges") || true
  echo "lintian: ${findings:-no findings}"
  ! grep -q "^E: " <<<"$findings" || fail "lintian finds errors"
fi

dpkg-deb -x "$package" "$scratch/root"
bin=$scratch/root/usr/bin
check_installed "$scratch/root/usr" /usr/share/doc/srcpage
zgrep -q "^srcpage (" "$scratch/root/usr/share/doc/srcpage/changelog.Debian.gz" ||
  fail "the changelog is no Debian changelog"
[[ $("$bin/srcpage" --version) == "srcpage "* ]] || fail "the unpacked srcpage --version"
cp "$scratch/root/usr/share/doc/srcpage/examples/wordfreq.c" "$scratch/"
(cd "$scratch" && SRCPAGE_LPT1=out.prn setsid -w "$bin/srcpage" wordfreq.c \
  </dev/null >screen.txt 2>&1) || fail "the unpacked srcpage: $(cat "$scratch/screen.txt")"
grep -qF "         #include <ctype.h>" "$scratch/out.prn" || fail "no listing in the printer stream"
echo "the unpacked srcpage: $("$bin/srcpage" --version), $(stat -c %s "$scratch/out.prn") bytes listed"
if [[ -x $bin/srcpage-preview ]]; then
  "$bin/srcpage-preview" "$scratch/out.prn" "$scratch/out.pdf" || fail "the unpacked preview"
fi
