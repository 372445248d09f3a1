// The live page of a run. It reads the server's event stream: a "state"
// event with everything at every (re)connection, then one event per
// change ("start", "move", "think", "end", "figures"; the moves of a game
// since the last read come as one "move"). Every text that
// comes from the run (engine names, reasons, variations) is put on the page
// as text, never as markup.

import {Chessboard} from "/vendor/cm-chessboard/src/Chessboard.js"
import {Markers, MARKER_TYPE} from "/vendor/cm-chessboard/src/extensions/markers/Markers.js"

const BOARD_ASSETS = "/vendor/cm-chessboard/assets/"
const FINISHED_ROWS = 500  // the latest finished games listed

const cards = new Map()    // game number -> the card of a game in progress
let finished = []          // the latest finished games, oldest first
let finishedTotal = 0
let figures = null
let history = []           // chart points, by games played
let eloChart = null
let llrChart = null
let eventsApplied = 0

function $(id) { return document.getElementById(id) }

function make(tag, className, text) {
  const node = document.createElement(tag)
  if (className) node.className = className
  if (text !== undefined) node.textContent = text
  return node
}

// ---- formatting

function formatClock(ms) {
  ms = Math.max(0, ms)
  const tenths = Math.floor(ms / 100)
  const seconds = Math.floor(ms / 1000)
  const h = Math.floor(seconds / 3600)
  const m = Math.floor(seconds / 60) % 60
  const s = seconds % 60
  const two = n => String(n).padStart(2, "0")
  if (h > 0) return `${h}:${two(m)}:${two(s)}`
  if (seconds < 10) return `${m}:${two(s)}.${tenths % 10}`
  return `${m}:${two(s)}`
}

function formatScore(thinking) {
  if (thinking.mate) return `#${thinking.score}`
  const pawns = thinking.score / 100
  return (pawns > 0 ? "+" : "") + pawns.toFixed(2)
}

function formatSpeed(nps) {
  if (!nps) return ""
  if (nps >= 1e6) return `${(nps / 1e6).toFixed(1)} Mn/s`
  if (nps >= 1e3) return `${(nps / 1e3).toFixed(0)} kn/s`
  return `${nps} n/s`
}

// A figure that may be infinite arrives as a number or as "inf"/"+inf"/"-inf".
function formatFigure(value, decimals) {
  return typeof value === "number" ? value.toFixed(decimals) : String(value)
}

// ---- games in progress

function playerLine(side) {
  const line = make("div", "player")
  line.dataset.side = side
  line.append(make("span", "name"), make("span", "clock"), make("div", "think"))
  return line
}

function createCard(game) {
  const root = make("article", "game")
  root.dataset.game = game.game
  const header = make("header")
  header.append(make("span", "title", `Game ${game.game}`), make("span", "tc", game.tc))
  const boardNode = make("div", "board")
  const players = {b: playerLine("b"), w: playerLine("w")}
  const moves = make("div", "moves")
  root.append(header, players.b, boardNode, players.w, moves)

  // Cards stay in game order.
  const list = $("games")
  const next = Array.from(list.children).find(other => Number(other.dataset.game) > game.game)
  list.insertBefore(root, next || null)

  const board = new Chessboard(boardNode, {
    position: game.fen,
    assetsUrl: BOARD_ASSETS,
    style: {cssClass: "default", showCoordinates: true, animationDuration: 120, pieces: {file: "pieces/standard.svg"}},
    extensions: [{class: Markers, props: {autoMarkers: null}}],
  })
  const card = {root, board, players, moves, game: null, receivedAt: 0}
  cards.set(game.game, card)
  return card
}

function removeCard(number) {
  const card = cards.get(number)
  if (!card) return
  card.board.destroy()
  card.root.remove()
  cards.delete(number)
}

// The move list in SAN, numbered from the start position's move number.
function renderMoves(card) {
  const game = card.game
  const fields = (game.startFen || "").split(" ")
  let number = parseInt(fields[5], 10) || 1
  let white = fields[1] !== "b"
  const node = card.moves
  node.replaceChildren()
  game.moves.forEach((san, index) => {
    if (white) node.append(make("span", "number", `${number}.`), " ")
    else if (index === 0) node.append(make("span", "number", `${number}...`), " ")
    node.append(san, " ")
    if (!white) number += 1
    white = !white
  })
  node.scrollTop = node.scrollHeight
}

