#!/usr/bin/env bash
# cpack -G DEB makes a Debian package of both programs and their manual pages
# with the dependencies they need; unpacked with dpkg-deb -x into a scratch
# folder, its srcpage answers --version and lists a file.
# Usage: package.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || {
    echo "SKIPPED: $tool is not installed (cmake, dpkg, dpkg-dev)"
    exit 77
  }
done
scratch=$(mktemp -d /tmp/srcpage-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/log" 2>&1 ||
  fail "cpack: $(cat "$scratch/log")"
package=$(compgen -G "$scratch/out/*.deb" | head -n 1) || fail "no package: $(cat "$scratch/log")"
echo "$(basename "$package"):"
dpkg-deb -c "$package"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"

files=$(dpkg-deb -c "$package" | awk '{print $6}')
wanted=(./usr/bin/srcpage ./usr/share/man/man1/srcpage.1 ./usr/share/doc/srcpage/README.md
  ./usr/share/doc/srcpage/examples/wordfreq.c)
needs=(libc6 libstdc++6)
if [[ -x $build/tools/preview/srcpage-preview ]]; then
  wanted+=(./usr/bin/srcpage-preview ./usr/share/man/man1/srcpage-preview.1)
  needs+=(libcairo2 libfontconfig1 fonts-dejavu-core)
fi
for file in "${wanted[@]}"; do
  grep -qx -- "$file" <<<"$files" || fail "the package lacks $file"
done
for need in "${needs[@]}"; do
  [[ ", $depends," == *", $need "* || ", $depends," == *", $need,"* ]] ||
    fail "the package does not depend on $need"
done

dpkg-deb -x "$package" "$scratch/root"
bin=$scratch/root/usr/bin
grep -qF ".I /usr/share/doc/srcpage/" "$scratch/root/usr/share/man/man1/srcpage.1" ||
  fail "the packaged srcpage.1 does not name /usr/share/doc/srcpage/"
[[ $("$bin/srcpage" --version) == "srcpage "* ]] || fail "the unpacked srcpage --version"
cp "$scratch/root/usr/share/doc/srcpage/examples/wordfreq.c" "$scratch/"
(cd "$scratch" && SRCPAGE_LPT1=out.prn setsid -w "$bin/srcpage" wordfreq.c \
  </dev/null >screen.txt 2>&1) || fail "the unpacked srcpage: $(cat "$scratch/screen.txt")"
grep -qF "         #include <ctype.h>" "$scratch/out.prn" || fail "no listing in the printer stream"
echo "the unpacked srcpage: $("$bin/srcpage" --version), $(stat -c %s "$scratch/out.prn") bytes listed"
if [[ -x $bin/srcpage-preview ]]; then
  "$bin/srcpage-preview" "$scratch/out.prn" "$scratch/out.pdf" || fail "the unpacked preview"
fi
