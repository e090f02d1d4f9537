// The road of Start logging, end to end, on an installed base folder: the real vexdesk on a
// private X server, the real vexscan started by the page's Start button, the fake game switching
// synthetic screens, the real tesseract and the maker's event lookup on 127.0.0.1.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, "..", "..");
const artifacts = join(here, "..", "artifacts");
const python = "/usr/bin/python3";

const kFirstLine = "Start をクリックするとロギングを開始します";
const kStopped = "ロギングを停止しました";
const kStartLine = /^ロギングを開始しました。プロセスは (\d+) です$/;
const kStepMs = 90000; // a training poll runs tesseract up to nine times

// The screens the game shows, in order.
const frame = { width: 640, height: 1168, dpi: 96 };
const screenA = {
  period: "ジュニア級7月前半",
  event: "トレーニングの成果",
  values: ["612", "1043", "587", "345", "2210", "1234"],
  condition: "好調",
};
const screenB = {
  period: "クラシック級1月前半",
  event: "新年の抱負",
  values: ["98", "1120", "703", "76", "1999", "456"],
  condition: "絶好調",
};
const final = { values: ["1200", "987", "1103", "456", "805"], skill: "1580" };
const answers = {
  [screenA.event]: { eventName: screenA.event, events: [{ select: "練習する", value: "スピード+10\\nやる気アップ" }] },
  [screenB.event]: {
    eventName: screenB.event,
    events: [
      { select: "健康第一", value: "体力+20" },
      { select: "目標は高く", value: "スキルPt+30" },
    ],
  },
};

// A fresh install in `dist`, laid out as the user gets it from scripts/run.
function install(dist) {
  execFileSync(process.env.CMAKE_COMMAND ?? "cmake", ["--install", process.env.TALLIVEX_BUILD_DIR, "--prefix", dist], {
    stdio: "ignore",
  });
  mkdirSync(join(dist, "out"));
  mkdirSync(join(dist, "screenshot"));
}
const root = mkdtempSync(join(tmpdir(), "tallivex-road-"));
const dist = join(root, "dist");
install(dist);

// The page tests' launcher: vexdesk in a process namespace, so its taskkill ends only our scanner.
process.env.VEXDESK = join(dist, "vexdesk");
const { logHeader, startGameDisplay, startMakerServer, startPageDesk, waitFor, sleep } = await import(
  "../e2e_page/support/page_env.mjs"
);
const { testUser } = await import("../e2e/support/desk.mjs");

