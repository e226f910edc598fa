#!/usr/bin/env bash
# scripts/stages.sh: a stage line per stage, a failing stage ends the run with its exit code, and a stage
# that outlives its limit fails by its name.
set -uo pipefail
stages=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$(bash -c "source '$stages'; stage quick true; stage second true; stages_total")
[[ $out =~ ^"stage quick "+[0-9]+\.[0-9]" s  ok"$'\n'"stage second "+[0-9]+\.[0-9]" s  ok"$'\n'"stage total " ]] ||
  fail "two passing stages: $out"

out=$(bash -c "source '$stages'; stage broken bash -c 'exit 3'; echo after")
rc=$?
((rc == 3)) || fail "a failed stage exits with its code, got $rc"
[[ $out == *"stage broken"*"failed (exit 3)" ]] || fail "failed stage line: $out"
[[ $out != *after* ]] || fail "the run went on after a failed stage"

out=$(bash -c "source '$stages'; timed_stage 'browser: slow' 1 sleep 30; echo after")
rc=$?
((rc == 1)) || fail "a stage out of time exits 1, got $rc"
[[ $out == *"stage browser: slow"*"failed: ran out of its 1 s" ]] || fail "out-of-time line: $out"

out=$(bash -c "source '$stages'; timed_stage fast 30 true")
[[ $out == *"stage fast"*" ok" ]] || fail "a timed stage in time: $out"
# Stages side by side: JOBS at a time, each one's lines whole, every stage run even after a failure, and the
# first failure's code at the end; one out of time fails by its name.
# The command's argument is how long it sleeps, in tenths, and 3 and 5 fail with that code; under set -e, as
# scripts/test runs.
out=$(timeout 60 bash -c "set -e; source '$stages'; timed_stages_side_by_side 2 5 \
  bash -c 'echo \"\$0 starts\"; sleep 0.\$0; echo \"\$0 ends\"; [ \$0 != 3 ] && [ \$0 != 5 ] || exit \$0' \
  -- first 3 second 2 third 5 fourth 4; echo after")
rc=$?
((rc != 124)) || fail "stages side by side hung: $out"
((rc == 3)) || fail "stages side by side exit with the first failure's code, got $rc"
for arg in 3 2 5 4; do
  [[ $out =~ "$arg starts"$'\n'"$arg ends"$'\n'"stage " ]] || fail "the lines of the stage of $arg whole: $out"
done
[[ $out == *"stage first"*"failed (exit 3)"* && $out == *"stage third"*"failed (exit 5)"* && $out != *after* ]] ||
  fail "failed stages side by side: $out"
out=$(timeout 60 bash -c "source '$stages'; timed_stages_side_by_side 2 1 sleep -- slow 30 quick 0; echo after")
rc=$?
((rc == 1)) || fail "a stage side by side out of time exits 1, got $rc"
[[ $out =~ "stage quick "[^$'\n']*"ok"$'\n'"stage slow "[^$'\n']*"ran out of its 1 s" ]] || fail "out of time side by side: $out"
# Stages side by side leave a background stage started before them to its own join.
out=$(timeout 60 bash -c "set -e; source '$stages'; background_stage beside '$(mktemp)' sleep 1
  timed_stages_side_by_side 2 5 true -- one x two y; join_stage beside /dev/null")
[[ $out =~ "stage beside "+[0-9.]+" s  ok" ]] || fail "a background stage joined after stages side by side: $out"
# A background stage runs beside the next ones; its line comes at the join, and its failure ends the run there
# with its log's tail. One still running when the script ends is stopped.
log=$(mktemp)
out=$(bash -c "source '$stages'; background_stage beside '$log' bash -c 'echo compiled; exit 0'
  stage after true; join_stage beside '$log'")
[[ $out =~ "stage after "+[0-9.]+" s  ok"$'\n'"stage beside "+[0-9.]+" s  ok" ]] || fail "background stage: $out"
out=$(bash -c "source '$stages'; background_stage beside '$log' bash -c 'echo missing include; exit 4'
  join_stage beside '$log'; echo after")
rc=$?
((rc == 4)) || fail "a failed background stage exits with its code, got $rc"
[[ $out == *"missing include"*"stage beside"*"failed (exit 4)" && $out != *after* ]] || fail "failed background stage: $out"
pid_file=$(mktemp)
bash -c "source '$stages'; background_stage beside '$log' bash -c 'echo \$\$ > $pid_file; exec sleep 60'
  until [ -s '$pid_file' ]; do sleep 0.1; done"
pid=$(cat "$pid_file")
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || fail "a background stage outlived its script"
rm -f "$pid_file"
rm -f "$log"
# The compiler cache's share of a build, from the counts a stand-in ccache gives before and after.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\ncat "%s/stats"\n' "$bin" > "$bin/ccache" && chmod +x "$bin/ccache"
printf 'cache_miss\t4\ndirect_cache_hit\t10\npreprocessed_cache_hit\t1\n' > "$bin/stats"
out=$(PATH="$bin:$PATH" bash -c "source '$stages'; before=\$(compiler_cache_counts)
  printf 'cache_miss\t9\ndirect_cache_hit\t25\npreprocessed_cache_hit\t2\n' > '$bin/stats'
  compiler_cache_line build \"\$before\"")
[[ $out == "build: 16 of 21 compile steps from the compiler cache" ]] || fail "compiler cache line: $out"
echo ok
