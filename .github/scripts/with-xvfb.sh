#!/usr/bin/env bash
# Runs a command on a private virtual X display (the Linux wheel-building
# containers and CI have none).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"
start_virtual_display
"$@"
