// Opens a run's live page in Debian's chromium, headless, and checks what a
// person watching it sees: two boards of the games in progress, a move
// arriving on one of them, the score line changing and a finished game
// listed with a record that can be fetched. Every wait is for the page to
// show the thing, never for a time. Saves screenshots of the page at
// desktop and phone size.
//
//   node live_page_test.mjs URL SCREENSHOT_DIR

import {mkdtempSync, rmSync} from "node:fs"
import {tmpdir} from "node:os"
import {join} from "node:path"
import puppeteer from "puppeteer-core"

const [url, shots] = process.argv.slice(2)
if (!url || !shots) {
  console.error("usage: node live_page_test.mjs URL SCREENSHOT_DIR")
  process.exit(2)
}

const profile = mkdtempSync(join(tmpdir(), "quorvel-live-browser-"))
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         `--user-data-dir=${profile}`],
})

let failures = 0
let passes = 0
function check(what, ok, detail = "") {
  if (ok) {
    passes += 1
    console.log(`ok: ${what}`)
  } else {
    failures += 1
    console.log(`FAIL: ${what}${detail ? ": " + detail : ""}`)
  }
}

// A wait for the page that gives up (as a failure, with what it waited for)
// only when the page never shows it.
async function waitFor(page, what, predicate, ...args) {
  try {
    await page.waitForFunction(predicate, {polling: "mutation", timeout: 60000}, ...args)
    check(what, true)
    return true
  } catch (error) {
    check(what, false, error.message)
    return false
  }
}

try {
  const page = await browser.newPage()
  const problems = []
  page.on("pageerror", error => problems.push(`script error: ${error.message}`))
  page.on("console", message => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`)
  })
  page.on("response", response => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`)
  })
  page.on("requestfailed", request => {
    // The event stream is cut when the browser closes; anything else is a fault.
    if (!request.url().endsWith("/events")) problems.push(`request failed: ${request.url()}`)
  })
  await page.setViewport({width: 1280, height: 1000})
  await page.goto(url, {waitUntil: "domcontentloaded"})

  await waitFor(page, "the page is live", () => document.getElementById("connection").dataset.state === "live")
  await waitFor(page, "two boards with their pieces", () => {
    const cards = document.querySelectorAll("#games .game")
    return cards.length === 2 &&
        Array.from(cards).every(card => card.querySelectorAll(".board [data-piece]").length > 0)
  })

  // The plies shown now; a move arrives when a board shows more plies of
  // its game than it did, a game that was not shown counting from none:
  // both tables may be between games at this moment (their games end
  // together), and then the move arrives on a game begun after it.
  const before = await page.evaluate(() => Object.fromEntries(
      Array.from(document.querySelectorAll("#games .game")).map(card => [card.dataset.game, Number(card.dataset.ply)])))
  await waitFor(page, "a move arrives on a board", shown => Array.from(document.querySelectorAll("#games .game")).some(
      card => Number(card.dataset.ply) > (shown[card.dataset.game] ?? 0)), before)
  const card = await page.evaluate(() => {
    const moved = Array.from(document.querySelectorAll("#games .game")).find(c => Number(c.dataset.ply) > 0)
    if (!moved) return null
    return {
      moves: moved.querySelector(".moves").textContent.trim(),
      marked: moved.querySelectorAll(".board .marker-square").length,
      names: Array.from(moved.querySelectorAll(".player .name")).map(n => n.textContent),
      clocks: Array.from(moved.querySelectorAll(".player .clock")).map(n => n.textContent),
      toMove: moved.querySelectorAll(".player.to-move").length,
    }
  })
  check("a game shows its moves in SAN", card && /^1\. \S+/.test(card.moves), JSON.stringify(card))
  check("the last move is marked on its board", card && card.marked === 2, JSON.stringify(card))
  check("both engines and both clocks are shown", card && card.names.every(n => n.length > 0) &&
        card.clocks.every(c => /^\d+:\d\d/.test(c)), JSON.stringify(card))
  check("the side to move is shown", card && card.toMove === 1, JSON.stringify(card))

  const games = await page.evaluate(() => Number(document.getElementById("score").dataset.games))
  await waitFor(page, "the score line changes", shown => Number(document.getElementById("score").dataset.games) > shown,
                games)
  const summary = await page.evaluate(() => ["score", "elo", "ptnml", "sprt"].map(id => document.getElementById(id).textContent))
  check("the score line holds the score, Elo and LOS", /^Score of .+: \d+ - \d+ - \d+/.test(summary[0]) &&
        /Elo difference: .+ \+\/- .+, LOS: .+ %/.test(summary[1]), JSON.stringify(summary))

  await waitFor(page, "a finished game is listed", () => document.querySelectorAll("#finished tbody tr[data-game]").length > 0)
  const record = await page.evaluate(async () => {
    const link = document.querySelector("#finished tbody tr[data-game] a")
    if (!link) return {status: 0, text: ""}
    const response = await fetch(link.href)
    return {status: response.status, text: await response.text(), href: link.getAttribute("href")}
  })
  check("its record is served", record.status === 200 && record.text.includes("[Result ") &&
        /^\/game\/\d+\.pgn$/.test(record.href), JSON.stringify(record).slice(0, 200))
  await waitFor(page, "the Elo chart is drawn", () => !document.getElementById("elo-box").hidden &&
                document.querySelector("#elo-chart canvas") !== null)

  await page.screenshot({path: join(shots, "live-page.png"), fullPage: true})

  // On a phone the page is one column and nothing runs off to the side.
  await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true})
  await waitFor(page, "on a phone-sized screen the page fits its width",
                () => document.documentElement.scrollWidth <= window.innerWidth)
  await page.screenshot({path: join(shots, "live-page-phone.png"), fullPage: false})

  check("no script error, console error or failed request", problems.length === 0, problems.join("; "))
} finally {
  await browser.close()
  rmSync(profile, {recursive: true, force: true})
}

console.log(`${passes} passed, ${failures} failed`)
process.exit(failures === 0 ? 0 : 1)
