"""The planner's server without a browser: it answers only as its own
address, takes bounded JSON and nothing else, answers with the package's
figures in the command line's words and its pictures' figures, describes
the session's settings for the page to draw, places a refusal by its
argument (every input refused, whatever else is), stops work nobody waits
for (a newer request, a page gone, Ctrl-C), and bounds its connections (a
head or a body that does not come, too many at once)."""

import dataclasses
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import pytest

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
pytest.importorskip("httpx2", reason="Starlette's TestClient needs httpx2")

from cli_run import cli  # noqa: E402
from starlette.testclient import TestClient  # noqa: E402

from varkel_odds import (ArgumentError, Session, SolveLimitError, pictures, player,  # noqa: E402
                         rank_base_units, season_outlook, session_length, session_odds)
from varkel_odds.planner import connections, server  # noqa: E402
from varkel_odds.planner.command import running  # noqa: E402
from varkel_odds.planner.questions import HISTORY_HINT  # noqa: E402
from varkel_odds.planner.questions import settings_fields  # noqa: E402
from varkel_odds.planner.server import MOST_BODY, make_app  # noqa: E402
from varkel_odds.settings import Number, Settings, setting  # noqa: E402

PORT = 8765
ADDRESS = f"http://127.0.0.1:{PORT}"
DEMO = {"base_unit": "0.5", "initial_balance": "100", "goal": "20", "max_loss": "50", "mode": "conservative",
        "max_bet_per_chance": "5000"}
# A map that takes the engine tens of seconds: only stopping it ends it soon.
HEAVY_MAP = {"settings": {"base_unit": "0.02", "initial_balance": "100", "goal": "20", "max_loss": "100"},
             "map": {"goals": "10:100:10", "losses": "20:100:10"}}


@pytest.fixture(scope="module")
def app():
    return make_app("127.0.0.1", PORT)


@pytest.fixture(scope="module")
def client(app):
    with TestClient(app, base_url=ADDRESS) as client:
        yield client


def ask(client, kind, **body):
    return client.post(f"/api/{kind}", json={"settings": DEMO, **body})


def rows(*table):
    return [[cell.strip() for cell in row] for row in table]


@pytest.mark.parametrize(("headers", "status"), [
    ({}, 200),
    ({"host": f"localhost:{PORT}"}, 200),
    ({"origin": ADDRESS}, 200),
    ({"host": f"attacker.example:{PORT}"}, 400),   # a name rebound to this machine
    ({"host": "127.0.0.1:9999"}, 400),
    ({"host": "127.0.0.1"}, 400),
    ({"origin": "http://attacker.example"}, 403),  # a page elsewhere posting here
])
def test_only_the_served_address_is_answered(client, headers, status):
    for response in (client.get("/", headers=headers),
                     client.post("/api/odds", json={"settings": DEMO}, headers=headers)):
        assert response.status_code == status
        assert "access-control-allow-origin" not in response.headers


