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
echo ok
