#!/usr/bin/env bash
#SBATCH --job-name=quorvel
#SBATCH --output=quorvel-%A_%a.out
#SBATCH --open-mode=append
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#
# One shard of a quorvel-cli run, as one task of a Slurm job array.
#
#   sbatch --array=1-N quorvel-array.sh RUNDIR QUORVEL_CLI_OPTIONS...
#
# (scripts/slurm/submit.sh writes this line, and the merge job, for you.)
#
# Array task K (numbered from 1) plays the K-th of N shards:
#   quorvel-cli OPTIONS... -shard K/N -pgnout RUNDIR/shard-K.pgn
#               -resultfile RUNDIR/shard-K.json -resume
# RUNDIR is the first argument and must exist; the rest is the command line
# of the whole run, the same for every task. N is QUORVEL_SHARDS when set
# (submit.sh sets it, so that a later "--array=3,7" that replays two failed
# shards still plays shards of the same N), otherwise the array's task count.
# The program is QUORVEL_CLI when set, otherwise quorvel-cli from PATH.
#
# -resume makes a task that Slurm requeues (its node failed) or that is
# submitted again continue from the games its result file already holds;
# the first start of a task has no result file yet and plays the shard from
# its beginning.
#
# Games at once: without a -concurrency option the task plays as many games
# at once as it has CPUs (--cpus-per-task, one by default; raise it with
# "sbatch --cpus-per-task=32").
set -euo pipefail

fail() {
  echo "quorvel-array.sh: $*" >&2
  exit 2
}

(($# >= 1)) || fail "usage: sbatch --array=1-N quorvel-array.sh RUNDIR QUORVEL_CLI_OPTIONS..."
rundir=$1
shift
[[ -d $rundir ]] || fail "run folder $rundir does not exist"

[[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || fail "not a task of a job array (submit with sbatch --array=1-N)"
shard=$SLURM_ARRAY_TASK_ID
shards=${QUORVEL_SHARDS:-${SLURM_ARRAY_TASK_COUNT:-}}
[[ $shard =~ ^[0-9]+$ && $shards =~ ^[0-9]+$ ]] || fail "bad shard numbers: task ${shard:-?}, count ${shards:-?}"
((shard >= 1 && shard <= shards)) || fail "array task $shard outside 1..$shards: submit with --array=1-$shards"

cli=${QUORVEL_CLI:-quorvel-cli}
command -v "$cli" >/dev/null 2>&1 || fail "$cli not found (set QUORVEL_CLI or PATH)"

concurrency=()
has_concurrency=false
for word in "$@"; do
  [[ $word == -concurrency ]] && has_concurrency=true
done
if ! $has_concurrency; then
  concurrency=(-concurrency "${SLURM_CPUS_PER_TASK:-1}")
fi

echo "quorvel-array.sh: shard $shard/$shards of job ${SLURM_ARRAY_JOB_ID:-?} on $(hostname -s), restart ${SLURM_RESTART_COUNT:-0}"
exec "$cli" "$@" "${concurrency[@]}" -shard "$shard/$shards" \
  -pgnout "$rundir/shard-$shard.pgn" -resultfile "$rundir/shard-$shard.json" -resume
