#!/usr/bin/env bash
# Runs the whole test suite from nothing: set-up, build, virtual display, a
# headless browser, pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$root"
# The planner's page is tested in Debian's headless Chromium; without it those tests are skipped.
if [ "$(uname -s)" = "Linux" ] && ! { command -v chromium && command -v chromedriver; } >/dev/null 2>&1; then
    apt_install chromium chromium-driver || echo "test: without chromium the planner's browser tests are skipped" >&2
fi
python -m pytest "$@"
