#!/usr/bin/env bash
# Runs the whole test suite from nothing: set-up, build, virtual display, pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$root"
python -m pytest "$@"
