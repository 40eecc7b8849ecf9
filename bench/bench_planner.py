"""The planner's server under load: rounds of 200 requests of the odds sent
at once, of mixed settings (base units, modes, wheels, table limits, each
request a bankroll of its own, so that no answer comes from the server's
kept solves), against one `varkel-odds serve` in a process of its own.
Prints, each measured in this run:

1. Each round: the answers that came back and were the package's (the
   chance the same bits as a direct `session_odds` of the same settings,
   and its row the command line's), the latency's p50 and p95, and the
   same as a ratio to the direct call of the same settings; the round's
   time beside the direct calls' added up (a burst waits its turn: on two
   cores a request's latency is mostly the requests ahead of it); the
   server's resident memory after the round.
2. The same requests one at a time: what the server adds to one solve.
3. A `GET /` every 20 ms while one long question runs (each of the page's
   questions at settings that take it a second or more; the map stopped
   after a few seconds): the page's latency, p50 and worst, beside how
   long the question took.

    python bench/bench_planner.py [--rounds N] [--requests N] [--part load|get]
"""

import argparse
import asyncio
import contextlib
import statistics
import subprocess
import sys
import time
from pathlib import Path

import httpx2

from varkel_odds import Session, player

BASE_UNITS = (0.5, 1, 0.2, 2)


