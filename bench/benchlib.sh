# Shared by the benchmark scripts (sourced; WORK and REPEATS set by the caller).

# Runs a command REPEATS times; prints the best wall time and the peak RSS (KiB) of that run.
# The command's standard output of the last run is in $WORK/out.txt; a function before_each, when
# the caller defines one, runs before every run.
measure() {
  local best="" rss="" t r
  for _ in $(seq "$REPEATS"); do
    if declare -F before_each >/dev/null; then before_each; fi
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || {
      cat "$WORK/err.txt" >&2; exit 1; }
    read -r t r < "$WORK/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; rss=$r; fi
  done
  echo "$best $rss"
}
