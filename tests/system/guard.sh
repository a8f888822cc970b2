# A guard for a test script's scratch folder, sourced by the scripts: it runs
# outside the script's process tree and takes the folder away, after the
# commands the script put in FOLDER/.on-end, once the script has ended,
# however it ended (ctest kills a test at its time limit). It waits on a FIFO
# whose only writer is the script's descriptor 9: a long-lived child must be
# started with 9>&- so that it does not keep the guard waiting.
guard_folder() {
  local folder=$1
  mkfifo "$folder/.guard"
  (setsid sh -c 'exec <"$0/.guard"; while read -r _; do :; done
    [ -f "$0/.on-end" ] && . "$0/.on-end"; rm -rf "$0"' "$folder" >/dev/null 2>&1 &)
  exec 9>"$folder/.guard"
}
