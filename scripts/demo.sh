#!/usr/bin/env bash
# The main job: the strategy against the stand-in host's table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$root"
python "$root/host/demo.py" "$@"
