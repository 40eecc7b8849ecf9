// The planner's page: sends the inputs as typed, shows the server's answers.
// Every figure, word and refusal comes from the server; the page only places
// them.  A change asks again after a pause in the typing, and a question
// asked again cancels its older request (here, and on the server).
"use strict";

const PAUSE_MS = 250;
// The inputs each question reads, by their groups (see readInputs).
const READS = {
  odds: ["settings", "state", "limits"],
  yardsticks: ["settings", "limits"],
  length: ["settings", "limits", "seconds_per_spin"],
  ranking: ["settings", "limits", "base_units"],
  season: ["settings", "limits", "season"],
  season_picture: ["settings", "limits", "season"],
  picture: ["settings", "limits"],
  map: ["settings", "limits", "map"],
};
// Asked again at each change; the yardsticks and each picture follow the
// figures they set beside or draw (so that the server solves the session
// once for them all), the map is drawn on request.
const ASKED = ["odds", "length", "ranking", "season"];
const channel = Array.from(crypto.getRandomValues(new Uint8Array(12)), b => b.toString(16).padStart(2, "0")).join("");
const requests = new Map();     // question -> {controller, text} under way
const answered = new Map();     // question -> the text its shown answer was asked with
const refusals = new Map();     // question -> the inputs it refused
const pictures = new Map();     // img -> its object URL
let pause = null;
let mapRequest = null;         // {controller, text} of the map under way
let mapDrawn = null;           // the text the map shown was asked with

function panel(id) { return document.getElementById(id); }

function readInputs() {
  const inputs = {settings: {}, state: {}, limits: {}, season: {}, map: {}};
  for (const input of document.querySelectorAll("[data-group]")) {
    if (input.dataset.group) inputs[input.dataset.group][input.name] = input.value;
    else inputs[input.name] = input.value;
  }
  return inputs;
}

function requestOf(kind, inputs) {
  const body = {channel};
  for (const name of READS[kind]) body[name] = inputs[name];
  return JSON.stringify(body);
}

// One question: its older request aborted, the answer, or null when there is
// none to show (aborted, refused, no server).
async function ask(kind, text) {
  requests.get(kind)?.controller.abort();
  const controller = new AbortController();
  requests.set(kind, {controller, text});
  busy();
  try {
    const response = await fetch(`/api/${kind}`, {
      method: "POST", headers: {"Content-Type": "application/json"}, body: text, signal: controller.signal});
    const answer = await response.json();
    if (!response.ok) {
      status(kind, answer.refused || answer.fault || answer.cancelled || `HTTP ${response.status}`);
      return null;
    }
    return answer;
  } catch (e) {
    if (e.name !== "AbortError") status(kind, "The planner's server does not answer.");
    return null;
  } finally {
    if (requests.get(kind)?.controller === controller) {
      requests.delete(kind);
      busy();
    }
  }
}

// Asks a question again unless its answer, or its request under way, is for these inputs.
function refresh(kind, inputs) {
  const text = requestOf(kind, inputs);
  if (requests.get(kind)?.text === text || (!requests.has(kind) && answered.get(kind) === text)) return;
  update(kind, text, inputs);
}

async function update(kind, text, inputs) {
  const answer = await ask(kind, text);
  if (answer === null) return;
  answered.set(kind, text);
  refusals.set(kind, answer.errors || []);
  showRefusals();
  SHOW[kind](answer);
  if (kind === "odds" && answer.ends) {
    refresh("yardsticks", inputs);
    refresh("picture", inputs);
  }
  if (kind === "season" && answer.rows) refresh("season_picture", inputs);
}

function recompute() {
  const inputs = readInputs();
  for (const kind of ASKED) refresh(kind, inputs);
  const map = requestOf("map", inputs);
  if (mapRequest && mapRequest.text !== map) {
    mapRequest.controller.abort();
    status("map", "The settings changed: draw the map again.");
  } else if (!mapRequest && mapDrawn !== null && mapDrawn !== map) {
    panel("map").classList.add("stale");
    status("map", "Drawn for earlier settings: draw the map again.");
  }
}

