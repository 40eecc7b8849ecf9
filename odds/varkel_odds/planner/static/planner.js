// The planner's page: sends the inputs as typed, shows the server's answers.
// Every figure, word and refusal comes from the server; the page only places
// them, and draws the pictures from the figures and words an answer carries.
// A change asks again after a pause in the typing, and a question asked
// again cancels its older request (here, and on the server).
"use strict";

const PAUSE_MS = 250;
// Every question reads the session's settings and the solve's limits; a
// panel's data-reads names the other inputs its question reads.
const ALWAYS_READ = ["settings", "limits"];
const channel = Array.from(crypto.getRandomValues(new Uint8Array(12)), b => b.toString(16).padStart(2, "0")).join("");
const requests = new Map();     // question -> {controller, text} under way
const answered = new Map();     // question -> the text its shown answer was asked with
const refusals = new Map();     // question -> the inputs it refused
let pause = null;
let mapRequest = null;          // {controller, text} of the map under way
let mapDrawn = null;            // the text the map shown was asked with

function panel(id) { return document.getElementById(id); }

// The panels, read from the page: each question, the inputs it reads, and
// whether it is asked at each change, once another has answered, or on request.
function sections(kind) { return [...document.querySelectorAll(`section[data-kind~="${kind}"]`)]; }

function questions() {
  const found = new Map();
  for (const section of document.querySelectorAll("section[data-kind]")) {
    for (const kind of section.dataset.kind.split(" ")) {
      const question = found.get(kind) || {kind, reads: new Set(ALWAYS_READ), after: null, onRequest: false};
      for (const group of (section.dataset.reads || "").split(" ").filter(Boolean)) question.reads.add(group);
      question.after = section.dataset.after || question.after;
      question.onRequest = question.onRequest || section.dataset.asked === "on request";
      found.set(kind, question);
    }
  }
  return found;
}
let QUESTIONS = new Map();

// The session's inputs, drawn from the server's description of its settings.

function field(description) {
  const holder = document.createElement("div");
  holder.className = "field";
  const label = holder.appendChild(document.createElement("label"));
  label.htmlFor = description.name;
  label.textContent = description.label;
  let input;
  if (description.kind === "choice") {
    input = document.createElement("select");
    for (const word of description.words) input.appendChild(new Option(word, word));
  } else {
    input = document.createElement("input");
    input.inputMode = "decimal";
    if (description.optional) input.placeholder = "none";
  }
  input.id = input.name = description.name;
  input.dataset.group = "settings";
  input.value = description.value;
  input.title = description.help;
  holder.appendChild(input);
  const error = holder.appendChild(document.createElement("p"));
  error.className = "error";
  error.dataset.for = description.name;
  return holder;
}

async function drawSettings() {
  const fieldset = document.getElementById("settings");
  try {
    const response = await fetch("/api/settings");
    const {fields} = await response.json();
    for (const description of fields) fieldset.appendChild(field(description));
    return true;
  } catch (e) {
    document.getElementById("loose-errors").textContent = "The planner's server does not answer.";
    return false;
  }
}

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
  for (const name of QUESTIONS.get(kind).reads) body[name] = inputs[name];
  return JSON.stringify(body);
}

// Asking -------------------------------------------------------------------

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
  for (const section of sections(kind)) (SHOW[section.id] || showPanel)(section, answer);
  if (kind === "odds") showSummary(answer);
  // The questions that follow this one's figures (the session solved once
  // for them), or wait with it for the inputs it refused.
  for (const question of QUESTIONS.values()) {
    if (question.after !== kind) continue;
    if (hasFigures(answer)) refresh(question.kind, inputs);
    else for (const section of sections(question.kind)) withFigures(section, answer, false);
  }
}

// An answer with figures to show, not only the inputs it refused.
function hasFigures(answer) { return Boolean(answer.ends || answer.rows || answer.picture); }

function recompute() {
  const inputs = readInputs();
  for (const question of QUESTIONS.values()) {
    if (!question.after && !question.onRequest) refresh(question.kind, inputs);
  }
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
  for (const element of document.querySelectorAll("[data-kind]")) {
    element.classList.toggle("busy", element.dataset.kind.split(" ").some(kind => requests.has(kind)));
  }
}

