// The page on the real vexdesk: logging control, console, charts, log list, event check and the
// screenshot gallery, driven through puppeteer-core.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  makeWorld,
  runningScanners,
  scannerStarts,
  sleep,
  startGameDisplay,
  startMakerServer,
  startPageDesk,
  startXvfb,
  waitFor,
} from "./support/page_env.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "..", "artifacts");

const kFirstLine = "Start をクリックするとロギングを開始します";
const kStopped = "ロギングを停止しました";
const kNoFileName = "ファイル名が必要です";
const kStartLine = /^ロギングを開始しました。プロセスは \d+ です$/;
const header = ["時期", "スピード", "スタミナ", "パワー", "根性", "賢さ", "スキルPt", "やる気"];

const consoleLines = (desk) =>
  desk.page.evaluate(() =>
    [...document.querySelectorAll(".console li")].filter((li) => !li.querySelector("img")).map((li) => li.textContent),
  );
const busy = (desk) => desk.page.evaluate(() => !!document.querySelector(".console li img.rotate"));
const disabled = (desk, selector) => desk.page.evaluate((s) => document.querySelector(s).disabled, selector);
const charts = (desk) => desk.page.evaluate(() => window.tallivexCharts());
const count = (lines, wanted) => lines.filter((line) => (wanted instanceof RegExp ? wanted.test(line) : line === wanted)).length;
const chooseTab = (desk, label) =>
  desk.page.evaluate((text) => {
    const tab = [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === text);
    tab.click();
  }, label);
const row = (fields) => fields.join("\t") + "\n";
// Clicks through the DOM: the page's CSS zoom puts puppeteer's pointer beside its target.
const click = (desk, selector) => desk.page.evaluate((s) => document.querySelector(s).click(), selector);
// Replaces the text of an input as typing would.
async function retype(desk, input, text) {
  await input.evaluate((node) => {
    node.focus();
    node.select();
  });
  await desk.page.keyboard.type(text);
}

async function waitForLines(desk, wanted, times) {
  return waitFor(`${times} × "${wanted}"`, async () => count(await consoleLines(desk), wanted) === times);
}