// Showing ------------------------------------------------------------------

// A panel shows the answers of the questions in its data-kind: it is busy
// while any of them is asked.
function busy() {
  for (const section of document.querySelectorAll("[data-kind]")) {
    section.classList.toggle("busy", section.dataset.kind.split(" ").some(kind => requests.has(kind)));
  }
}

function status(kind, text) {
  document.querySelector(`[data-kind~="${kind}"]`).querySelector(".status").textContent = text || "";
}

function mark(element, mark, bound) {
  const word = (mark || "").split(" ")[0];
  element.className = `mark ${word}`;
  element.textContent = mark || "";
  element.title = word === "exact" && bound ? `within ${bound} of the chain's true value` : "";
}

function fill(table, rows, columns, bound) {
  table.replaceChildren();
  if (columns) {
    const head = table.createTHead().insertRow();
    for (const name of [...columns, ""]) head.appendChild(document.createElement("th")).textContent = name;
  }
  const body = table.createTBody();
  for (const row of rows) {
    const line = body.insertRow();
    if (row.aside) line.className = "aside";
    row.cells.forEach((cell, k) => {
      const td = line.insertCell();
      td.textContent = cell;
      if (k > 0 && /^[-+±]?[0-9.,]/.test(cell)) td.className = "value";
    });
    if (row.mark) mark(line.insertCell().appendChild(document.createElement("span")), row.mark, bound);
  }
}

// A panel whose question refused its inputs keeps its last figures, greyed,
// and says why it has none (a limit; the inputs refused are marked beside them).
function withFigures(id, answer, has) {
  const section = panel(id);
  section.classList.toggle("stale", !has);
  const note = section.querySelector(".status");
  if (note) note.textContent = has ? "" : (answer.limit || "Waiting for the inputs marked in red.");
  return has;
}

function picture(img, svg) {
  if (pictures.has(img)) URL.revokeObjectURL(pictures.get(img));
  const url = URL.createObjectURL(new Blob([svg], {type: "image/svg+xml"}));
  pictures.set(img, url);
  img.src = url;
  img.hidden = false;
}

const SHOW = {
  odds(answer) {
    const has = withFigures("chance", answer, Boolean(answer.ends));
    // The panels that follow the odds wait with them.
    for (const id of ["cost", "yardsticks", "picture"]) withFigures(id, answer, has);
    if (!has) return;
    document.getElementById("session-words").textContent = answer.session;
    panel("chance").querySelector(".note").textContent = answer.notes.join(" ");
    const goal = answer.ends[0];
    document.getElementById("p-goal").textContent = goal.cells[1];
    mark(panel("chance").querySelector(".big .mark"), goal.mark, answer.error_bound);
    fill(document.getElementById("ends"), answer.ends, null, answer.error_bound);
    fill(document.getElementById("cost-rows"), answer.cost, null, answer.error_bound);
    fill(document.getElementById("solve-rows"), answer.solve);
    const state = panel("state");
    state.querySelector(".note").hidden = Boolean(answer.state);
    state.classList.toggle("stale", !answer.state && refusals.get("odds").length > 0);
    if (answer.state) fill(state.querySelector("table"), answer.state.rows, answer.state.columns, answer.error_bound);
    else state.querySelector("table").replaceChildren();
  },
  yardsticks(answer) {
    if (!withFigures("yardsticks", answer, Boolean(answer.rows))) return;
    panel("yardsticks").querySelector(".head").textContent = answer.head;
    fill(panel("yardsticks").querySelector("table"), answer.rows, null, answer.error_bound);
    panel("yardsticks").querySelector(".note").textContent = answer.notes.join(" ");
  },
  length(answer) {
    if (!withFigures("length", answer, Boolean(answer.rows))) return;
    panel("length").querySelector(".head").textContent = answer.head;
    panel("length").querySelector(".note").textContent = answer.seconds_per_spin;
    fill(panel("length").querySelector("table"), answer.rows);
  },
  ranking(answer) {
    if (!withFigures("ranking", answer, Boolean(answer.rows))) return;
    const section = panel("ranking");
    section.querySelector(".head").textContent = answer.head;
    fill(section.querySelector("table"), answer.rows, answer.columns);
    section.querySelector(".note").textContent =
      answer.unrated ? `Not rated (above the goal, the bankroll or the loss limit): ${answer.unrated}.` : "";
  },
  season(answer) {
    if (!withFigures("season", answer, Boolean(answer.rows))) return;
    const section = panel("season");
    section.querySelector(".head").textContent = answer.head;
    fill(section.querySelector("table"), answer.rows, null, answer.error_bound);
    section.querySelector(".note").textContent = answer.note;
  },
  // Refused, it says nothing: the season's own answer, for the same inputs, says why.
  season_picture(answer) {
    if (answer.svg) picture(panel("season").querySelector("img"), answer.svg);
  },
  picture(answer) {
    if (withFigures("picture", answer, Boolean(answer.svg))) picture(panel("picture").querySelector("img"), answer.svg);
  },
};

