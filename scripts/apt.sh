# Sourced: `apt_install PACKAGE...` installs Debian's packages, waiting (up
# to APT_LOCK_WAIT seconds, 300 unless set) while another apt-get or dpkg
# holds the package manager's lock, and saying so on one line.
#
# apt's own wait (-o DPkg::Lock::Timeout=N) is not used: `apt-get update`
# does not wait with it for the lock of its lists (apt 2.6), and under -qq it
# waits without a word.  Whatever the lock, apt refuses before it changes
# anything, so the command is tried again until it gets its locks.

apt_get() {
    local sudo="" wait="${APT_LOCK_WAIT:-300}" said="" failed status
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local deadline=$((SECONDS + wait))
    failed="$(mktemp)"
    while :; do
        status=0
        # Its messages in English, which the loop reads.
        $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" >/dev/null 2>"$failed" || status=$?
        if [ "$status" -ne 0 ] && grep -q "Could not get lock" "$failed" && [ "$SECONDS" -lt "$deadline" ]; then
            if [ -z "$said" ]; then
                local holder
                holder="$(grep -m1 -o 'held by process [0-9]* ([^)]*)' "$failed" || echo 'held by another process')"
                echo "setup: the package manager's lock is $holder; waiting for it up to $wait s" >&2
                said=1
            fi
            sleep 1
            continue
        fi
        if [ "$status" -ne 0 ]; then
            cat "$failed" >&2
            [ -z "$said" ] || echo "setup: the package manager was still busy after $wait s" >&2
        fi
        rm -f "$failed"
        return "$status"
    done
}

apt_install() {
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "setup: please install $* (no apt-get here)" >&2
        return 1
    fi
    apt_get update -qq && apt_get install -y -qq "$@"
}