function renderThinking(card, side) {
  const thinking = card.game.thinking[side]
  const node = card.players[side].querySelector(".think")
  if (!thinking) {
    node.textContent = ""
    return
  }
  const parts = [`d${thinking.depth}`, formatScore(thinking), formatSpeed(thinking.nps), thinking.pv]
  node.textContent = parts.filter(part => part).join("  ")
  node.title = thinking.pv
}

function renderClocks(card, now) {
  const game = card.game
  for (const side of ["w", "b"]) {
    let left = game.clock[side]
    if (side === game.toMove) left -= game.clock.age + (now - card.receivedAt)
    card.players[side].querySelector(".clock").textContent = formatClock(left)
    card.players[side].classList.toggle("to-move", side === game.toMove)
  }
}

function renderPosition(card, animated) {
  const game = card.game
  card.board.setPosition(game.fen, animated)
  card.board.removeMarkers(MARKER_TYPE.square)
  if (game.last && game.last.length >= 4) {
    card.board.addMarker(MARKER_TYPE.square, game.last.slice(0, 2))
    card.board.addMarker(MARKER_TYPE.square, game.last.slice(2, 4))
  }
  card.root.dataset.ply = game.moves.length
  card.root.dataset.fen = game.fen
}

function showGame(game) {
  const card = cards.get(game.game) || createCard(game)
  card.game = game
  card.receivedAt = performance.now()
  card.players.w.querySelector(".name").textContent = game.white
  card.players.b.querySelector(".name").textContent = game.black
  renderPosition(card, false)
  renderMoves(card)
  renderThinking(card, "w")
  renderThinking(card, "b")
  renderClocks(card, card.receivedAt)
}

function showRunning() {
  $("running-count").textContent = cards.size
  $("no-games").hidden = cards.size > 0
}

// ---- finished games

function finishedRow(game) {
  const row = make("tr")
  row.dataset.game = game.game
  row.append(make("td", "", String(game.game)), make("td", "", game.white), make("td", "", game.black),
             make("td", "result", game.result), make("td", "reason", game.reason))
  const cell = make("td")
  if (game.record) {
    const link = make("a", "", "PGN")
    link.href = `/game/${game.game}.pgn`
    cell.append(link)
  } else {
    cell.textContent = "-"
  }
  row.append(cell)
  return row
}

function showFinished() {
  const body = $("finished").tBodies[0]
  body.replaceChildren(...finished.slice().reverse().map(finishedRow))
  $("finished-count").textContent = finishedTotal
}

function addFinished(game) {
  finished.push(game)
  finishedTotal += 1
  const body = $("finished").tBodies[0]
  body.insertBefore(finishedRow(game), body.firstChild)
  while (finished.length > FINISHED_ROWS) {
    finished.shift()
    body.lastChild.remove()
  }
  $("finished-count").textContent = finishedTotal
}

// ---- figures and charts

function showFigures() {
  if (!figures) return
  const f = figures
  const fraction = f.games > 0 ? ((f.wins + f.draws / 2) / f.games).toFixed(3) : "0.500"
  const who = f.second ? `${f.first} vs ${f.second}` : f.first
  const score = $("score")
  score.textContent = `Score of ${who}: ${f.wins} - ${f.losses} - ${f.draws}  [${fraction}] ${f.games}`
  score.dataset.games = f.games
  $("elo").textContent =
      `Elo difference: ${formatFigure(f.elo, 2)} +/- ${formatFigure(f.eloError, 2)}, LOS: ${formatFigure(f.los, 1)} %`
  $("ptnml").textContent = f.paired ? `Ptnml(0-2): [${f.ptnml.join(", ")}]` : ""
  const sprt = $("sprt")
  sprt.hidden = !f.sprt
  if (f.sprt) {
    const s = f.sprt
    const decision = s.llr >= s.upper ? "H1" : s.llr <= s.lower ? "H0" : ""
    sprt.dataset.decision = decision
    sprt.textContent = `SPRT: LLR ${s.llr.toFixed(2)} [${s.lower.toFixed(2)}, ${s.upper.toFixed(2)}]` +
        ` (elo0 ${s.elo0}, elo1 ${s.elo1})` + (decision ? ` - ${decision} was accepted` : "")
  }
}

