# Sourced by the demo and test commands: prepares everything from nothing.
#   - a virtual environment in .venv on CPython 3.12 (another 3.x if none),
#   - the Python packages, and the two modules built from this checkout (again
#     only when the checkout or the environment changed since they were built),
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

source "$root/scripts/apt.sh"

if [ ! -x "$venv/bin/python" ]; then
    python="$(find_python)"
    "$python" -m venv "$venv"
fi
# The Python packages and the two modules built from this checkout, unless
# the checkout, the build's options and the environment are as they were
# built (the stamp written after the last build: scripts/build_stamp.py).
build_options=(--no-build-isolation --config-settings=cmake.define.VARKEL_TEST_HOOKS=ON)
stamp="$venv/varkel-build-stamp"
stamp_of() { "$venv/bin/python" -I "$root/scripts/build_stamp.py" "$@"; }
inputs="$(stamp_of inputs "${build_options[@]}")" || inputs=""
if [ -z "$inputs" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$inputs"$'\n'"$(stamp_of environment)" ]; then
    rm -f "$stamp"
    echo "setup: building the modules from this checkout and installing them with the requirements" >&2
    "$venv/bin/python" -m pip install -q --upgrade pip >/dev/null
    "$venv/bin/python" -m pip install -q -r "$root/requirements-dev.txt"
    "$venv/bin/python" -m pip install -q "${build_options[@]}" "$root"
    # Not when the checkout changed while it was built: that build is not of it.
    if [ -n "$inputs" ] && [ "$(stamp_of inputs "${build_options[@]}")" = "$inputs" ]; then
        printf '%s\n%s\n' "$inputs" "$(stamp_of environment)" >"$stamp"
    fi
fi

# A virtual display for pyautogui when there is no real one.
if [ -z "${DISPLAY:-}" ] && [ "$(uname -s)" = "Linux" ]; then
    command -v Xvfb >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1 || apt_install xvfb xauth
    source "$root/scripts/virtual-display.sh"
    start_virtual_display
fi

export PATH="$venv/bin:$PATH"
# The stand-in host's modules take the place of the host application's.
export PYTHONPATH="$root/host${PYTHONPATH:+:$PYTHONPATH}"
