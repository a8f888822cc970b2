# A free TCP port on the loopback for a test script's own server, sourced by
# the scripts: free_loopback_port prints one that refuses a connection, or
# nothing when twenty tries find none.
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
