#!/usr/bin/env bash
#SBATCH --job-name=quorvel-merge
#SBATCH --output=quorvel-merge-%j.out
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#
# The merge job of a sharded quorvel-cli run: once every shard has ended,
#
#   quorvel-cli merge -pgnout RUNDIR/all.pgn RUNDIR/shard-1.json ... RUNDIR/shard-N.json
#
# writing the standings and figures of the whole run to RUNDIR/merged.txt
# and every game to RUNDIR/all.pgn.
#
#   sbatch --dependency=afterok:ARRAYJOB quorvel-merge.sh RUNDIR N
#
# (scripts/slurm/submit.sh submits it.) It names the N result files itself
# rather than taking whatever matches shard-*.json, so that a missing shard
# is an error instead of a smaller run. Both outputs are written under
# temporary names and renamed at the end, so that a merged.txt or all.pgn is
# always complete, and a merge run again replaces them rather than appending.
# The program is QUORVEL_CLI when set, otherwise quorvel-cli from PATH.
set -euo pipefail

fail() {
  echo "quorvel-merge.sh: $*" >&2
  exit 2
}

(($# == 2)) || fail "usage: sbatch quorvel-merge.sh RUNDIR N"
rundir=$1
shards=$2
[[ -d $rundir ]] || fail "run folder $rundir does not exist"
[[ $shards =~ ^[0-9]+$ ]] && ((shards >= 1)) || fail "bad shard count: $shards"

cli=${QUORVEL_CLI:-quorvel-cli}
command -v "$cli" >/dev/null 2>&1 || fail "$cli not found (set QUORVEL_CLI or PATH)"

files=()
missing=()
for ((k = 1; k <= shards; k++)); do
  file=$rundir/shard-$k.json
  [[ -f $file ]] || missing+=("$k")
  files+=("$file")
done
((${#missing[@]} == 0)) || fail "no result file for shard(s) ${missing[*]} of $shards"

rm -f "$rundir/all.pgn.part" "$rundir/merged.txt.part"
status=0
"$cli" merge -pgnout "$rundir/all.pgn.part" "${files[@]}" >"$rundir/merged.txt.part" || status=$?
if ((status != 0)); then
  echo "quorvel-merge.sh: $cli merge failed with status $status" >&2
  exit "$status"
fi
# A run whose games wrote no PGN still gets an (empty) all.pgn.
[[ -e $rundir/all.pgn.part ]] || : >"$rundir/all.pgn.part"
mv -f "$rundir/all.pgn.part" "$rundir/all.pgn"
mv -f "$rundir/merged.txt.part" "$rundir/merged.txt"
echo "quorvel-merge.sh: merged $shards shards into $rundir/merged.txt and $rundir/all.pgn"