test("logging: start-up stop, start and stop, rows in the console and the charts", async (t) => {
  const world = makeWorld();
  const leftover = join(world.base, "leftover.tsv");
  const desk = await startPageDesk(world, { LEFTOVER_SCAN: leftover });
  t.after(async () => {
    await desk.stop();
    world.remove();
  });

  // The scanner left from an earlier run is ended; the console keeps its first line only.
  await waitFor("the left-over scanner to start", () => scannerStarts(world).includes(leftover));
  await waitFor("the left-over scanner to end", () => runningScanners(world).length === 0);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  assert.deepEqual(await consoleLines(desk), [kFirstLine]);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);

  // A double click on Start starts one scanner.
  const logName = await desk.page.evaluate(() => document.querySelector("header input").value);
  assert.match(logName, /^\d{14}\.tsv$/);
  await desk.page.evaluate(() => {
    document.querySelector("#start").click();
    document.querySelector("#start").click();
  });
  await waitForLines(desk, kStartLine, 1);
  await sleep(1500);
  const log = join(world.base, "out", logName);
  assert.deepEqual(scannerStarts(world).slice(1), [log]);
  assert.equal(runningScanners(world).length, 1);
  assert.equal(count(await consoleLines(desk), kStartLine), 1);
  assert.ok(await busy(desk));
  assert.equal(await disabled(desk, "#start"), true);
  assert.equal(await disabled(desk, "#stop"), false);
  // The log folder was there before the scanner started, so the log has its header row.
  assert.equal(readFileSync(log, "utf8"), row(header));

  const rows = [
    ["ジュニア級7月前半", "120", "110", "100", "90", "80", "150", "普通"],
    ["ジュニア級7月後半", "130", "115", "100", "95", "85", "170", "絶好調"],
    ["ジュニア級8月前半", "140", "120", "110", "95", "90", "190", "好調"],
    ["ジュニア級8月後半", "150", "125", "115", "100", "95", "210", "好調"],
    ["クラシック級1月前半", "160", "130", "120", "105", "100", "230", "不調"],
  ];
  for (const fields of rows) {
    appendFileSync(log, row(fields));
    await sleep(150);
  }
  const printed = (fields) => `${fields[0]}, ${fields.slice(1).join("\t")}`;
  await waitForLines(desk, printed(rows.at(-1)), 1);
  await sleep(500);
  const lines = await consoleLines(desk);
  assert.deepEqual(lines.slice(2), [printed(header), ...rows.map(printed)]);

  await waitFor("the charts", async () => (await charts(desk)).line.labels.length === rows.length);
  const shown = await charts(desk);
  assert.deepEqual(shown.line.labels, ["Jr.7月前半", "Jr.7月後半", "Jr.8月前半", "Jr.8月後半", "Cl.1月前半"]);
  assert.deepEqual(
    shown.line.datasets.map((set) => [set.label, set.data, set.visible]),
    header.slice(1, 7).map((label, i) => [label, rows.map((r) => r[i + 1]), i < 5]),
  );
  assert.deepEqual(shown.polar.datasets[0].data, [160, 130, 120, 105, 100]);
  assert.deepEqual(shown.condition.labels, ["絶好調", "好調", "普通", "不調", "絶不調", "やる気ダウン"]);
  assert.deepEqual(shown.condition.datasets[0].data, [1, 2, 1, 1, 0, 2]);
  mkdirSync(artifacts, { recursive: true });
  await desk.page.screenshot({ path: join(artifacts, "page_main.png") });

  // Stop: one line for the run, the scanner gone, the busy mark hidden.
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 1);
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);
  await sleep(500);
  assert.equal(count(await consoleLines(desk), kStopped), 1);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);

  // A second run under a name typed into the field.
  await retype(desk, await desk.page.$("header input"), "second.tsv");
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 2);
  const second = join(world.base, "out", "second.tsv");
  await waitFor("the second log", () => existsSync(second));
  const extra = ["クラシック級1月後半", "170", "135", "125", "110", "105", "250", "好調"];
  appendFileSync(second, row(extra));
  await waitForLines(desk, printed(extra), 1);
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 2);

  // A scanner that ends only after the next start: its end closes its own run and leaves the
  // new one running.
  writeFileSync(join(world.scan, "linger"), "");
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 3);
  await click(desk, "#stop");
  await waitFor("the stop", async () => !(await disabled(desk, "#start")));
  // Let the stop's taskkill finish: it ends every scanner running at that moment.
  await sleep(1000);
  assert.equal(runningScanners(world).length, 0);
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 4);
  await waitForLines(desk, kStopped, 3);
  await sleep(1000);
  assert.equal(count(await consoleLines(desk), kStopped), 3);
  assert.equal(runningScanners(world).length, 1);
  assert.ok(await busy(desk));
  assert.equal(await disabled(desk, "#stop"), false);
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 4);
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);
  await sleep(500);
  assert.equal(count(await consoleLines(desk), kStopped), 4);
  assert.equal(count(await consoleLines(desk), kStartLine), 4);
  assert.deepEqual(desk.errors, []);
});

