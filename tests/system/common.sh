# What the test scripts share, sourced by them: their skip (exit 77, which
# ctest counts as skipped) and their failure, each with its reason, and a free
# TCP port on the loopback for a server of their own.
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

# Prints a port that refuses a connection, or nothing when twenty tries find none.
free_loopback_port() {
  local candidate
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
}