@pytest.mark.parametrize(("content", "headers", "status"), [
    (b"x" * (MOST_BODY + 1), {"content-type": "application/json"}, 413),
    # Sent in pieces, with no length declared: counted as it comes.
    (iter([b"{" + b" " * 4096] * (MOST_BODY // 4096 + 2)), {"content-type": "application/json"}, 413),
    (b"{}", {"content-type": "application/json", "content-length": "99999999"}, 413),
    (b"{}", {"content-type": "text/plain"}, 415),
    (b"{not json", {"content-type": "application/json"}, 400),
    (b"[1, 2]", {"content-type": "application/json"}, 400),
    (b'{"settings": {"base_unit": 0.5}}', {"content-type": "application/json"}, 400),  # the page sends texts
    (b'{"channel": "../x"}', {"content-type": "application/json"}, 400),
])
def test_requests_no_page_sends_are_refused(client, content, headers, status):
    response = client.post("/api/odds", content=content, headers=headers)
    assert response.status_code == status
    assert "refused" in response.json()


def test_assets_are_the_packages_three_files_and_nothing_else(client):
    page = client.get("/")
    assert page.headers["content-type"].startswith("text/html")
    assert "default-src 'self'" in page.headers["content-security-policy"]
    assert client.get("/assets/planner.js").headers["content-type"].startswith("text/javascript")
    for path in ("/assets/questions.py", "/assets/..%2Fquestions.py", "/assets/static/planner.css", "/api/nothing"):
        assert client.get(path).status_code in (404, 405)
    assert client.post("/api/nothing", json={}).status_code == 404


def test_the_figures_are_the_packages_in_the_command_lines_words(client):
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    odds = session.odds()
    answer = ask(client, "odds", state={"balance": "85", "peak": "100", "next": "7"}).json()
    assert answer["p_goal"] == odds.p_goal and answer["session"] == str(session)
    assert [row["cells"] for row in answer["ends"]] == rows(*player.end_rows(odds))
    assert [row["cells"] for row in answer["cost"]] == rows(*player.cost_rows(odds))
    now = session.at(85, 100, 7).odds()
    assert [row["cells"][2] for row in answer["state"]["rows"]] == \
        [value.strip() for _, value in player.end_rows(now) + player.cost_rows(now)]

    length = ask(client, "length", seconds_per_spin="40").json()
    assert [row["cells"] + [row["mark"]] for row in length["rows"]] == \
        rows(*player.length_rows(session.length(), 40))
    systems = ask(client, "systems").json()
    assert [row["cells"] for row in systems["rows"]] == rows(*player.system_cells(session.systems()))
    assert systems["head"] == "{}: {}".format(*player.fair_row(session.systems()))
    ranking = ask(client, "ranking", base_units="0.5,1,2,500").json()
    assert [row["cells"] for row in ranking["rows"]] == \
        rows(*player.ranking_cells(session.rank([0.5, 1, 2, 500])))
    assert ranking["unrated"] == "500"


def drawn(picture):
    """A picture as the page receives it."""
    shown = pictures.shown(picture) if isinstance(picture, pictures.Charts) else picture
    return json.loads(json.dumps(pictures.as_json(shown)))


def test_the_pictures_are_the_packages_figures_and_words(client):
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    # The final balance's, of the session in progress when one is given.
    assert ask(client, "odds").json()["picture"] == drawn(pictures.final_balances(session.odds()))
    in_progress = ask(client, "odds", state={"balance": "85", "peak": "100", "next": "7"}).json()["picture"]
    assert in_progress == drawn(pictures.final_balances(session.at(85, 100, 7).odds()))
    assert "now 85.00" in [mark["label"] for mark in in_progress["charts"][0]["marks"]]
    assert ask(client, "length", seconds_per_spin="40").json()["picture"] == \
        drawn(pictures.session_length(session.length(), 40))
    season = ask(client, "season", season={"pot": "500", "sessions": "30"}).json()["picture"]
    assert season == drawn(pictures.season(session.season(pot=500, sessions=30)))
    response = client.post("/api/map", json={"settings": DEMO, "map": {"goals": "10,20", "losses": "40,50",
                                                                         "show": "loss"}})
    assert json.loads(response.text.splitlines()[-1])["answer"]["picture"] == \
        drawn(pictures.goal_map(session.map([10, 20], [40, 50]), "loss"))
    # A far tail's bars are left out: the page draws only what the chart shows.
    fine = Session(0.02, 100, 20, 100).odds()
    chart = ask(client, "odds", settings={"base_unit": "0.02", "initial_balance": "100", "goal": "20",
                                          "max_loss": "100"}).json()["picture"]["charts"][0]
    low, high = chart["x_range"]
    assert sum(len(bars["at"]) for bars in chart["bars"]) < len(fine.final_balances)
    assert all(low - chart["width"] <= x <= high + chart["width"] for bars in chart["bars"] for x in bars["at"])


def test_the_settings_are_described_from_their_declaration(client):
    fields = client.get("/api/settings").json()["fields"]
    declared = [f for f in dataclasses.fields(Settings) if f.init and f.name != "state"]
    assert [f["name"] for f in fields] == [f.name for f in declared]
    assert [(f["label"], f["help"]) for f in fields] == [(f.metadata["label"], f.metadata["help"]) for f in declared]
    by_name = {f["name"]: f for f in fields}
    assert by_name["mode"] | {"help": ""} == {"name": "mode", "label": "Mode", "help": "", "kind": "choice",
                                              "words": ["plain", "conservative"], "value": "plain",
                                              "default": "plain", "optional": False}
    assert (by_name["base_unit"]["kind"], by_name["base_unit"]["value"], by_name["base_unit"]["default"]) == \
        ("number", "0.5", None)
    assert (by_name["max_bet_per_chance"]["optional"], by_name["max_bet_per_chance"]["value"]) == (True, "")


def test_a_new_setting_is_described_with_no_word_of_the_page():
    @dataclasses.dataclass(frozen=True)
    class Wider(Settings):
        max_spins: Number | None = setting("--max-spins", "the most spins a session plays", "Most spins",
                                           default=None)

    assert settings_fields(Wider)[-1] == {
        "name": "max_spins", "label": "Most spins", "help": "the most spins a session plays", "kind": "number",
        "words": None, "value": "", "default": None, "optional": True}


def test_the_pot_a_risk_needs_and_the_sessions_pasted_are_the_packages_in_the_command_lines_words(client):
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    pot = ask(client, "pot", risk="5%", season={"pot": "", "sessions": "30"}).json()  # the season's pot not read
    expected = session.pot_for(0.05, 30)
    assert pot["head"] == player.pot_head(expected) and [row["cells"] for row in pot["rows"]] == \
        rows(*player.pot_rows(expected))
    history = ask(client, "history", results="# last week\n62\n\n51\n").json()
    assert [row["cells"] for row in history["rows"]] == rows(*player.history_rows(session.history([62, 51])))
    assert ask(client, "history", results=" ").json()["notes"] == [HISTORY_HINT]


@pytest.mark.parametrize(("body", "argument", "message"), [
    ({"risk": "5", "season": {"pot": "500", "sessions": "30"}}, "risk", "must lie strictly between 0 and 1, not 5"),
    ({"risk": "1%", "season": {"pot": "500", "sessions": "lots"}}, "sessions", "a whole number or 'until'"),
    ({"results": "62\nx"}, "results", "line 2: not a number: 'x'"),
    ({"results": "62\n\n110"}, "results", "line 3: must be a balance a session of these settings ends at"),
])
def test_the_pot_and_the_history_name_what_they_refuse(client, body, argument, message):
    kind = "pot" if "risk" in body else "history"
    errors = ask(client, kind, **body).json()["errors"]
    assert [e["argument"] for e in errors] == [argument] and errors[0]["message"].startswith(message), errors


@pytest.mark.parametrize(("settings", "kind", "says"), [
    # A goal line that is not the decimal sum, and a floor below zero.
    ({"base_unit": "0.01", "initial_balance": "0.1", "goal": "0.2", "max_loss": "0.1"}, "odds",
     "goal line 0.31: 0.1 + 0.2 is compared in floating point"),
    ({"base_unit": "1", "initial_balance": "100", "goal": "20", "max_loss": "150"}, "odds",
     "the floor is below zero"),
    # A base unit whose rounding pays back more than it takes: no ceiling.
    ({"base_unit": "0.005", "initial_balance": "10", "goal": "0.2", "max_loss": "0.2", "mode": "conservative"},
     "systems", "not a whole number of cents"),
])
def test_the_notes_beside_the_figures_are_the_command_lines(client, settings, kind, says):
    session = Session(**{name: float(text) if "." in text else text if name == "mode" else int(text)
                         for name, text in settings.items()})
    answer = client.post(f"/api/{kind}", json={"settings": settings}).json()
    expected = session.line_notes() if kind == "odds" else player.compare_notes(session.systems())
    assert answer["notes"] == expected and says in " ".join(expected)
    if kind == "systems":
        assert answer["head"] == "the fair line, no ceiling: 50.00%"


@pytest.mark.parametrize(("season", "sessions", "pot_goal"), [
    ({"pot": "500", "sessions": "30"}, 30, None),
    ({"pot": "500", "sessions": "20", "pot_goal": "700"}, 20, 700),
    # As the command line spells it: until ruin or the pot's goal.
    ({"pot": " 500", "sessions": "Until", "pot_goal": "800"}, None, 800),
    ({"pot": "50", "sessions": "30"}, 30, None),  # below one bankroll: broke before the first session
])
def test_the_seasons_figures_are_the_packages_in_the_command_lines_words(client, season, sessions, pot_goal):
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    outlook = session.season(pot=int(season["pot"]), sessions=sessions, pot_goal=pot_goal)
    answer = ask(client, "season", season=season).json()
    assert answer["head"] == player.season_head(outlook) and answer["notes"] == [player.season_note(outlook)]
    assert [row["cells"] for row in answer["rows"]] == rows(*player.season_rows(outlook))
    # Every figure exact but the normal formula's, set beside the chance of ruin.
    assert [row["mark"] for row in answer["rows"]] == \
        ["exact", "normal formula"] + ["exact"] * (len(answer["rows"]) - 2)
    assert answer["error_bound"] == f"{outlook.error_bound:.1e}"
    assert answer["picture"]["title"] == list(pictures.season(outlook).title)


def refusal(make):
    """What the package says when it refuses: its argument, part, item and reason."""
    with pytest.raises((ArgumentError, SolveLimitError)) as caught:
        make()
    return caught.value


@pytest.mark.parametrize(("kind", "body", "argument", "part", "message"), [
    ("odds", {"settings": {**DEMO, "goal": "-5"}}, "goal", None,
     refusal(lambda: Session(0.5, 100, -5, 50)).reason),
    ("odds", {"settings": {**DEMO, "mode": "bold"}}, "mode", None,
     refusal(lambda: Session(0.5, 100, 20, 50, mode="bold")).reason),
    ("length", {"settings": {**DEMO, "base_unit": "abc"}}, "base_unit", None, "not a number: 'abc'"),
    ("odds", {"settings": {**DEMO, "max_loss": " "}}, "max_loss", None, "needs a number"),
    ("odds", {"settings": DEMO, "state": {"balance": "85", "peak": "100", "next": "0"}}, "state", "step",
     refusal(lambda: Session(0.5, 100, 20, 50).at(85, 100, 0)).reason),
    ("odds", {"settings": DEMO, "state": {"balance": "85", "peak": "100", "by": "each", "next": "0.7"}}, "state",
     "each", refusal(lambda: Session(0.5, 100, 20, 50, mode="conservative").at(85, 100, each=0.7)).reason),
    ("odds", {"settings": DEMO, "state": {"balance": "85", "peak": "100", "by": "total", "next": "2"}}, "state",
     "total", refusal(lambda: Session(0.5, 100, 20, 50).at(85, 100, total=2)).reason),
    ("ranking", {"settings": DEMO, "base_units": "0.5,0"}, "base_units", None,
     "item 2 " + refusal(lambda: rank_base_units([0.5, 0], 100, 20, 50)).reason),
    ("length", {"settings": DEMO, "seconds_per_spin": "-1"}, "seconds_per_spin", None,
     refusal(lambda: session_length(0.5, 100, 20, 50).hours(-1)).reason),
    ("map", {"settings": DEMO, "map": {"goals": "5:1:1", "losses": "50"}}, "goals", None,
     "not a rising range: '5:1:1'"),
    ("odds", {"settings": DEMO, "limits": {"max_states": "1e3"}}, "max_states", None,
     refusal(lambda: session_odds(0.5, 100, 20, 50, mode="conservative", max_states=1e3))
     .told("the states limit")),
    ("season", {"settings": DEMO, "season": {"pot": "-1", "sessions": "30"}}, "pot", None,
     refusal(lambda: season_outlook(0.5, 100, 20, 50, pot=-1, sessions=30)).reason),
    ("season", {"settings": DEMO, "season": {"pot": "500", "sessions": "until"}}, "sessions", None,
     refusal(lambda: season_outlook(0.5, 100, 20, 50, pot=500, sessions=None)).reason),
    ("season", {"settings": DEMO, "season": {"pot": "500", "sessions": "2.5"}}, "sessions", None,
     "a whole number or 'until', not '2.5'"),
    ("season", {"settings": DEMO, "season": {"pot": "500", "sessions": "30", "pot_goal": "400"}}, "pot_goal",
     None, refusal(lambda: season_outlook(0.5, 100, 20, 50, pot=500, sessions=30, pot_goal=400)).reason),
    ("season", {"settings": DEMO, "season": {"pot": "1e6", "sessions": "1000", "max_operations": "1e6"}},
     "max_operations", None, refusal(lambda: season_outlook(0.5, 100, 20, 50, mode="conservative",
                                                             max_bet_per_chance=5000, pot=10**6, sessions=1000,
                                                             max_operations=1e6)).told("the season's operations limit")),
])
def test_a_refusal_names_the_input_it_is_about(client, kind, body, argument, part, message):
    response = client.post(f"/api/{kind}", json=body)
    answer = json.loads(response.text.splitlines()[-1])["answer"] if kind == "map" else response.json()
    assert response.status_code == 200
    assert [(e["argument"], e["part"], e["message"]) for e in answer["errors"]] == [(argument, part, message)]


@pytest.mark.parametrize(("kind", "body", "refused"), [
    # A session's setting refused, and the question's own input too: both named.
    ("season", {"settings": {**DEMO, "goal": "-5"}, "season": {"pot": "-1", "sessions": "abc"}},
     [("goal", None), ("pot", None), ("sessions", None)]),
    ("length", {"settings": {**DEMO, "base_unit": "x", "max_loss": ""}, "seconds_per_spin": "0"},
     [("base_unit", None), ("max_loss", None), ("seconds_per_spin", None)]),
    ("ranking", {"settings": {**DEMO, "mode": "bold"}, "base_units": "1,,2", "limits": {"max_states": "0"}},
     [("mode", None), ("max_states", None), ("base_units", None)]),
    ("odds", {"settings": DEMO, "state": {"balance": "x", "peak": "100", "next": "-"}},
     [("state", "balance"), ("state", "step")]),
])
def test_every_input_refused_is_named_whatever_else_is(client, kind, body, refused):
    answer = client.post(f"/api/{kind}", json=body).json()
    assert [(e["argument"], e["part"]) for e in answer["errors"]] == refused


def test_a_refused_number_is_echoed_as_typed(client):
    answer = ask(client, "odds", settings={**DEMO, "goal": "-5.00"}).json()
    assert answer["errors"][0]["message"].endswith("not -5.00")


@pytest.mark.parametrize(("show", "drawn"), [("chance", True), ("loss", True), ("colour", False)])
def test_the_map_shows_the_chance_or_the_expected_loss(client, show, drawn):
    response = client.post("/api/map", json={"settings": DEMO, "map": {"goals": "10,20", "losses": "50", "show": show}})
    last = json.loads(response.text.splitlines()[-1])
    assert ("picture" in last.get("answer", {})) == drawn and ("refused" in last) == (not drawn)


def test_a_stake_stands_for_its_step(client):
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    stake = session.steps().steps[6].stake_per_chance
    by_stake = ask(client, "odds", state={"balance": "85", "peak": "100", "by": "each", "next": str(stake)}).json()
    by_step = ask(client, "odds", state={"balance": "85", "peak": "100", "next": "7"}).json()
    assert by_stake["state"] == by_step["state"] and by_stake["errors"] == []


def test_a_state_refused_leaves_the_starts_figures(client):
    answer = ask(client, "odds", state={"balance": "300", "peak": "100", "next": "1"}).json()
    assert answer["ends"] and "state" not in answer
    assert [e["argument"] for e in answer["errors"]] == ["state"]


def wait_for(condition, what, seconds=30.0):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"waited {seconds:g} s for {what}"
        time.sleep(0.01)


def test_a_newer_request_stops_the_older_ones_work(app, client):
    jobs = app.state.jobs
    older = {}
    thread = threading.Thread(target=lambda: older.update(
        response=client.post("/api/map", json={"channel": "page-1", **HEAVY_MAP})))
    thread.start()
    wait_for(lambda: (job := jobs.latest("page-1", "map")) is not None and job.share > 0, "the map's first progress")
    newer = client.post("/api/map", json={"channel": "page-1", "settings": DEMO,
                                          "map": {"goals": "10,20", "losses": "50"}})
    thread.join(timeout=60)
    assert not thread.is_alive()
    assert json.loads(older["response"].text.splitlines()[-1]) == {"cancelled": "superseded by a newer request"}
    assert "picture" in json.loads(newer.text.splitlines()[-1])["answer"]
    # Another page's request, and another question of the same page, are left alone.
    assert ask(client, "odds", channel="page-1").status_code == 200
    assert jobs.running == 0


@pytest.mark.parametrize(("kind", "heavy", "light"), [
    ("ranking", {"base_units": "0.02,0.03,0.04"}, {"base_units": "1"}),
    ("season", {"season": {"pot": "10000", "sessions": "1000"}}, {"season": {"pot": "500", "sessions": "30"}}),
])
def test_a_newer_question_stops_the_older_ones_work(app, client, kind, heavy, light):
    jobs = app.state.jobs
    older = {}
    heavy = {"channel": "page-2", "settings": HEAVY_MAP["settings"], **heavy}
    thread = threading.Thread(target=lambda: older.update(response=client.post(f"/api/{kind}", json=heavy)))
    thread.start()
    wait_for(lambda: (job := jobs.latest("page-2", kind)) is not None and job.share > 0, "the first report")
    assert ask(client, kind, channel="page-2", **light).status_code == 200
    thread.join(timeout=60)
    assert older["response"].status_code == 409
    assert older["response"].json() == {"cancelled": "superseded by a newer request"}


def test_a_page_that_goes_away_stops_its_map():
    with running() as served:
        jobs = served.app.state.jobs
        host = served.address.split("/")[2]
        body = json.dumps({"channel": "page-3", **HEAVY_MAP}).encode()
        with socket.create_connection(("127.0.0.1", int(host.split(":")[1]))) as connection:
            connection.sendall(b"POST /api/map HTTP/1.1\r\nHost: " + host.encode() +
                               b"\r\nContent-Type: application/json\r\nContent-Length: " +
                               str(len(body)).encode() + b"\r\n\r\n" + body)
            seen = b""
            while b'"progress"' not in seen:
                seen += connection.recv(4096)
            job = jobs.latest("page-3", "map")
        # The map needs tens of seconds; its engine stops at its next report.
        wait_for(lambda: jobs.running == 0, "the map's work to stop", seconds=10)
        assert job.why == "the page went away"


# The connections -------------------------------------------------------------


@pytest.fixture
def quick(monkeypatch):
    """A planner served from this process whose heads and bodies are due
    within half a second, and which holds three connections at most; its port."""
    monkeypatch.setattr(connections, "HEAD_SECONDS", 0.5)
    monkeypatch.setattr(server, "BODY_SECONDS", 0.5)
    monkeypatch.setattr(connections, "MOST_CONNECTIONS", 3)
    with running() as served:
        yield int(served.address.split(":")[2].strip("/"))


def post_head(port, length):
    return (f"POST /api/odds HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {length}\r\n\r\n").encode()


def until_closed(connection):
    """All the server sends until it closes the connection."""
    received = b""
    while chunk := connection.recv(65536):
        received += chunk
    return received


@pytest.mark.parametrize(("sent", "answered"), [
    (lambda port: b"", b""),
    (lambda port: b"GET / HTTP/1.1\r\nHo", b""),  # half a head
    # Half the next head on a connection kept alive after an answer.
    (lambda port: f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\nGET / HT".encode(), b"HTTP/1.1 200"),
    (lambda port: post_head(port, 100) + b'{"settings": ', b"HTTP/1.1 408"),  # half a body
])
def test_a_head_or_a_body_that_does_not_come_is_given_up(quick, capfd, sent, answered):
    with socket.create_connection(("127.0.0.1", quick), timeout=10) as connection:
        connection.sendall(sent(quick))
        started = time.monotonic()
        received = until_closed(connection)
    assert received.startswith(answered) and time.monotonic() - started < 5
    assert capfd.readouterr().err == ""


def test_a_client_gone_in_the_middle_of_its_body_is_no_fault(quick, capfd):
    for _ in range(3):
        with socket.create_connection(("127.0.0.1", quick), timeout=10) as connection:
            connection.sendall(post_head(quick, 100) + b'{"settings": ')
        time.sleep(0.05)
    with urllib.request.urlopen(f"http://127.0.0.1:{quick}/", timeout=10) as page:
        assert page.status == 200
    assert capfd.readouterr().err == ""


def test_connections_past_the_cap_are_turned_away(quick):
    idle = [socket.create_connection(("127.0.0.1", quick), timeout=10) for _ in range(3)]
    try:
        with socket.create_connection(("127.0.0.1", quick), timeout=10) as one_more:
            assert until_closed(one_more).startswith(b"HTTP/1.1 503 Service Unavailable")
    finally:
        for connection in idle:
            connection.close()
    # The idle ones gone, the server answers again.
    def answers():
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{quick}/", timeout=10) as page:
                return page.status == 200
        except urllib.error.HTTPError:
            return False

    wait_for(answers, "an answer")


# The command -----------------------------------------------------------------


def serve(*argv):
    return cli("serve", *argv, timeout=60)


@pytest.mark.parametrize(("argv", "status", "says"), [
    (["--help"], 0, "--no-browser"),
    (["--port", "70000"], 2, "--port must be from 0 to 65535"),
    (["--host", "0.0.0.0"], 2, "name one address"),
    (["--colour"], 2, "unrecognized arguments: --colour"),
])
def test_serve_reads_its_own_command_line(argv, status, says):
    done = serve(*argv)
    assert done.returncode == status
    assert says in (done.stdout if status == 0 else done.stderr)
    assert "Traceback" not in done.stderr and (status == 0 or len(done.stderr.splitlines()) == 1)


def test_serve_on_a_port_taken_says_so():
    with socket.create_server(("127.0.0.1", 0)) as taken:
        done = serve("--no-browser", "--port", str(taken.getsockname()[1]))
    assert done.returncode == 1 and done.stdout == ""
    assert done.stderr.startswith("varkel-odds serve: error: cannot serve 127.0.0.1 port ")
    assert len(done.stderr.splitlines()) == 1


def test_serve_without_the_extra_says_which_to_install():
    done = subprocess.run([sys.executable, "-c", "import sys; sys.modules['uvicorn'] = None\n"
                           "sys.argv = ['varkel-odds', 'serve', '--no-browser']\n"
                           "from varkel_odds.entry import main; raise SystemExit(main())"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1 and done.stdout == ""
    assert done.stderr == "varkel-odds serve: error: the planner needs uvicorn: pip install 'varkel[planner]'\n"


def test_the_planner_needs_no_matplotlib():
    # Its pictures are drawn in the browser: the server sends their figures.
    done = subprocess.run([sys.executable, "-c", "import sys; sys.modules['matplotlib'] = None\n"
                           "from starlette.testclient import TestClient\n"
                           "from varkel_odds.planner.server import make_app\n"
                           "with TestClient(make_app('127.0.0.1', 8765), base_url='http://127.0.0.1:8765') as c:\n"
                           "    body = {'settings': {'base_unit': '1', 'initial_balance': '100', 'goal': '20',\n"
                           "            'max_loss': '50'}, 'season': {'pot': '300', 'sessions': '5'}}\n"
                           "    print(*(c.post(f'/api/{k}', json=body).json()['picture']['kind'] for k in\n"
                           "            ('odds', 'length', 'season')))"],
                          capture_output=True, text=True, timeout=60)
    assert (done.stdout, done.stderr) == ("charts charts charts\n", "")


def test_the_listening_socket_says_it_is_tcp():
    from varkel_odds.planner.command import _listening

    # Only then does the event loop turn Nagle's delay off for the connections
    # it accepts (bench/bench_planner.py: some 40 ms an answer otherwise).
    with _listening("127.0.0.1", 0) as listening:
        assert listening.proto == socket.IPPROTO_TCP


@pytest.mark.posix_sigint
def test_ctrl_c_stops_the_server_and_its_work():
    server = subprocess.Popen([sys.executable, "-m", "varkel_odds", "serve", "--no-browser"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env={**os.environ, "PYTHONUNBUFFERED": "1"})
    try:
        line = server.stdout.readline()
        address = line.split()[4]
        assert line.startswith("The planner is at http://127.0.0.1:")
        with urllib.request.urlopen(address) as page:
            assert b"Varkel planner" in page.read()
        # A map under way when Ctrl-C comes: its engine is stopped, not waited for.
        connection = http.client.HTTPConnection(address.split("/")[2], timeout=60)
        connection.request("POST", "/api/map", json.dumps(HEAVY_MAP), {"Content-Type": "application/json"})
        response = connection.getresponse()
        assert b"progress" in response.readline()
        server.send_signal(signal.SIGINT)
        stdout, stderr = server.communicate(timeout=20)
    finally:
        server.kill()
        server.wait()
    assert server.returncode == 130
    assert stderr == "varkel-odds serve: stopped\n"