test("log list and event check", async (t) => {
  const maker = await startMakerServer();
  const world = makeWorld();
  const out = join(world.base, "out");
  mkdirSync(out);
  const logs = {
    "a.tsv": [["ジュニア級7月前半", "100", "100", "100", "100", "100", "100", "普通"]],
    "b.tsv": [
      ["シニア級1月前半", "500", "400", "300", "200", "100", "900", "絶不調"],
      ["育成完了", "600", "500", "400", "300", "200", "1000", ""],
    ],
    "c.tsv": [],
  };
  for (const [name, rows] of Object.entries(logs)) {
    writeFileSync(join(out, name), row(header) + rows.map(row).join(""));
  }
  const desk = await startPageDesk(world);
  t.after(async () => {
    await desk.stop();
    world.remove();
    await maker.close();
  });
  await waitFor("the start-up stop", async () => !(await busy(desk)));

  // A scanner that cannot be started leaves the page stopped and the console as it was.
  rmSync(join(world.bin, "vexscan"));
  await click(desk, "#start");
  await sleep(1000);
  assert.deepEqual(await consoleLines(desk), [kFirstLine]);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);

  // The list, newest listed first; a click loads that log into the charts.
  await chooseTab(desk, "ログリスト");
  const table = () =>
    desk.page.evaluate(() =>
      [...document.querySelectorAll(".logs tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent)),
    );
  await waitFor("the log table", async () => (await table()).length === 3);
  const listed = await table();
  assert.deepEqual(listed.map((cells) => cells[0]), ["c.tsv", "b.tsv", "a.tsv"]);
  for (const cells of listed) assert.match(cells[1], /^\d{4}\/\d\d\/\d\d \d\d:\d\d$/);
  await desk.page.evaluate(() => document.querySelectorAll(".logs tbody tr")[1].cells[1].click());
  await waitFor("the charts of b.tsv", async () => (await charts(desk)).line.labels.length === 2);
  const shown = await charts(desk);
  assert.deepEqual(shown.line.labels, ["Sr.1月前半", "育成完了"]);
  assert.deepEqual(shown.line.datasets[0].data, ["500", "600"]);
  assert.deepEqual(shown.polar.datasets[0].data, [600, 500, 400, 300, 200]);
  assert.deepEqual(shown.condition.datasets[0].data, [0, 0, 0, 0, 1, 1]);
  await chooseTab(desk, "コンソール");
  assert.deepEqual(await consoleLines(desk), [kFirstLine, "b.tsvを読み込みました"]);

  // The Events panel: Enter in either field and the button search; typing alone sends nothing.
  const choice = (select, value) => ({ select, value });
  maker.answers.set(
    "夏合宿",
    JSON.stringify({ eventName: "夏合宿(2年目)にて", events: [choice("上", "体力+10\\nやる気アップ"), choice("下", "スキルPt+20")] }),
  );
  maker.answers.set(
    "markup",
    JSON.stringify({
      eventName: "<b>太字</b>",
      events: [choice("<i>斜体</i>", "<img src=x>\\n<script>window.hacked=1</script>")],
    }),
  );
  maker.answers.set("shape", JSON.stringify({ eventName: 5, events: "x" }));
  const searches = () => maker.requests.filter((url) => url.searchParams.get("kwd") !== "");
  const eventView = () =>
    desk.page.evaluate(() => {
      const result = document.querySelector(".events .event-result");
      return {
        title: result.querySelector(".event-title").textContent,
        choices: [...result.querySelectorAll(".choice")].map((card) => ({
          select: card.querySelector(".choice-select").textContent,
          lines: [...card.querySelector(".choice-value").childNodes].map((n) => (n.nodeName === "BR" ? "<br>" : n.textContent)),
        })),
        elements: [...result.querySelectorAll("b, i, img, script")].length,
      };
    });
  await chooseTab(desk, "イベントチェック");
  const [eventField, nameField] = await desk.page.$$(".events input");
  await retype(desk, eventField, "夏合宿");
  await retype(desk, nameField, "スペシャルウィーク");
  await sleep(500);
  assert.equal(searches().length, 0);
  await nameField.press("Enter");
  await waitFor("the search", async () => (await eventView()).title === "夏合宿(2年目)にて");
  const asked = searches()[0].searchParams;
  assert.equal(asked.get("kwd"), "夏合宿");
  assert.equal(asked.get("musumename"), "スペシャルウィーク");
  assert.deepEqual((await eventView()).choices, [
    { select: "上", lines: ["体力+10", "<br>", "やる気アップ"] },
    { select: "下", lines: ["スキルPt+20"] },
  ]);

  await retype(desk, eventField, "markup");
  await click(desk, "#search");
  await waitFor("the markup answer", async () => (await eventView()).title === "<b>太字</b>");
  const markup = await eventView();
  assert.deepEqual(markup.choices, [
    { select: "<i>斜体</i>", lines: ["<img src=x>", "<br>", "<script>window.hacked=1</script>"] },
  ]);
  assert.equal(markup.elements, 0);
  assert.equal(await desk.page.evaluate(() => window.hacked), undefined);

  // An answer of the wrong shape leaves the panel as it was, and the panel keeps working.
  await retype(desk, eventField, "shape");
  await eventField.press("Enter");
  await waitFor("the request", () => searches().some((url) => url.searchParams.get("kwd") === "shape"));
  await sleep(500);
  assert.deepEqual(await eventView(), markup);
  await retype(desk, eventField, "夏合宿");
  await eventField.press("Enter");
  await waitFor("the next search", async () => (await eventView()).title === "夏合宿(2年目)にて");
  assert.deepEqual(desk.errors, []);

  // An event pushed while the Console tab shows appears when the Events tab is opened.
  await chooseTab(desk, "コンソール");
  maker.answers.set("追い込み", JSON.stringify({ eventName: "追い込み", events: [choice("はい", "スピード+5")] }));
  const eventFile = join(world.temp, `vexscan-${process.getuid()}`, "scr_ikusei_event.txt");
  mkdirSync(dirname(eventFile), { recursive: true });
  writeFileSync(eventFile, "追い込み");
  await waitFor("the poller's lookup", () => maker.requests.some((url) => url.searchParams.get("kwd") === "追い込み"));
  await sleep(500);
  await chooseTab(desk, "イベントチェック");
  await waitFor("the pushed event", async () => (await eventView()).title === "追い込み");
  assert.deepEqual((await eventView()).choices, [{ select: "はい", lines: ["スピード+5"] }]);
  // The fields kept what was typed.
  assert.deepEqual(
    await desk.page.evaluate(() => [...document.querySelectorAll(".events input")].map((i) => i.value)),
    ["夏合宿", "スペシャルウィーク"],
  );
});

test("screenshot gallery: pages of 20, a capture first and once, opening", async (t) => {
  const world = makeWorld({ screenshots: 45 });
  const display = await startGameDisplay(join(here, "..", "..", "vexdesk", "page", "public", "128x128.png"));
  const desk = await startPageDesk(world, { DISPLAY: display.display });
  t.after(async () => {
    await desk.stop();
    display.stop();
    world.remove();
  });
  const thumbnails = () =>
    desk.page.evaluate(() => [...document.querySelectorAll("#screenshots img")].map((img) => img.alt));
  const seen = [];
  await waitFor("three pages", async () => {
    const shown = (await thumbnails()).length;
    if (shown !== seen.at(-1)) seen.push(shown);
    return shown === 45;
  });
  assert.deepEqual(seen.filter((n) => n > 0), [20, 40, 45]);
  const names = (await thumbnails()).slice();
  assert.deepEqual(names, [...names].sort().reverse());
  assert.equal(new Set(names).size, 45);
  await sleep(1000);
  assert.equal((await thumbnails()).length, 45);

  await click(desk, "#capture");
  await waitFor("the capture", async () => (await thumbnails()).length === 46);
  const after = await thumbnails();
  assert.match(after[0], /^\d{14}\.png$/);
  assert.ok(!names.includes(after[0]));
  assert.deepEqual(after.slice(1), names);
  assert.ok(existsSync(join(world.base, "screenshot", after[0])));
  assert.equal(await disabled(desk, "#capture"), false);
  assert.equal(await disabled(desk, "#header-capture"), false);
  // A thumbnail really shows the file.
  await waitFor("the thumbnail", () =>
    desk.page.evaluate(() => document.querySelector("#screenshots img").naturalWidth > 0),
  );

  // Opening goes through the opener with the full path as one argument.
  await desk.page.evaluate(() => document.querySelector("#screenshots li").click());
  await click(desk, "#folder");
  const opened = join(world.scan, "opened");
  await waitFor("the opener", () => existsSync(opened) && readFileSync(opened, "utf8").split("\n").length === 3);
  assert.deepEqual(readFileSync(opened, "utf8").split("\n").filter(Boolean), [
    join(world.base, "screenshot", after[0]),
    join(world.base, "screenshot") + "/",
  ]);
  assert.deepEqual(desk.errors, []);
});

test("a start without a usable file name is refused and the page stays ready", async (t) => {
  const world = makeWorld();
  const desk = await startPageDesk(world);
  t.after(async () => {
    await desk.stop();
    world.remove();
  });
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  const field = await desk.page.$("header input");
  const names = ["", "/", "\\", "logs/run.tsv", "logs\\run.tsv"];
  for (const [i, name] of names.entries()) {
    await field.evaluate((node) => {
      node.focus();
      node.select();
    });
    await desk.page.keyboard.press("Backspace");
    if (name) await desk.page.keyboard.type(name);
    await click(desk, "#start");
    await waitForLines(desk, kNoFileName, i + 1);
  }
  await sleep(1000);
  assert.deepEqual(scannerStarts(world), []);
  assert.equal(count(await consoleLines(desk), kStartLine), 0);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);
  assert.deepEqual(desk.errors, []);
});

