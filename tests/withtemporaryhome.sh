#!/bin/sh
# Runs a command with HOME and the XDG folders in a fresh temporary folder,
# removed when the command ends; exits as the command did.
home=$(mktemp -d "${TMPDIR:-/tmp}/pellomira-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/config" "$home/cache" "$home/data" "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime "$@"