function showRefusals() {
  for (const holder of document.querySelectorAll(".error[data-for]")) holder.textContent = "";
  for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  const loose = new Set();
  for (const refused of refusals.values()) {
    for (const e of refused) {
      const key = e.part ? `${e.argument}.${e.part}` : e.argument;
      const holder = e.argument && (document.querySelector(`.error[data-for="${CSS.escape(key)}"]`) ||
                                    document.querySelector(`.error[data-for="${CSS.escape(e.argument)}"]`));
      if (!holder) {
        loose.add(e.message);
        continue;
      }
      if (!holder.textContent) holder.textContent = e.message;
      const field = holder.closest(".field");
      (field?.querySelector("input") || field?.querySelector("select"))?.setAttribute("aria-invalid", "true");
    }
  }
  document.getElementById("loose-errors").textContent = [...loose].join(" ");
}

// The map: asked for, its progress read line by line as the server sends it.

async function drawMap() {
  mapRequest?.controller.abort();
  const controller = new AbortController();
  const text = requestOf("map", readInputs());
  mapRequest = {controller, text};
  const section = panel("map");
  const bar = section.querySelector("progress");
  bar.value = 0;
  bar.hidden = false;
  section.classList.remove("stale");
  status("map", "Solving…");
  try {
    const response = await fetch("/api/map", {
      method: "POST", headers: {"Content-Type": "application/json"}, body: text, signal: controller.signal});
    if (!response.ok) {
      const answer = await response.json();
      status("map", answer.refused || answer.fault || `HTTP ${response.status}`);
      return;
    }
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffered = "";
    for (;;) {
      const {value, done} = await reader.read();
      if (done) break;
      buffered += value;
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        const line = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if ("progress" in line) bar.value = line.progress;
        else mapDone(line, text);
      }
    }
  } catch (e) {
    if (e.name !== "AbortError") status("map", "The planner's server does not answer.");
  } finally {
    if (mapRequest?.controller === controller) {
      mapRequest = null;
      bar.hidden = true;
    }
  }
}

function mapDone(line, text) {
  const answer = line.answer;
  if (!answer) {
    status("map", line.cancelled || line.refused || line.fault);
    return;
  }
  refusals.set("map", answer.errors || []);
  showRefusals();
  if (!answer.svg) {
    status("map", answer.limit || "Waiting for the inputs marked in red.");
    return;
  }
  status("map", answer.cells);
  mapDrawn = text;
  picture(panel("map").querySelector("img"), answer.svg);
}

// A select may tell its choice by "change" alone.
for (const event of ["input", "change"]) {
  document.getElementById("inputs").addEventListener(event, () => {
    clearTimeout(pause);
    pause = setTimeout(recompute, PAUSE_MS);
  });
}
document.getElementById("draw-map").addEventListener("click", drawMap);
recompute();