def settings(round_, index):
    """A request's settings: every mix of base unit, mode, wheel and table
    limit, each with a bankroll of its own."""
    return Session(BASE_UNITS[index % 4], 100 + 1000 * round_ + index, 20, 50,
                   mode=("plain", "conservative")[index // 4 % 2], wheel=("single-zero", "double-zero")[index // 8 % 2],
                   max_bet_per_chance=(None, 5)[index // 16 % 2])


def body(session):
    texts = {"base_unit": session.base_unit, "initial_balance": session.initial_balance, "goal": session.goal,
             "max_loss": session.max_loss, "mode": session.mode, "wheel": session.wheel,
             "max_bet_per_chance": session.max_bet_per_chance}
    return {"settings": {name: "" if value is None else str(value) for name, value in texts.items()}}


def direct(session, repeat=5):
    """The direct call's median seconds and its answer."""
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        odds = session.odds()
        times.append(time.perf_counter() - started)
    return statistics.median(times), odds


def resident_mb(pid):
    """The process's resident memory in MB, where /proc tells it."""
    status = Path(f"/proc/{pid}/status")
    if not status.exists():
        return float("nan")
    for line in status.read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


async def one(client, session):
    started = time.perf_counter()
    response = await client.post("/api/odds", json=body(session))
    return time.perf_counter() - started, response


def correct(response, odds):
    if response.status_code != 200:
        return False
    answer = response.json()
    return (answer.get("p_goal") == odds.p_goal
            and answer["ends"][0]["cells"] == [cell.strip() for cell in player.end_rows(odds)[0]])


async def round_of(client, sessions, at_once):
    started = time.perf_counter()
    if at_once:
        results = await asyncio.gather(*(one(client, s) for s in sessions), return_exceptions=True)
    else:
        results = [await one(client, s) for s in sessions]
    return results, time.perf_counter() - started


def report(name, timed, expected, pid):
    results, wall = timed
    kept = [(r, e) for r, e in zip(results, expected, strict=True) if not isinstance(r, BaseException)]
    good = sum(correct(response, odds) for (_, response), (_, odds) in kept)
    latencies = [seconds for (seconds, _), _ in kept]
    ratios = [seconds / alone for (seconds, _), (alone, _) in kept]
    print(f"  {name:<14} {good:>3}/{len(results)} the package's   "
          f"p50 {percentile(latencies, 0.5) * 1000:8.1f} ms ({percentile(ratios, 0.5):7.1f}x)   "
          f"p95 {percentile(latencies, 0.95) * 1000:8.1f} ms ({percentile(ratios, 0.95):7.1f}x)   "
          f"all in {wall:5.2f} s, direct {sum(alone for alone, _ in expected):5.2f} s   "
          f"server {resident_mb(pid):6.1f} MB")


async def main_async(address, pid, rounds, requests):
    limits = httpx2.Limits(max_connections=requests, max_keepalive_connections=requests)
    async with httpx2.AsyncClient(base_url=address, limits=limits, timeout=600) as client:
        print(f"{requests} requests at once, {rounds} rounds (and a first to warm up, not counted):")
        for round_ in range(rounds + 1):
            sessions = [settings(round_, k) for k in range(requests)]
            expected = [direct(s) for s in sessions]
            timed = await round_of(client, sessions, at_once=True)
            if round_:
                report(f"round {round_}", timed, expected, pid)
        print("one at a time:")
        sessions = [settings(rounds + 1, k) for k in range(requests)]
        expected = [direct(s) for s in sessions]
        report("in turn", await round_of(client, sessions, at_once=False), expected, pid)
    alone = [seconds for seconds, _ in expected]
    print(f"direct session_odds of these settings: p50 {percentile(alone, 0.5) * 1000:.2f} ms, "
          f"p95 {percentile(alone, 0.95) * 1000:.2f} ms")


# Settings at which each question takes a second or more (the map tens of
# seconds: it is stopped after MOST_SECONDS).
HEAVY = {"base_unit": "0.02", "initial_balance": "100", "goal": "20", "max_loss": "100"}
LONG_QUESTIONS = {
    "odds": {"settings": {**HEAVY, "mode": "conservative"}},
    "length": {"settings": {"base_unit": "0.1", "initial_balance": "100", "goal": "20", "max_loss": "50"}},
    "ranking": {"settings": HEAVY, "base_units": "0.02,0.03,0.04"},
    "season": {"settings": HEAVY, "season": {"pot": "10000", "sessions": "1000"}},
    "systems": {"settings": {"base_unit": "0.01", "initial_balance": "100", "goal": "20", "max_loss": "50"}},
    "pot": {"settings": HEAVY, "risk": "5%", "season": {"sessions": "365"}},
    "map": {"settings": HEAVY, "map": {"goals": "10:100:10", "losses": "20:100:10"}},
    # A map whose limits' check before its solves is the long part.
    "map checked": {"settings": {"base_unit": "1", "initial_balance": "100", "goal": "20", "max_loss": "50"},
                    "map": {"goals": "1000000", "losses": "1000:100000:1000"}},
}
MOST_SECONDS = 4.0
EVERY = 0.02


async def page_while(client, name, request):
    """GET / latencies while the question runs, and the question's seconds
    (None: the server has no such question)."""
    started = time.perf_counter()
    kind = name.split()[0]
    task = asyncio.create_task(client.post(f"/api/{kind}", json={"channel": f"bench-{kind}", **request}))
    latencies = []
    await asyncio.sleep(0.1)  # the request read and its work begun
    while not task.done() and time.perf_counter() - started < MOST_SECONDS:
        asked = time.perf_counter()
        await client.get("/")
        latencies.append(time.perf_counter() - asked)
        await asyncio.sleep(EVERY)
    if not task.done():
        task.cancel()  # the connection closed: the server stops the work
    with contextlib.suppress(asyncio.CancelledError):
        response = await task
        if response.status_code == 404:
            return None, None
    return latencies, time.perf_counter() - started


async def pages_async(address):
    async with httpx2.AsyncClient(base_url=address, timeout=600) as client:
        await client.get("/")
        print(f"GET / every {EVERY * 1000:.0f} ms while one long question runs:")
        for kind, request in LONG_QUESTIONS.items():
            latencies, seconds = await page_while(client, kind, request)
            if latencies is None:
                print(f"  {kind:<11} (no such question)")
                continue
            if not latencies:
                print(f"  {kind:<11} done in {seconds:5.2f} s, before the first GET /")
                continue
            print(f"  {kind:<11} GET / p50 {statistics.median(latencies) * 1000:6.1f} ms, worst "
                  f"{max(latencies) * 1000:7.1f} ms ({len(latencies)} while it ran {seconds:5.2f} s"
                  f"{', then stopped' if seconds >= MOST_SECONDS else ''})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--requests", type=int, default=200)
    parser.add_argument("--part", choices=("load", "get"), help="only the load (1, 2) or only the GET / (3)")
    args = parser.parse_args()
    server = subprocess.Popen([sys.executable, "-m", "varkel_odds", "serve", "--no-browser"],
                              stdout=subprocess.PIPE, text=True)
    try:
        address = server.stdout.readline().split()[4]
        print(f"server at {address}, {resident_mb(server.pid):.1f} MB before any request")
        if args.part != "get":
            asyncio.run(main_async(address, server.pid, args.rounds, args.requests))
        if args.part != "load":
            asyncio.run(pages_async(address))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
