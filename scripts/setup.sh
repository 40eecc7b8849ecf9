# Sourced by the demo and test commands: prepares everything from nothing.
#   - a virtual environment in .venv on CPython 3.12 (another 3.x if none),
#   - the Python packages, and the two modules built from this checkout,
#   - a virtual X display when none is set (pyautogui connects at import).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
venv="$root/.venv"

find_python() {
    local candidates=()
    if command -v pyenv >/dev/null 2>&1; then
        local v
        for v in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.[0-9]+)?$' | sort -V -r); do
            candidates+=("$(pyenv root)/versions/$v/bin/python")
        done
    fi
    candidates+=(python3.12)
    local c
    for c in "${candidates[@]}"; do
        if command -v "$c" >/dev/null 2>&1 && "$c" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
            echo "$c"
            return
        fi
    done
    for c in python3.13 python3.11 python3; do
        if command -v "$c" >/dev/null 2>&1; then
            echo "setup: CPython 3.12 not found; using $("$c" --version 2>&1) instead" >&2
            echo "$c"
            return
        fi
    done
    echo "setup: no Python 3 found" >&2
    return 1
}

apt_install() {
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "setup: please install $* (no apt-get here)" >&2
        return 1
    fi
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

if [ ! -x "$venv/bin/python" ]; then
    python="$(find_python)"
    "$python" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --upgrade pip >/dev/null
"$venv/bin/python" -m pip install -q -r "$root/requirements-dev.txt"
# The modules themselves, built from this checkout.
"$venv/bin/python" -m pip install -q --no-build-isolation \
    --config-settings=cmake.define.VARKEL_TEST_HOOKS=ON "$root"

# A virtual display for pyautogui when there is no real one.
if [ -z "${DISPLAY:-}" ] && [ "$(uname -s)" = "Linux" ]; then
    command -v Xvfb >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1 || apt_install xvfb xauth
    source "$root/scripts/virtual-display.sh"
    start_virtual_display
fi

export PATH="$venv/bin:$PATH"
# The stand-in host's modules take the place of the host application's.
export PYTHONPATH="$root/host${PYTHONPATH:+:$PYTHONPATH}"
