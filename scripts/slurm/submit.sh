#!/usr/bin/env bash
# Submits a quorvel-cli run split into N shards to Slurm: a job array of N
# tasks (scripts/slurm/quorvel-array.sh, array indices 1 to N, task K plays
# the K-th shard) and a merge job (scripts/slurm/quorvel-merge.sh) that
# starts once every task has ended well.
#
#   submit.sh [--shards LIST] N RUNDIR [SBATCH_OPTION...] -- QUORVEL_CLI_OPTION...
#
#   N               number of shards (array tasks)
#   RUNDIR          the run's folder, created when missing; it receives
#                   shard-K.json, shard-K.pgn, merged.txt, all.pgn, the
#                   options of the run (options), the ids of its jobs (jobs)
#                   and the jobs' logs (logs/)
#   SBATCH_OPTION   extra sbatch options for the array tasks only, e.g.
#                   --cpus-per-task=32 --time=12:00:00 (set SBATCH_PARTITION
#                   or SBATCH_ACCOUNT in the environment to reach both jobs)
#   --shards LIST   submit only these array tasks, e.g. "3,7" or "2-4": to
#                   play again the shards whose tasks failed; they continue
#                   from their result files (-resume). The command line must
#                   be the one the run was started with.
#
# Prints "array job ID" and "merge job ID", one line each. The program is
# QUORVEL_CLI when set, otherwise quorvel-cli from PATH; its absolute path is
# handed to the jobs. The jobs run in the current folder, as the run would
# on this machine, so relative engine and opening paths keep their meaning.
set -euo pipefail

fail() {
  echo "submit.sh: $*" >&2
  exit 2
}

usage() {
  fail "usage: submit.sh [--shards LIST] N RUNDIR [SBATCH_OPTION...] -- QUORVEL_CLI_OPTION..."
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

shards_list=""
if [[ ${1:-} == --shards ]]; then
  (($# >= 2)) || usage
  shards_list=$2
  shift 2
fi
(($# >= 3)) || usage
shards=$1
rundir=$2
shift 2
[[ $shards =~ ^[0-9]+$ ]] && ((shards >= 1)) || fail "N must be a positive number, not '$shards'"

sbatch_options=()
while (($#)) && [[ $1 != -- ]]; do
  sbatch_options+=("$1")
  shift
done
(($#)) || fail "missing '--' before the quorvel-cli options"
shift
(($#)) || fail "no quorvel-cli options after '--'"

# The array indices are the shard numbers; a list names some of 1..N.
if [[ -n $shards_list ]]; then
  [[ $shards_list =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || fail "bad shard list '$shards_list' (e.g. 3,7 or 2-4)"
  IFS=, read -ra parts <<<"$shards_list"
  for part in "${parts[@]}"; do
    for number in ${part/-/ }; do
      ((10#$number >= 1 && 10#$number <= shards)) || fail "shard $number outside 1..$shards"
    done
  done
  array=$shards_list
else
  array=1-$shards
fi

cli=${QUORVEL_CLI:-quorvel-cli}
cli_path=$(command -v "$cli") || fail "$cli not found (set QUORVEL_CLI or PATH)"
[[ $cli_path == /* ]] || cli_path=$PWD/$cli_path

mkdir -p "$rundir/logs"
rundir=$(cd "$rundir" && pwd)

# The options file ties the run folder to one run: shards of another command
# line or another N would merge into figures of no run at all.
options=$(printf 'shards %s\n' "$shards"; printf '%q\n' "$@")
if [[ -e $rundir/options ]]; then
  [[ $(<"$rundir/options") == "$options" ]] \
    || fail "$rundir holds a run with other options or another N (see $rundir/options); give a new folder"
elif [[ -n $shards_list ]]; then
  fail "$rundir holds no run to continue; submit all N shards first"
else
  printf '%s\n' "$options" >"$rundir/options"
fi

# Shards replayed while tasks of an earlier array of this run still play
# would have their merge read result files that are still growing.
if [[ -n $shards_list && -f $rundir/jobs ]]; then
  while read -r kind id; do
    [[ $kind == array && $id =~ ^[0-9]+$ ]] || continue
    if [[ -n $(squeue -h -j "$id" -o %i 2>/dev/null) ]]; then
      fail "array job $id of this run still has tasks queued or running; replay shards once it has ended"
    fi
  done <"$rundir/jobs"
fi

# --parsable prints "ID" or "ID;CLUSTER".
array_job=$(QUORVEL_CLI=$cli_path QUORVEL_SHARDS=$shards sbatch --parsable \
  --array="$array" --output="$rundir/logs/shard-%A_%a.out" \
  "${sbatch_options[@]}" "$here/quorvel-array.sh" "$rundir" "$@")
array_job=${array_job%%;*}
[[ $array_job =~ ^[0-9]+$ ]] || fail "sbatch gave no job id for the array: '$array_job'"

# Without --kill-on-invalid-dep a merge job whose shard failed would wait
# forever; cancelled, it is submitted again with the replayed shards.
if ! merge_job=$(QUORVEL_CLI=$cli_path sbatch --parsable \
    --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
    --output="$rundir/logs/merge-%j.out" "$here/quorvel-merge.sh" "$rundir" "$shards"); then
  echo "submit.sh: the merge job was not submitted; cancelling array job $array_job" >&2
  scancel "$array_job" || true
  exit 1
fi
merge_job=${merge_job%%;*}

printf 'array %s\nmerge %s\n' "$array_job" "$merge_job" >>"$rundir/jobs"
echo "array job $array_job"
echo "merge job $merge_job"
