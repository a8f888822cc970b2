#!/usr/bin/env bash
# Each program folder includes only itself and the folders below it.
# Usage: layers.sh SOURCE_DIR
# The order, bottom to top, is the root CMakeLists.txt's first
# "foreach(folder ...)" line, so the build and this check share one list.
# Besides the order: input/ and output/ stand side by side (neither includes
# the other), and platform/'s fake includes only platform/ and rules/.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
siblings="input output"
fake_may_include="platform rules"

order=$(sed -n 's/^foreach(folder \([^)]*\)).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
if [[ -z $order ]]; then
  echo "FAILED: no 'foreach(folder ...)' line in $root/CMakeLists.txt"
  exit 1
fi
files=()
for folder in $order; do
  if [[ ! -d $root/$folder ]]; then
    echo "FAILED: layer $folder/ of CMakeLists.txt is no folder"
    exit 1
  fi
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [[ -e $file ]] && files+=("${file#"$root"/}")
  done
done

cd "$root"
awk -v order="$order" -v siblings="$siblings" -v fake="$fake_may_include" '
  BEGIN {
    n = split(order, layers, " ")
    for (i = 1; i <= n; ++i) rank[layers[i]] = i
    split(siblings, pair, " ")
    apart[pair[1] " " pair[2]] = apart[pair[2] " " pair[1]] = 1
    split(fake, allowed, " ")
    for (i in allowed) fakeMay[allowed[i]] = 1
    checked = 0
    bad = 0
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    from = parts[1]
    isFake = from == "platform" && parts[2] ~ /^Fake/
  }
  match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
    target = substr($0, RSTART, RLENGTH)
    sub(/^[^"]*"/, "", target)
    sub(/"$/, "", target)
    ++checked
    slash = index(target, "/")
    to = slash ? substr(target, 1, slash - 1) : ""
    why = ""
    if (to == "") why = "names no folder"
    else if (!(to in rank)) why = to "/ is no layer"
    else if (to == from) why = ""
    else if ((from " " to) in apart) why = from "/ and " to "/ stand side by side"
    else if (rank[to] > rank[from]) why = to "/ lies above " from "/"
    if (why == "" && isFake && !(to in fakeMay)) why = "the fake includes only " fake
    if (why != "") {
      printf "FAILED: %s:%d includes \"%s\": %s\n", FILENAME, FNR, target, why
      ++bad
    }
  }
  END {
    gsub(/ /, " < ", order)
    printf "layers: %s; %d includes of %d files checked, %d out of order\n",
           order, checked, ARGC - 1, bad
    exit bad > 0
  }
' "${files[@]}"
