#!/bin/bash
# One Slurm task per video: tracks every video listed in videos.txt (one path
# a line) with the same saved selections, each on one core.
#
#   ls /data/arena/*.mp4 > videos.txt
#   sbatch --array=1-$(wc -l < videos.txt) pellomira-track.slurm selections.csv
#
# Each table is written beside its video as NAME.tracks.csv, and appears only
# once it is whole; a task that Slurm stops (time limit, scancel) leaves none.
#SBATCH --job-name=pellomira-track
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --time=04:00:00
#SBATCH --output=pellomira-track-%A_%a.log

set -euo pipefail
selections=${1:?give the selections file}
video=$(sed -n "${SLURM_ARRAY_TASK_ID}p" videos.txt)
exec pellomira track "$video" --selections "$selections" \
    --output "${video%.*}.tracks.csv" --quiet
