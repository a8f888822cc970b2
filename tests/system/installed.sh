# What every install gives a user, checked below ROOT (the prefix as staged),
# sourced by the install and package tests after common.sh (fail): the programs
# stripped, the pages gzip-compressed and found by man, the page naming
# DOC_DIR (the documentation folder as installed), the copyright beside the
# README.
check_installed() {
  local root=$1 doc_dir=$2 program page
  for program in "$root"/bin/*; do
    if readelf -S --wide "$program" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
      fail "$program is not stripped: $(readelf -S --wide "$program" | grep -E '\.(symtab|debug)')"
    fi
  done
  for page in "$root"/share/man/man1/*; do
    [[ $page == *.1.gz ]] || fail "$page is not a gzip-compressed page"
    gzip -t "$page" || fail "$page is no gzip file"
  done
  zgrep -qF ".I $doc_dir/" "$root/share/man/man1/srcpage.1.gz" ||
    fail "srcpage.1 does not name $doc_dir/: $(zgrep -n doc "$root/share/man/man1/srcpage.1.gz")"
  if command -v man >/dev/null; then
    MANPATH=$root/share/man man -P cat srcpage 2>/dev/null | grep -q "^NAME" ||
      fail "man srcpage does not show the installed page"
  fi
  grep -q "^Copyright: " "$root/share/doc/srcpage/copyright" || fail "no copyright"
}