function status(kind, text) {
  for (const section of sections(kind)) {
    const holder = section.querySelector(".status");
    if (holder) holder.textContent = text || "";
  }
}

// A figure and its "%" are one word: the line never breaks between them.
// So are "1 in N" and "all but 1 in N" beside a rare chance.
function figures(text) { return text.replace(/ %/g, "\u00a0%").replace(/(?<=\b(?:but|1|in)) (?=in |1 |[0-9])/g, "\u00a0"); }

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
      td.textContent = figures(cell);
      if (k > 0 && /^[-+±]?[0-9.,]/.test(cell)) td.className = "value";
    });
    if (row.mark) mark(line.insertCell().appendChild(document.createElement("span")), row.mark, bound);
  }
}

// The inputs a refusal is about, by their labels, or its message where it has no input.
function refusedInputs(errors) {
  const names = [];
  for (const e of errors) {
    const holder = holderOf(e);
    const label = holder?.closest(".field")?.querySelector("label")?.textContent;
    const name = label || e.message;
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

// A panel whose question refused its inputs keeps its last figures, greyed
// whole, and says why it has none: a limit, or the inputs it waits for
// (marked in red beside them).
function withFigures(section, answer, has) {
  section.classList.toggle("stale", !has);
  const note = section.querySelector(".status");
  if (note) {
    note.textContent = has ? "" : answer.limit ||
      `Waiting for the inputs marked in red: ${refusedInputs(answer.errors || []).join(", ")}.`;
  }
  return has;
}

// What every panel shows of its answer, where it has a place for it.
function showPanel(section, answer) {
  if (!withFigures(section, answer, hasFigures(answer))) return;
  const head = section.querySelector(".head");
  if (head && answer.head !== undefined) head.textContent = answer.head;
  const table = section.querySelector("table.rows");
  if (table && answer.rows) fill(table, answer.rows, answer.columns, answer.error_bound);
  const note = section.querySelector(".note");
  if (note && answer.notes) note.textContent = answer.notes.join(" ");
  const figure = section.querySelector("figure.picture");
  if (figure && answer.picture) drawPicture(figure, answer.picture);
}

// The panels the odds of the session fill by hand.
const SHOW = {
  chance(section, answer) {
    if (!withFigures(section, answer, Boolean(answer.ends))) return;
    document.getElementById("session-words").textContent = answer.session;
    section.querySelector(".note").textContent = answer.notes.join(" ");
    const goal = answer.ends[0];
    document.getElementById("p-goal").textContent = figures(goal.cells[1]);
    mark(section.querySelector(".big .mark"), goal.mark, answer.error_bound);
    fill(document.getElementById("ends"), answer.ends, null, answer.error_bound);
  },
  cost(section, answer) {
    if (!withFigures(section, answer, Boolean(answer.cost))) return;
    fill(document.getElementById("cost-rows"), answer.cost, null, answer.error_bound);
    fill(document.getElementById("solve-rows"), answer.solve);
  },
  // Its last figures kept, greyed, while an input is refused; none without a state.
  state(section, answer) {
    const refused = (answer.errors || []).length > 0;
    section.classList.toggle("stale", !answer.state && refused);
    const table = section.querySelector("table");
    if (answer.state) fill(table, answer.state.rows, answer.state.columns, answer.error_bound);
    else if (!refused) table.replaceChildren();
    section.querySelector(".note").hidden = table.rows.length > 0;
  },
};

function showSummary(answer) {
  const summary = document.getElementById("summary");
  summary.classList.toggle("stale", !answer.ends);
  if (!answer.ends) return;
  const goal = answer.ends[0];
  document.getElementById("summary-goal").textContent = figures(goal.cells[1]);
  mark(summary.querySelector(".mark"), goal.mark, answer.error_bound);
  // From a session in progress, its own chance beside the start's.
  document.getElementById("summary-now").textContent = answer.state ? figures(answer.state.rows[0].cells[2]) : "";
}

function holderOf(e) {
  if (!e.argument) return null;
  const key = e.part ? `${e.argument}.${e.part}` : e.argument;
  return document.querySelector(`.error[data-for="${CSS.escape(key)}"]`) ||
         document.querySelector(`.error[data-for="${CSS.escape(e.argument)}"]`);
}

function showRefusals() {
  for (const holder of document.querySelectorAll(".error[data-for]")) holder.textContent = "";
  for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  const loose = new Set();
  for (const refused of refusals.values()) {
    for (const e of refused) {
      const holder = holderOf(e);
      if (!holder) {
        loose.add(e.message);
        continue;
      }
      if (!holder.textContent) holder.textContent = e.message;
      const field = holder.closest(".field");
      field?.querySelector("input, select, textarea")?.setAttribute("aria-invalid", "true");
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
  const section = panel("map");
  if (!withFigures(section, answer, Boolean(answer.picture))) return;
  status("map", answer.cells);
  mapDrawn = text;
  drawPicture(section.querySelector("figure.picture"), answer.picture);
}

// Pictures -------------------------------------------------------------------
// Drawn as SVG from the figures and words of an answer's picture (the
// package's `pictures`, which its PNGs are drawn from too), at the width of
// their panel, again when that changes; saved as SVG, or as PNG through a
// canvas.

const SVG = "http://www.w3.org/2000/svg";
const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
const INK = "#1d232a";
const TITLE_SIZE = 13;
const TEXT_SIZE = 11;
const DASHES = {dashed: "5 3", dotted: "1.5 2.5", solid: null};
// matplotlib's viridis, at 17 points from its dark end.
const VIRIDIS = ["#440154", "#48186a", "#472d7b", "#424086", "#3b528b", "#33638d", "#2c728e", "#26828e", "#21918c",
                 "#1fa088", "#28ae80", "#3fbc73", "#5ec962", "#84d44b", "#addc30", "#d8e219", "#fde725"];
const measurer = document.createElement("canvas").getContext("2d");
let pictureCount = 0;

function textWidth(text, size, weight = "normal") {
  measurer.font = `${weight} ${size}px ${FONT}`;
  return measurer.measureText(text).width;
}

function wrap(text, size, width, weight) {
  const lines = [];
  let line = "";
  for (const word of text.split(" ")) {
    const longer = line ? `${line} ${word}` : word;
    if (line && textWidth(longer, size, weight) > width) {
      lines.push(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (line) lines.push(line);
  return lines;
}

function node(parent, name, attributes = {}, text) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) {
    if (value !== null && value !== undefined) element.setAttribute(key, value);
  }
  if (text !== undefined) element.textContent = text;
  if (parent) parent.appendChild(element);
  return element;
}

function round(x) { return Math.round(x * 10) / 10; }

// Round numbers from lo to hi, about `most` of them: 1, 2, 2.5 or 5 times a
// power of ten apart (as the package's `round_marks`).
function ticks(lo, hi, most) {
  if (!(hi > lo)) return {values: [lo], step: 1};
  const raw = (hi - lo) / Math.max(most, 1);
  const scale = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map(s => s * scale).find(s => s >= raw * (1 - 1e-9));
  const values = [];
  for (let k = Math.ceil(lo / step - 1e-9); k <= Math.floor(hi / step + 1e-9); k++) values.push(k * step);
  return {values, step};
}

function tickText(value, step) {
  let digits = 0;
  while (digits < 6 && Math.abs(Math.round(step * 10 ** digits) - step * 10 ** digits) > 1e-6) digits++;
  const text = value.toFixed(digits);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

function viridis(share) {
  const t = Math.min(Math.max(share, 0), 1) * (VIRIDIS.length - 1);
  const k = Math.min(Math.floor(t), VIRIDIS.length - 2);
  const [a, b] = [VIRIDIS[k], VIRIDIS[k + 1]].map(hex => [1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16)));
  return `rgb(${a.map((v, i) => Math.round(v + (b[i] - v) * (t - k))).join(",")})`;
}

function line(parent, x1, y1, x2, y2, colour, style = "solid", width = 1.2) {
  return node(parent, "line", {x1: round(x1), y1: round(y1), x2: round(x2), y2: round(y2), stroke: colour,
                               "stroke-width": width, "stroke-dasharray": DASHES[style]});
}

function text(parent, x, y, words, attributes = {}) {
  return node(parent, "text", {x: round(x), y: round(y), ...attributes}, words);
}

// A legend's entries, as matplotlib orders them: a histogram's sets first,
// else the lines first.
function legendOf(chart) {
  const lines = [
    ...chart.steps.map(s => ({label: s.label, colour: s.colour, style: "solid", line: true})),
    ...chart.levels.map(l => ({label: l.label, colour: l.colour, style: l.style, line: true})),
    ...chart.marks.filter(m => !m.beside).map(m => ({label: m.label, colour: m.colour, style: m.style, line: true})),
  ];
  const bars = chart.bars.map(b => ({label: b.label, colour: b.colour, opacity: b.opacity, hatched: b.hatched}));
  return chart.stacked ? [...bars, ...lines] : [...lines, ...bars];
}

function swatch(parent, x, y, entry, hatch) {
  if (entry.line) {
    line(parent, x, y, x + 18, y, entry.colour, entry.style, 1.5);
  } else {
    node(parent, "rect", {x, y: y - 4.5, width: 18, height: 9, fill: entry.hatched ? `url(#${hatch})` : entry.colour,
                          "fill-opacity": entry.hatched ? null : entry.opacity});
  }
}

// A legend's entries in rows no wider than `width` (one an entry in a column).
function legendRows(entries, width, column) {
  const rows = [];
  let row = [];
  let used = 0;
  for (const entry of entries) {
    const room = textWidth(entry.label, TEXT_SIZE) + 30;
    if (!column && row.length && used + room > width) {
      rows.push(row);
      row = [];
      used = 0;
    }
    row.push({entry, x: used});
    used += room;
    if (column) {
      rows.push(row);
      row = [];
      used = 0;
    }
  }
  if (row.length) rows.push(row);
  return rows;
}

function drawLegend(parent, rows, x, y, hatch, backing) {
  const width = Math.max(...rows.map(row => row.reduce((w, {entry}) => w + textWidth(entry.label, TEXT_SIZE) + 30, 0)));
  if (backing) {
    node(parent, "rect", {x: x - 4, y: y - 4, width: width + 2, height: rows.length * 15 + 6, fill: "#ffffff",
                          "fill-opacity": 0.85, stroke: "#d1d5db", rx: 3});
  }
  rows.forEach((row, k) => {
    for (const {entry, x: dx} of row) {
      swatch(parent, x + dx, y + 7 + k * 15, entry, hatch);
      text(parent, x + dx + 23, y + 11 + k * 15, entry.label);
    }
  });
}

function extent(values) {
  return values.length ? [Math.min(...values), Math.max(...values)] : [0, 1];
}

// One chart in the box (x, y, width): its axes, bars, lines and legend;
// the height it took.
function drawChart(svg, chart, x, y, width, plotHeight, id) {
  const hatch = `${id}-hatch`;
  const entries = legendOf(chart);
  const widest = Math.max(...entries.map(e => textWidth(e.label, TEXT_SIZE))) + 28;
  const beside = chart.legend === "outside" && width >= 640;
  // Inside the plot's corner where it takes at most some three quarters of its width.
  const inside = chart.legend !== "outside" && widest <= (width - 50) * 0.75;
  const legendWidth = beside ? widest + 8 : 0;
  const top = chart.top_axis ? 40 : 8;
  // The ranges: the chart's own, else a fit of what it draws.
  let [x0, x1] = chart.x_range || (() => {
    const [lo, hi] = extent([...chart.steps.flatMap(s => s.x), ...chart.bars.flatMap(b => b.at)]);
    const margin = (hi - lo) * 0.05 || 0.5;
    return [lo - margin, hi + margin];
  })();
  let [y0, y1] = chart.y_range || [0, 0];
  if (!chart.y_range) {
    const stack = new Map();
    for (const bars of chart.bars) {
      bars.at.forEach((at, k) => {
        if (at >= x0 && at <= x1) stack.set(at, (chart.stacked ? stack.get(at) || 0 : 0) + bars.heights[k]);
      });
    }
    y1 = Math.max(0, ...stack.values(), ...chart.levels.map(l => l.at)) * 1.05 || 1;
  }
  const yTicks = ticks(y0, y1, Math.max(2, Math.floor(plotHeight / 45)));
  const yLabels = yTicks.values.filter(v => v >= y0 - 1e-9 && v <= y1 + 1e-9).map(v => tickText(v, yTicks.step));
  const left = Math.max(...yLabels.map(t => textWidth(t, TEXT_SIZE))) + 26;
  const plotLeft = x + left;
  const plotWidth = Math.max(width - left - 8 - legendWidth, 60);
  const below = beside || inside ? [] : legendRows(entries, width - 8, false);
  const plotTop = y + top;
  const px = v => plotLeft + (v - x0) / (x1 - x0) * plotWidth;
  const py = v => plotTop + plotHeight - (v - y0) / (y1 - y0) * plotHeight;
  const group = node(svg, "g", {});
  const clip = `${id}-clip`;
  node(node(group, "clipPath", {id: clip}), "rect", {x: plotLeft, y: plotTop, width: plotWidth, height: plotHeight});
  const plot = node(group, "g", {"clip-path": `url(#${clip})`});

  // The bars, a path for each set; stacked, each on the sets before it.
  const bottoms = new Map();
  const barWidth = Math.max(chart.width / (x1 - x0) * plotWidth, 0.6);
  for (const bars of chart.bars) {
    let path = "";
    bars.at.forEach((at, k) => {
      const bottom = chart.stacked ? bottoms.get(at) || 0 : 0;
      const height = bars.heights[k];
      if (chart.stacked) bottoms.set(at, bottom + height);
      if (!(height > 0) || at < x0 - chart.width || at > x1 + chart.width) return;
      const left = px(at) - barWidth / 2;
      path += `M${round(left)} ${round(py(bottom))}V${round(py(bottom + height))}h${round(barWidth)}` +
              `V${round(py(bottom))}Z`;
    });
    node(plot, "path", {d: path || "M0 0", fill: bars.hatched ? `url(#${hatch})` : bars.colour,
                        "fill-opacity": bars.hatched ? null : bars.opacity});
  }
  for (const steps of chart.steps) {
    let path = "";
    steps.x.forEach((at, k) => {
      path += `${k ? "V" : "M" + round(px(at)) + " "}${round(py(steps.y[k]))}`;
      if (k + 1 < steps.x.length) path += `H${round(px(steps.x[k + 1]))}`;
    });
    node(plot, "path", {d: path, fill: "none", stroke: steps.colour, "stroke-width": 1.5});
  }
  for (const level of chart.levels) line(plot, plotLeft, py(level.at), plotLeft + plotWidth, py(level.at),
                                         level.colour, level.style);
  for (const markLine of chart.marks) {
    line(plot, px(markLine.at), plotTop, px(markLine.at), plotTop + plotHeight, markLine.colour, markLine.style,
         markLine.beside ? 1 : 1.2);
    if (markLine.beside) {
      text(plot, px(markLine.at) + 11, plotTop + plotHeight / 2, markLine.label,
           {transform: `rotate(-90 ${round(px(markLine.at) + 11)} ${round(plotTop + plotHeight / 2)})`,
            "font-size": 10, "text-anchor": "middle"});
    }
  }

  // The axes: a frame, the ticks and their figures, the words.
  node(group, "rect", {x: plotLeft, y: plotTop, width: plotWidth, height: plotHeight, fill: "none", stroke: "#4b5563",
                       "stroke-width": 0.8});
  const xTicks = ticks(x0, x1, Math.max(2, Math.floor(plotWidth / 60)));
  for (const v of xTicks.values) {
    if (v < x0 || v > x1) continue;
    line(group, px(v), plotTop + plotHeight, px(v), plotTop + plotHeight + 4, "#4b5563", "solid", 0.8);
    text(group, px(v), plotTop + plotHeight + 15, tickText(v, xTicks.step), {"text-anchor": "middle"});
  }
  yTicks.values.forEach(v => {
    if (v < y0 - 1e-9 || v > y1 + 1e-9) return;
    line(group, plotLeft - 4, py(v), plotLeft, py(v), "#4b5563", "solid", 0.8);
    text(group, plotLeft - 6, py(v) + 4, tickText(v, yTicks.step), {"text-anchor": "end"});
  });
  text(group, plotLeft + plotWidth / 2, plotTop + plotHeight + 30, chart.x_label, {"text-anchor": "middle"});
  const yMiddle = plotTop + plotHeight / 2;
  text(group, x + 10, yMiddle, chart.y_label, {"text-anchor": "middle", transform: `rotate(-90 ${x + 10} ${round(yMiddle)})`});
  if (chart.top_axis) {
    const scale = chart.top_axis.scale;
    const topTicks = ticks(x0 * scale, x1 * scale, Math.max(2, Math.floor(plotWidth / 60)));
    for (const v of topTicks.values) {
      if (v < x0 * scale || v > x1 * scale) continue;
      line(group, px(v / scale), plotTop - 4, px(v / scale), plotTop, "#4b5563", "solid", 0.8);
      text(group, px(v / scale), plotTop - 7, tickText(v, topTicks.step), {"text-anchor": "middle"});
    }
    text(group, plotLeft + plotWidth / 2, plotTop - 24, chart.top_axis.label, {"text-anchor": "middle"});
  }

  let height = top + plotHeight + 38;
  if (beside) {
    drawLegend(group, legendRows(entries, legendWidth, true), plotLeft + plotWidth + 14, plotTop, hatch, false);
  } else if (inside) {
    const rows = legendRows(entries, plotWidth, true);
    const at = chart.legend === "upper left" ? plotLeft + 8 : plotLeft + plotWidth - widest - 6;
    drawLegend(group, rows, at, plotTop + 6, hatch, true);
  } else {
    drawLegend(group, below, x + 4, y + height, hatch, false);
    height += below.length * 15 + 4;
  }
  return height;
}

function patterns(svg, id, pictureData) {
  const defs = node(svg, "defs", {});
  const hatched = pictureData.charts.flatMap(c => c.bars).find(b => b.hatched);
  pictureData.charts.forEach((chart, k) => {
    const pattern = node(defs, "pattern", {id: `${id}-${k}-hatch`, width: 6, height: 6,
                                           patternUnits: "userSpaceOnUse"});
    const colour = hatched ? hatched.colour : "#1f77b4";
    node(pattern, "rect", {width: 6, height: 6, fill: colour, "fill-opacity": hatched ? hatched.opacity : 0.3});
    node(pattern, "path", {d: "M0 6L6 0M-1 1L1 -1M5 7L7 5", stroke: colour, "stroke-width": 1});
  });
}

function drawTitle(svg, lines, width) {
  let y = 4;
  for (const line of lines.flatMap(l => wrap(l, TITLE_SIZE, width - 12, 600))) {
    y += 17;
    text(svg, width / 2, y, line, {"text-anchor": "middle", "font-size": TITLE_SIZE, "font-weight": 600});
  }
  return y + 8;
}

function drawCharts(svg, pictureData, width, id) {
  patterns(svg, id, pictureData);
  let y = drawTitle(svg, pictureData.title, width);
  const sideBySide = pictureData.charts.length > 1 && width >= 760;
  const total = pictureData.widths.reduce((a, b) => a + b, 0);
  // Charts side by side share their height; one above the other, each is as
  // tall as a chart of its width.
  const plotHeight = Math.round(Math.min(Math.max(width * (sideBySide ? 0.3 : 0.42), 170), 320));
  let x = 0;
  let tallest = 0;
  pictureData.charts.forEach((chart, k) => {
    const share = sideBySide ? (width - 16 * (pictureData.charts.length - 1)) * pictureData.widths[k] / total : width;
    const height = drawChart(svg, chart, x, y, share, plotHeight, `${id}-${k}`);
    if (sideBySide) {
      x += share + 16;
      tallest = Math.max(tallest, height);
    } else {
      y += height + 10;
    }
  });
  return sideBySide ? y + tallest : y;
}

function drawGrid(svg, grid, width, id) {
  let y = drawTitle(svg, grid.title, width);
  const columns = grid.columns.length;
  const rows = grid.rows.length;
  const scaleTicks = ticks(grid.low, grid.high, 5);
  const scaleLabels = scaleTicks.values.map(v => tickText(v, scaleTicks.step));
  const left = Math.max(...grid.y_ticks.map(k => textWidth(grid.rows[k], TEXT_SIZE))) + 26;
  const right = 14 + 8 + Math.max(...scaleLabels.map(t => textWidth(t, TEXT_SIZE))) + 22;
  const plotWidth = Math.max(width - left - right - 8, 40);
  const cellWidth = plotWidth / columns;
  const cellHeight = Math.min(Math.max(cellWidth * 0.7, 14), 34, 520 / rows);
  const plotHeight = cellHeight * rows;
  const plotLeft = left;
  const plotTop = y;
  const share = v => (v - grid.low) / (grid.high - grid.low);
  const colour = v => viridis(grid.colours === "viridis_r" ? 1 - share(v) : share(v));
  const cells = node(svg, "g", {});
  const size = Math.min(12, cellWidth / 2.6, cellHeight / 1.5);
  grid.values.forEach((row, r) => {
    const top = plotTop + plotHeight - (r + 1) * cellHeight;
    row.forEach((value, c) => {
      node(cells, "rect", {x: round(plotLeft + c * cellWidth), y: round(top), width: round(cellWidth + 0.4),
                           height: round(cellHeight + 0.4), fill: colour(value)});
      if (size >= 7) {
        text(cells, plotLeft + (c + 0.5) * cellWidth, top + cellHeight / 2 + size * 0.36, grid.texts[r][c],
             {"text-anchor": "middle", "font-size": round(size), fill: grid.dark[r][c] ? "#ffffff" : "#000000"});
      }
    });
  });
  node(svg, "rect", {x: plotLeft, y: plotTop, width: plotWidth, height: plotHeight, fill: "none", stroke: "#4b5563",
                     "stroke-width": 0.8});
  for (const c of grid.x_ticks) {
    const at = plotLeft + (c + 0.5) * cellWidth;
    line(svg, at, plotTop + plotHeight, at, plotTop + plotHeight + 4, "#4b5563", "solid", 0.8);
    text(svg, at, plotTop + plotHeight + 15, grid.columns[c], {"text-anchor": "middle"});
  }
  for (const r of grid.y_ticks) {
    const at = plotTop + plotHeight - (r + 0.5) * cellHeight;
    line(svg, plotLeft - 4, at, plotLeft, at, "#4b5563", "solid", 0.8);
    text(svg, plotLeft - 6, at + 4, grid.rows[r], {"text-anchor": "end"});
  }
  text(svg, plotLeft + plotWidth / 2, plotTop + plotHeight + 30, grid.x_label, {"text-anchor": "middle"});
  const middle = plotTop + plotHeight / 2;
  text(svg, 10, middle, grid.y_label, {"text-anchor": "middle", transform: `rotate(-90 10 ${round(middle)})`});

  // The colour scale, from its low end at the bottom.
  const barLeft = plotLeft + plotWidth + 14;
  const gradient = node(node(svg, "defs", {}), "linearGradient", {id: `${id}-scale`, x1: 0, y1: 1, x2: 0, y2: 0});
  VIRIDIS.forEach((hex, k) => {
    const at = k / (VIRIDIS.length - 1);
    node(gradient, "stop", {offset: at, "stop-color": grid.colours === "viridis_r" ? VIRIDIS[VIRIDIS.length - 1 - k] : hex});
  });
  node(svg, "rect", {x: barLeft, y: plotTop, width: 14, height: plotHeight, fill: `url(#${id}-scale)`,
                     stroke: "#4b5563", "stroke-width": 0.8});
  scaleTicks.values.forEach((v, k) => {
    const at = plotTop + plotHeight - share(v) * plotHeight;
    line(svg, barLeft + 14, at, barLeft + 18, at, "#4b5563", "solid", 0.8);
    text(svg, barLeft + 20, at + 4, scaleLabels[k]);
  });
  const labelAt = width - 8;
  text(svg, labelAt, middle, grid.scale_label, {"text-anchor": "middle", transform: `rotate(-90 ${labelAt} ${round(middle)})`});
  return plotTop + plotHeight + 40;
}

// The picture in its figure, at the figure's width; with its mark and the
// buttons that save it.
function drawPicture(figure, pictureData) {
  figure.picture = pictureData;
  figure.drawnWidth = figure.clientWidth;
  const width = Math.max(Math.floor(figure.clientWidth), 200);
  const id = figure.pictureId || (figure.pictureId = `picture${++pictureCount}`);
  const svg = node(null, "svg", {xmlns: SVG, width, role: "img", "aria-label": pictureData.title.join(" "),
                                 "font-family": FONT, "font-size": TEXT_SIZE, fill: INK});
  node(svg, "rect", {width: "100%", height: "100%", fill: "#ffffff"});
  const height = Math.ceil(pictureData.kind === "grid" ? drawGrid(svg, pictureData, width, id)
                                                       : drawCharts(svg, pictureData, width, id));
  svg.setAttribute("height", height);
  svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
  let holder = figure.querySelector(".canvas");
  if (!holder) {
    holder = figure.appendChild(document.createElement("div"));
    holder.className = "canvas";
    const caption = figure.appendChild(document.createElement("figcaption"));
    caption.appendChild(document.createElement("span")).className = "mark";
    const save = caption.appendChild(document.createElement("span"));
    save.className = "save";
    save.append("Save as ");
    for (const kind of ["SVG", "PNG"]) {
      const button = save.appendChild(document.createElement("button"));
      button.type = "button";
      button.textContent = kind;
      button.addEventListener("click", () => savePicture(figure, kind.toLowerCase()));
    }
    pictureSizes.observe(figure);
  }
  holder.replaceChildren(svg);
  mark(figure.querySelector("figcaption .mark"), pictureData.mark);
}

// A picture drawn again when its panel's width changes (a phone turned, a window resized).
const pictureSizes = new ResizeObserver(entries => {
  for (const {target} of entries) {
    if (target.picture && Math.abs(target.clientWidth - target.drawnWidth) >= 1) drawPicture(target, target.picture);
  }
});

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function savePicture(figure, kind) {
  const svg = figure.querySelector("svg");
  const text = new XMLSerializer().serializeToString(svg);
  const blob = new Blob([text], {type: "image/svg+xml"});
  const name = `${figure.dataset.file || "picture"}.${kind}`;
  if (kind === "svg") {
    download(blob, name);
    return;
  }
  // Twice the drawn size, so that the figures stay sharp.
  const url = URL.createObjectURL(blob);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = svg.width.baseVal.value * 2;
    canvas.height = svg.height.baseVal.value * 2;
    const context = canvas.getContext("2d");
    context.scale(2, 2);
    context.drawImage(image, 0, 0);
    canvas.toBlob(png => download(png, name), "image/png");
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Starting ------------------------------------------------------------------

// A select may tell its choice by "change" alone; the map's inputs mark
// its picture as drawn for earlier settings; a panel's own inputs ask again.
for (const event of ["input", "change"]) {
  document.addEventListener(event, e => {
    if (!e.target.closest("#inputs, .map-inputs, .panel-inputs, section[data-kind] .field")) return;
    clearTimeout(pause);
    pause = setTimeout(recompute, PAUSE_MS);
  });
}
document.getElementById("draw-map").addEventListener("click", drawMap);
QUESTIONS = questions();
drawSettings().then(drawn => { if (drawn) recompute(); });