function chartSize(node) {
  return {width: Math.max(200, node.clientWidth), height: 200}
}

function makeChart(node, series, bands) {
  const chart = new uPlot({
    ...chartSize(node),
    scales: {x: {time: false}},
    axes: [{label: "games"}, {}],
    legend: {show: true},
    series: [{label: "games"}, ...series],
    bands,
  }, [[]], node)
  new ResizeObserver(() => chart.setSize(chartSize(node))).observe(node)
  return chart
}

function showCharts() {
  const points = history
  $("elo-box").hidden = points.length === 0
  if (points.length > 0) {
    if (!eloChart) {
      eloChart = makeChart($("elo-chart"), [
        {label: "upper", stroke: "rgba(47,111,159,0.35)", width: 1},
        {label: "Elo", stroke: "#2f6f9f", width: 2},
        {label: "lower", stroke: "rgba(47,111,159,0.35)", width: 1},
      ], [{series: [1, 3], fill: "rgba(47,111,159,0.15)"}])
    }
    eloChart.setData([points.map(p => p.games), points.map(p => p.high), points.map(p => p.elo),
                      points.map(p => p.low)])
  }
  const sprt = figures && figures.sprt
  $("llr-box").hidden = !sprt || points.length === 0
  if (sprt && points.length > 0) {
    if (!llrChart) {
      llrChart = makeChart($("llr-chart"), [
        {label: "LLR", stroke: "#6a3d9a", width: 2},
        {label: "lower bound", stroke: "#c62828", width: 1, dash: [6, 4]},
        {label: "upper bound", stroke: "#2e7d32", width: 1, dash: [6, 4]},
      ])
    }
    llrChart.setData([points.map(p => p.games), points.map(p => p.llr), points.map(() => sprt.lower),
                      points.map(() => sprt.upper)])
  }
}

function addPoint(point) {
  while (history.length > 0 && history[history.length - 1].games >= point.games) history.pop()
  history.push(point)
}

// ---- events

const handlers = {
  state(state) {
    const present = new Set(state.games.map(game => game.game))
    for (const number of Array.from(cards.keys())) {
      if (!present.has(number)) removeCard(number)
    }
    state.games.forEach(showGame)
    finished = state.finished
    finishedTotal = state.finishedTotal
    figures = state.figures
    history = state.history
    showRunning()
    showFinished()
    showFigures()
    showCharts()
  },
  start(game) {
    showGame(game)
    showRunning()
  },
  // One or more moves of a game: sans ends at ply.
  move(move) {
    const card = cards.get(move.game)
    if (!card) return
    const game = card.game
    if (move.ply <= game.moves.length) return  // already shown
    const first = move.ply - move.sans.length + 1
    if (first > game.moves.length + 1) return  // moves missing: the server never sends so
    game.moves.push(...move.sans.slice(game.moves.length + 1 - first))
    game.fen = move.fen
    game.last = move.last
    game.toMove = move.toMove
    game.clock = move.clock
    card.receivedAt = performance.now()
    renderPosition(card, true)
    renderMoves(card)
    renderClocks(card, card.receivedAt)
  },
  think(thinking) {
    const card = cards.get(thinking.game)
    if (!card) return
    card.game.thinking[thinking.side] = thinking
    renderThinking(card, thinking.side)
  },
  end(game) {
    removeCard(game.game)
    showRunning()
    addFinished(game)
  },
  figures(event) {
    figures = event.figures
    addPoint(event.point)
    showFigures()
    showCharts()
  },
}

function setConnection(state) {
  const node = $("connection")
  node.dataset.state = state
  node.textContent = state
}

function connect() {
  const source = new EventSource("/events")
  source.addEventListener("open", () => setConnection("live"))
  source.addEventListener("error", () => {
    if (source.readyState === EventSource.CLOSED) {
      // Turned away (too many viewers) or the run is gone: try again later.
      setConnection("closed")
      setTimeout(connect, 5000)
    } else {
      setConnection("reconnecting")
    }
  })
  for (const [name, handler] of Object.entries(handlers)) {
    source.addEventListener(name, message => {
      handler(JSON.parse(message.data))
      eventsApplied += 1
      document.body.dataset.events = eventsApplied
    })
  }
}

setInterval(() => {
  const now = performance.now()
  for (const card of cards.values()) renderClocks(card, now)
}, 100)

connect()