// The page in the real window on an X server, with the pointer moved and clicked by xdotool: the
// debugging port's synthetic mouse events do not reach the page's tooltips.
test("as a user meets it: the page's size, tooltips, tabs in the smallest window, a choice panel", async (t) => {
  const maker = await startMakerServer();
  maker.answers.set(
    "夏合宿",
    JSON.stringify({ eventName: "夏合宿(2年目)にて", events: [{ select: "上", value: "体力+10\\nやる気アップ" }] }),
  );
  const { xvfb, display } = await startXvfb("1280x1100x24");
  const world = makeWorld();
  const desk = await startPageDesk(world, { QT_QPA_PLATFORM: "xcb", DISPLAY: display });
  t.after(async () => {
    await desk.stop();
    xvfb.kill();
    world.remove();
    await maker.close();
  });
  const onX = { env: { ...process.env, DISPLAY: display } };
  const xdotool = (...args) => execFileSync("xdotool", args.map(String), onX);
  const windowLine = () =>
    execFileSync("xwininfo", ["-root", "-children"], onX)
      .toString()
      .split("\n")
      .find((line) => line.includes('"Tallivex": ("vexdesk"'));
  await waitFor("the window", () => windowLine());
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  mkdirSync(artifacts, { recursive: true });

  // The configured 800 x 980 is the page's; the menu bar lies above it.
  assert.deepEqual(await desk.page.evaluate(() => [innerWidth, innerHeight]), [800, 980]);
  const [, windowHeight] = windowLine().match(/\d+x(\d+)\+/);
  const barHeight = Number(windowHeight) - 980;
  assert.ok(barHeight > 0, windowLine());

  // Where an element is on the page as drawn: the page's CSS zoom scales its box.
  const drawnBox = (selector) =>
    desk.page.evaluate((s) => {
      const node = document.querySelector(s);
      let zoom = 1;
      for (let n = node; n; n = n.parentElement) zoom *= Number(getComputedStyle(n).zoom);
      const box = node.getBoundingClientRect();
      return { x: box.x * zoom, y: box.y * zoom, width: box.width * zoom, height: box.height * zoom };
    }, selector);
  // Moves the pointer onto the element, and clicks there too when `click` is given.
  const pointAt = async (selector, ...click) => {
    const box = await drawnBox(selector);
    xdotool("mousemove", Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2) + barHeight, ...click);
  };
  const tipOf = (selector) => `#${selector.slice(1)} + .mdc-tooltip`;
  const tipShown = (selector) =>
    desk.page.evaluate((s) => {
      const tip = document.querySelector(s);
      return tip.classList.contains("mdc-tooltip--shown") && getComputedStyle(tip).display !== "none";
    }, tipOf(selector));
  const tipLook = (selector) =>
    desk.page.evaluate((s) => {
      const tip = document.querySelector(s);
      const style = getComputedStyle(tip.querySelector(".mdc-tooltip__surface"));
      return { color: style.color, background: style.backgroundColor, weight: style.fontWeight, multiline: tip.classList.contains("mdc-tooltip--multiline") };
    }, tipOf(selector));
  const picture = async (name, selectors, margin = 4) => {
    const boxes = await Promise.all(selectors.map(drawnBox));
    const x = Math.max(0, Math.min(...boxes.map((b) => b.x)) - margin);
    const y = Math.max(0, Math.min(...boxes.map((b) => b.y)) - margin);
    const right = Math.max(...boxes.map((b) => b.x + b.width)) + margin;
    const bottom = Math.max(...boxes.map((b) => b.y + b.height)) + margin;
    await desk.page.screenshot({ path: join(artifacts, name), clip: { x, y, width: right - x, height: bottom - y } });
  };

  // Start and Stop: each tooltip shows under the pointer; a quick click that disables the button
  // under the pointer, before the tooltip's delay has run out, leaves no tooltip behind.
  for (const [button, tip] of [["#start", "ロギングを開始します"], ["#stop", "ロギングを停止します"]]) {
    await pointAt(button);
    await waitFor(`the tooltip of ${button}`, () => tipShown(button));
    assert.equal(await desk.page.evaluate((s) => document.querySelector(s).textContent, tipOf(button)), tip);
    await picture(`tooltip_${button.slice(1)}.png`, ["header", tipOf(button)]);
    await pointAt("h1");
    await waitFor(`the tooltip of ${button} to go`, async () => !(await tipShown(button)));
    await pointAt(button, "click", 1);
    await waitFor(`${button} to be disabled`, () => disabled(desk, button));
    await sleep(1500);
    assert.equal(await tipShown(button), false, button);
  }
  // Start, enabled again by the stop, does not bring back its tooltip from before.
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await tipShown("#start"), false);
  const headerLook = await tipLook("#start");

  // The search button's tooltip in the Events panel looks like the header's, on one line.
  await chooseTab(desk, "イベントチェック");
  const [eventField] = await desk.page.$$(".events input");
  await retype(desk, eventField, "夏合宿");
  await eventField.press("Enter");
  await waitFor("the choice", () => desk.page.evaluate(() => !!document.querySelector(".events .choice")));
  await pointAt("#search");
  await waitFor("the search tooltip", () => tipShown("#search"));
  assert.deepEqual(await tipLook("#search"), headerLook);
  assert.equal(headerLook.multiline, false);
  await picture("tooltip_search.png", [".events", tipOf("#search")]);

  // The choice's text keeps the card's padding from the card's edges.
  const inset = await desk.page.evaluate(() => {
    const card = document.querySelector(".events .choice").getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(".events .choice-value"));
    const text = range.getBoundingClientRect();
    return { left: text.left - card.left, right: card.right - text.right };
  });
  assert.ok(inset.left >= 16, JSON.stringify(inset));
  await picture("choice_panel.png", [".events .choice"]);

  // In the smallest window all three tab labels show whole.
  const id = windowLine().trim().split(" ")[0];
  xdotool("windowsize", id, 580, 620 + barHeight);
  await waitFor("the smallest window", async () =>
    JSON.stringify(await desk.page.evaluate(() => [innerWidth, innerHeight])) === "[580,620]",
  );
  await sleep(500);
  const tabs = await desk.page.evaluate(() => {
    const area = document.querySelector(".mdc-tab-scroller__scroll-area");
    const shown = area.getBoundingClientRect();
    return [...document.querySelectorAll(".mdc-tab__text-label")].map((label) => {
      const box = label.getBoundingClientRect();
      return {
        label: label.textContent,
        whole: box.left >= shown.left && box.right <= shown.right && label.scrollWidth <= label.clientWidth,
      };
    });
  });
  assert.deepEqual(tabs, [
    { label: "コンソール", whole: true },
    { label: "ログリスト", whole: true },
    { label: "イベントチェック", whole: true },
  ]);
  await picture("tabs_580x620.png", [".mdc-tab-bar"]);
  assert.deepEqual(desk.errors, []);
});
