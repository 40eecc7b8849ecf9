#!/usr/bin/env bash
# The main job: the strategy against the stand-in host's table.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The demo's own options first, by any Python 3 and before the set-up: a
# mistyped one is refused at once, and --help answers with nothing built
# (host/demo_options.py: 0 to play, 3 once --help has answered).
if command -v python3 >/dev/null 2>&1; then
    checked=0
    python3 "$here/../host/demo_options.py" "$@" || checked=$?
    case "$checked" in
        0) ;;
        3) exit 0 ;;
        *) exit "$checked" ;;
    esac
fi
source "$here/setup.sh"
cd "$root"
python "$root/host/demo.py" "$@"