// Edit distance in code points: OCR of a Japanese text may differ by one character.
function editDistance(a, b) {
  const [s, t] = [[...a], [...b]];
  let row = t.map((_, j) => j + 1);
  row.unshift(0);
  for (let i = 1; i <= s.length; i++) {
    const next = [i];
    for (let j = 1; j <= t.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (s[i - 1] === t[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[t.length];
}
const near = (text, wanted) => typeof text === "string" && editDistance(text, wanted) <= 1;

// The maker's event lookup: answers a keyword within one edit of a known event, records requests.
async function startNearMakerServer() {
  const eventNear = (kwd) => Object.keys(answers).find((event) => near(kwd, event));
  const maker = await startMakerServer({
    answerFor: (kwd) => (eventNear(kwd) ? JSON.stringify(answers[eventNear(kwd)]) : undefined),
  });
  maker.asked = (event) => maker.requests.filter((url) => near(url.searchParams.get("kwd"), event)).length;
  return maker;
}

function drawScreens(dir) {
  const common = { ...frame };
  const screens = {
    other: { kind: "other" },
    a: { kind: "training", ...screenA, value_row: "first" },
    b: { kind: "training", ...screenB, value_row: "first" },
    complete: { kind: "complete", final_values: final.values, final_skill: final.skill },
  };
  const list = Object.entries(screens).map(([name, s]) => ({ out: join(dir, `${name}.png`), ...common, ...s }));
  execFileSync(python, [join(source, "tools", "screens", "draw_screen.py"), "-"], { input: JSON.stringify(list) });
  return Object.fromEntries(Object.keys(screens).map((name) => [name, join(dir, `${name}.png`)]));
}

// An X server of our own; the game stands right of where vexdesk's window opens (0,0), since a
// covered part of a window is captured as whatever covers it.
const startGame = (first) => startGameDisplay(first, { screen: "1600x1200x24", at: "820,0" });

// A PNG of vexdesk's window as the X server shows it, menu bar included.
function saveWindow(display, name) {
  const env = { ...process.env, DISPLAY: display };
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { env, encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes('"Tallivex": ("vexdesk"'));
  const [, w, h, x, y] = line.match(/(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/).map(Number);
  mkdirSync(artifacts, { recursive: true });
  execFileSync(python, [
    "-c",
    "import sys; from PIL import ImageGrab; ImageGrab.grab(bbox=tuple(map(int, sys.argv[1:5])), xdisplay=sys.argv[5]).save(sys.argv[6])",
    ...[x, y, x + w, y + h].map(String),
    display,
    join(artifacts, name),
  ]);
}

function pngSize(path) {
  const bytes = readFileSync(path);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const consoleLines = (desk) =>
  desk.page.evaluate(() =>
    [...document.querySelectorAll(".console li")].filter((li) => !li.querySelector("img")).map((li) => li.textContent),
  );
const busy = (desk) => desk.page.evaluate(() => !!document.querySelector(".console li img.rotate"));
const click = (desk, selector) => desk.page.evaluate((s) => document.querySelector(s).click(), selector);
const chooseTab = (desk, label) =>
  desk.page.evaluate((text) => [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === text).click(), label);
const thumbnails = (desk) => desk.page.evaluate(() => [...document.querySelectorAll("#screenshots img")].map((img) => img.alt));
// What the child's end reported to the page, and its output lines (read only by this test).
const childEvents = (desk, pid) =>
  desk.page.evaluate(async (id) => (await window.__e2e).children.get(id) ?? [], pid);
// The event in the Events panel; line breaks in a choice's text show as "<br>".
const eventShown = (desk) =>
  desk.page.evaluate(() => ({
    title: document.querySelector(".events .event-title")?.textContent,
    choices: [...document.querySelectorAll(".events .choice")].map((card) => [
      card.querySelector(".choice-select").textContent,
      [...card.querySelector(".choice-value").childNodes].map((n) => (n.nodeName === "BR" ? "<br>" : n.textContent)).join(""),
    ]),
  }));
// A row as the console prints it: the first TAB becomes ", ".
const printed = (fields) => `${fields[0]}, ${fields.slice(1).join("\t")}`;
// Waits for a training screen's row in the console (its period is OCR's reading).
const waitForRow = (desk, screen) => {
  const tail = `, ${[...screen.values, screen.condition].join("\t")}`;
  return waitFor(`the row of ${screen.period}`, async () => (await consoleLines(desk)).some((l) => l.endsWith(tail)), kStepMs);
};

test("Start logging: rows to console and charts, event choices, screenshot, completion", async (t) => {
  const scratch = join(root, "scratch");
  mkdirSync(scratch);
  const png = drawScreens(scratch);
  let maker, game, desk;
  t.after(async () => {
    await desk?.stop();
    game?.stop();
    await maker?.close();
    rmSync(root, { recursive: true, force: true });
  });
  maker = await startNearMakerServer();
  game = await startGame(png.other);
  const world = { base: dist, bin: join(root, "nobin"), temp: join(root, "tmp"), scan: scratch };
  mkdirSync(world.bin);
  mkdirSync(world.temp);
  desk = await startPageDesk(world, { DISPLAY: game.display, QT_QPA_PLATFORM: "xcb" });

  // Loaded and stopped: the first line only, Start usable.
  await waitFor("the start-up stop", async () => !(await busy(desk)), 30000);
  await sleep(1500); // the gallery's first page
  assert.deepEqual(await consoleLines(desk), [kFirstLine]);
  assert.deepEqual(await thumbnails(desk), []);
  const logName = await desk.page.evaluate(() => document.querySelector("header input").value);
  assert.match(logName, /^\d{14}\.tsv$/);
  saveWindow(game.display, "road_start.png");

  await click(desk, "#start");
  await waitFor("the start line", async () => (await consoleLines(desk)).some((l) => kStartLine.test(l)));
  const pid = Number((await consoleLines(desk)).find((l) => kStartLine.test(l)).match(kStartLine)[1]);
  assert.ok(await busy(desk));
  assert.equal(await desk.page.evaluate(() => document.querySelector("#start").disabled), true);

  // Training screen A: its row in the console and the charts, its event looked up.
  await game.show(png.a);
  await waitForRow(desk, screenA);
  await waitFor("the lookup of event A", () => maker.asked(screenA.event) > 0, 30000);
  await chooseTab(desk, "イベントチェック");
  await waitFor("event A in the Events panel", async () => (await eventShown(desk)).title === screenA.event);
  assert.deepEqual((await eventShown(desk)).choices, [["練習する", "スピード+10<br>やる気アップ"]]);
  await chooseTab(desk, "コンソール");
  await waitFor("row A in the charts", async () => {
    const { line } = await desk.page.evaluate(() => window.tallivexCharts());
    return line.datasets[0].data.length === 1 && line.datasets[0].data[0] === screenA.values[0];
  });

  // A screenshot taken meanwhile: the game window, first in the gallery.
  await click(desk, "#capture");
  await waitFor("the screenshot", async () => (await thumbnails(desk)).length === 1, 30000);
  const [shot] = await thumbnails(desk);
  assert.match(shot, /^\d{14}\.png$/);
  assert.deepEqual(pngSize(join(dist, "screenshot", shot)), { width: frame.width, height: frame.height });
  saveWindow(game.display, "road_logging.png");

  // Training screen B, then the completion screen: the last row, the end of vexscan.
  await game.show(png.b);
  await waitForRow(desk, screenB);
  await waitFor("the lookup of event B", () => maker.asked(screenB.event) > 0, 30000);
  await game.show(png.complete);
  await waitFor("the stop line", async () => (await consoleLines(desk)).includes(kStopped), kStepMs);
  await waitFor("the scanner's end", async () => (await childEvents(desk, pid)).some((e) => e.kind === "close"));
  await sleep(2000); // room for a second stop line, were one to come
  const events = await childEvents(desk, pid);
  assert.deepEqual(JSON.parse(events.find((e) => e.kind === "close").data), { code: 0, signal: null });
  assert.equal(events.filter((e) => e.kind === "stdout").at(-1).data, "Complete!");

  // The status log: header, the two training rows, the completion row.
  const log = readFileSync(join(dist, "out", logName), "utf8");
  const rows = log.split("\n");
  assert.equal(rows.pop(), "", log);
  const fields = rows.map((row) => row.split("\t"));
  assert.equal(rows.length, 4, log);
  assert.deepEqual(fields[0], logHeader);
  for (const [i, screen] of [screenA, screenB].entries()) {
    assert.ok(near(fields[i + 1][0], screen.period), `${fields[i + 1][0]} for ${screen.period}`);
    assert.deepEqual(fields[i + 1].slice(1), [...screen.values, screen.condition]);
  }
  assert.deepEqual(fields[3], ["育成完了", ...final.values, final.skill, ""]);

  // The console: start line, every row once in order, one stop line at the end. The log is
  // read trimmed, so the completion row's empty last field does not show.
  assert.deepEqual(await consoleLines(desk), [
    kFirstLine,
    `ロギングを開始しました。プロセスは ${pid} です`,
    ...fields.map(printed).map((line) => line.trimEnd()),
    kStopped,
  ]);
  assert.equal(await busy(desk), false);
  assert.equal(await desk.page.evaluate(() => document.querySelector("#start").disabled), false);
  assert.equal(await desk.page.evaluate(() => document.querySelector("#stop").disabled), true);

  // The charts, from the whole log.
  const charts = await desk.page.evaluate(() => window.tallivexCharts());
  assert.equal(charts.line.labels.length, 3);
  assert.ok(near(charts.line.labels[0], "Jr.7月前半"), charts.line.labels[0]);
  assert.ok(near(charts.line.labels[1], "Cl.1月前半"), charts.line.labels[1]);
  assert.equal(charts.line.labels[2], "育成完了");
  assert.deepEqual(
    charts.line.datasets.map((set) => [set.label, set.data]),
    logHeader.slice(1, 7).map((label, i) => [label, [screenA.values[i], screenB.values[i], [...final.values, final.skill][i]]]),
  );
  assert.deepEqual(charts.polar.datasets[0].data, final.values.map(Number));
  assert.deepEqual(charts.condition.datasets[0].data, [1, 1, 0, 0, 0, 0]);
  saveWindow(game.display, "road_end.png");

  // The Events panel: the choices of the last event read, pushed by "eventrefresh".
  assert.ok(maker.requests.every((url) => url.pathname === "/archives/tallivex/api/event.php"));
  await chooseTab(desk, "イベントチェック");
  assert.deepEqual(await eventShown(desk), {
    title: screenB.event,
    choices: answers[screenB.event].events.map((c) => [c.select, c.value]),
  });
  saveWindow(game.display, "road_events.png");

  // The gallery still starts with the screenshot, and shows it.
  assert.equal((await thumbnails(desk))[0], shot);
  assert.ok(await desk.page.evaluate(() => document.querySelector("#screenshots img").naturalWidth > 0));
  await desk.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await sleep(500);
  saveWindow(game.display, "road_gallery.png");
  assert.deepEqual(desk.errors, []);
});

// The user's Start where no runtime folder is set (a console, `su`) and another user made the
// temporary folder's work folder first, with a link there to a file of the user's: vexscan works
// in the cache folder of the user's home instead, logs its rows, and vexdesk looks the event up
// from the same folder. Run as an ordinary user, as a user starts it.
test("Start logging goes on beside another user's work folder in the temporary folder", async (t) => {
  if (process.getuid() !== 0) {
    t.skip("needs root to act as two users");
    return;
  }
  const user = testUser();
  const own = mkdtempSync(join(tmpdir(), "tallivex-road-user-"));
  chmodSync(own, 0o755);
  const ownDist = join(own, "dist");
  install(ownDist);
  const home = join(own, "home");
  const shared = join(own, "tmp");
  mkdirSync(home, { mode: 0o700 });
  mkdirSync(shared);
  chmodSync(shared, 0o1777);
  for (const path of [home, join(ownDist, "out"), join(ownDist, "screenshot")]) chownSync(path, user.uid, user.gid);
  const victim = join(home, "keep.png");
  writeFileSync(victim, "precious");
  chownSync(victim, user.uid, user.gid);
  const theirs = join(shared, `vexscan-${user.uid}`);
  execFileSync("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-ec", 'mkdir -m 777 "$W" && ln -s "$T" "$W/scr_head.png"'], {
    env: { ...process.env, W: theirs, T: victim },
  });
  const scratch = join(own, "scratch");
  mkdirSync(scratch);
  const png = drawScreens(scratch);
  let maker, game, desk;
  t.after(async () => {
    await desk?.stop();
    game?.stop();
    await maker?.close();
    rmSync(own, { recursive: true, force: true });
  });
  maker = await startNearMakerServer();
  game = await startGame(png.other);
  const world = { base: ownDist, bin: join(own, "nobin"), temp: shared, scan: scratch };
  mkdirSync(world.bin);
  desk = await startPageDesk(
    world,
    { DISPLAY: game.display, QT_QPA_PLATFORM: "xcb" },
    { program: join(ownDist, "vexdesk"), user, home },
  );
  await waitFor("the start-up stop", async () => !(await busy(desk)), 30000);
  await click(desk, "#start");
  await waitFor("the start line", async () => (await consoleLines(desk)).some((l) => kStartLine.test(l)));

  await game.show(png.a);
  await waitForRow(desk, screenA);
  await waitFor("the lookup of event A", () => maker.asked(screenA.event) > 0, 30000);
  assert.ok(!(await consoleLines(desk)).includes(kStopped));
  const fallback = join(home, ".cache", "vexscan");
  assert.equal(statSync(fallback).uid, user.uid);
  assert.ok(near(readFileSync(join(fallback, "scr_ikusei_event.txt"), "utf8"), screenA.event));
  // Nothing went into the other user's folder or through their link.
  assert.deepEqual(readdirSync(theirs), ["scr_head.png"]);
  assert.equal(readFileSync(victim, "utf8"), "precious");
  await click(desk, "#stop");
  await waitFor("the stop line", async () => (await consoleLines(desk)).includes(kStopped), 30000);
});
