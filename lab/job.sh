#!/bin/bash
# Stand-in for the lab server's backup and restore job scripts. The lab installs this one
# file twice, as /opt/vestrol/scripts/kiv_backup.sh and kiv_restore.sh; the name it was
# started under says which job it plays.
#
# What it leaves in /opt/vestrol/lab for tests to read (NAME is kiv_backup or kiv_restore):
#   NAME.args    the arguments, one per line (empty file for none), replaced at each start
#   NAME.argv    the same arguments, each followed by a NUL byte (exact even with line breaks)
#   NAME.cwd     the working directory it was started in
#   NAME.starts  one line per start ("<pid> <argument count>"), appended
#   NAME.subshells  with LAB_SUBSHELLS=1: the pids of the subshells, once they have all ended
# all written before the first byte of output.
#
# What it reads:
#   NAME.out     if present, its bytes go to standard output verbatim, before anything else
#   jobs.conf    LAB_LINES, LAB_DELAY, LAB_EXIT as lab/lab was started with them, for those
#                that the environment does not set
#   NAME.conf    if present, sourced: may set LAB_LINES, LAB_DELAY, LAB_EXIT, LAB_SUBSHELLS
#   NAME.hold    if present after the last step, the job stays running until it is removed
#   NAME.subshells.hold  with LAB_SUBSHELLS=1: while present, the background subshells keep
#                running
#   LAB_LINES    number of progress lines (default 20)
#   LAB_DELAY    seconds between progress lines (default 0.5; 0 for none)
#   LAB_EXIT     exit status (default 0)
#   LAB_SUBSHELLS  1: first of all, the script forks subshells as a real job script does for
#                ( ), $( ) and pipelines, each a copy of it with its command line: three in
#                the background that last 0.6 s (or while NAME.subshells.hold is there), then
#                a $( ) and a pipeline of 0.1 s; it goes on once they have all ended (default 0)

name=${0##*/}
name=${name%.sh}
rec=/opt/vestrol/lab
mkdir -p -- "$rec"

# Written to a temporary name and renamed, so a reader never sees half a record.
record() {
  local file=$1
  shift
  "$@" >"$rec/.$file.$$" && mv -f -- "$rec/.$file.$$" "$rec/$file"
}
print_lines() { (($# == 0)) || printf '%s\n' "$@"; }
print_nul() { (($# == 0)) || printf '%s\0' "$@"; }

# The lab's defaults (see lab/lab), where the environment has none of its own.
if [[ -f $rec/jobs.conf ]]; then
  while IFS='=' read -r key value; do
    if [[ -z ${!key+x} ]]; then printf -v "$key" '%s' "$value"; fi
  done <"$rec/jobs.conf"
fi
lines=${LAB_LINES:-20}
delay=${LAB_DELAY:-0.5}
status=${LAB_EXIT:-0}
if [[ -f $rec/$name.conf ]]; then
  # shellcheck disable=SC1090
  source "$rec/$name.conf"
  lines=${LAB_LINES:-$lines}
  delay=${LAB_DELAY:-$delay}
  status=${LAB_EXIT:-$status}
fi

# Subshells come first of all, so that they are there when the job is first looked for.
if [[ ${LAB_SUBSHELLS:-0} == 1 ]]; then
  subshells=()
  for _ in 1 2 3; do
    (
      sleep 0.6
      while [[ -e $rec/$name.subshells.hold ]]; do sleep 0.1; done
    ) &
    subshells+=("$!")
  done
  : "$(sleep 0.1; echo)"
  { sleep 0.1; :; } | { sleep 0.1; :; }
  wait "${subshells[@]}"
  record "$name.subshells" print_lines "${subshells[@]}"
fi

record "$name.args" print_lines "$@"
record "$name.argv" print_nul "$@"
record "$name.cwd" pwd
printf '%s %s\n' "$$" "$#" >>"$rec/$name.starts"

[[ -f $rec/$name.out ]] && cat -- "$rec/$name.out"

printf '%s.sh: started with %d argument(s)' "$name" "$#"
(($# == 0)) || printf ' %q' "$@"
printf '\n'
for ((i = 1; i <= lines; i++)); do
  [[ $delay == 0 ]] || sleep "$delay"
  printf '%s.sh: step %d/%d working\n' "$name" "$i" "$lines"
done
while [[ -e $rec/$name.hold ]]; do
  sleep 0.1
done
printf '%s.sh: finished with status %d\n' "$name" "$status"
exit "$status"
