// The console tab: the page's lines, and a turning mark below them while logging may run.
import { el } from "../dom";

// The console as shown: its scrolling box, its list, the mark while one is shown, and the lines
// waiting for the next update.
export interface ConsolePanel {
  element: HTMLElement;
  list: HTMLUListElement;
  busy: HTMLElement | null;
  waiting: string[];
  lastUpdate: number;
  timer?: number;
}

const item = (text: string) => el("li", {}, [text]);

// The most lines the console keeps, the oldest dropped first. Every update lays out every line
// the console holds (about 1.5 µs a line here) and a new line costs about 0.2 ms to lay out, so
// a console of tens of thousands of lines held the page for seconds; a training run has a few
// hundred rows.
export const maxConsoleLines = 5000;
// The console updates at most this often: the lines of a burst of changes wait for the next
// update rather than each laying out the whole console.
const updateEveryMs = 100;
// The most lines one update adds; more are added in the next tasks, so the page answers between.
const linesPerUpdate = 1000;

export function renderConsole(lines: readonly string[]): ConsolePanel {
  const list = el("ul", {}, lines.slice(-maxConsoleLines).map(item));
  return { element: el("div", { class: "console" }, [list]), list, busy: null, waiting: [], lastUpdate: 0 };
}

// New lines go above the mark, at once when the console has not been updated for a while, else
// with the next update; `updated` runs after each update.
export function appendConsoleItems(panel: ConsolePanel, texts: readonly string[], updated: () => void): void {
  panel.waiting = panel.waiting.concat(texts).slice(-maxConsoleLines);
  if (panel.timer !== undefined) return;
  const wait = panel.lastUpdate + updateEveryMs - performance.now();
  if (wait <= 0) showWaiting(panel, updated);
  else panel.timer = window.setTimeout(() => showWaiting(panel, updated), wait);
}

function showWaiting(panel: ConsolePanel, updated: () => void): void {
  panel.timer = undefined;
  // A console no longer shown is built anew from the page state when its tab comes back.
  if (!panel.element.isConnected) return;
  const fresh = document.createDocumentFragment();
  for (const text of panel.waiting.slice(0, linesPerUpdate)) fresh.append(item(text));
  panel.waiting = panel.waiting.slice(linesPerUpdate);
  panel.list.insertBefore(fresh, panel.busy);
  const lines = panel.list.childElementCount - (panel.busy ? 1 : 0);
  for (let over = lines - maxConsoleLines; over > 0; over--) panel.list.firstElementChild?.remove();
  panel.lastUpdate = performance.now();
  updated();
  if (panel.waiting.length > 0) panel.timer = window.setTimeout(() => showWaiting(panel, updated));
}

export function updateConsoleBusy(panel: ConsolePanel, busy: boolean): void {
  if (busy && !panel.busy) {
    panel.busy = el("li", {}, [el("img", { src: "/128x128.png", alt: "|", width: "14", class: "rotate" })]);
    panel.list.append(panel.busy);
  } else if (!busy && panel.busy) {
    panel.busy.remove();
    panel.busy = null;
  }
}

export function scrollConsoleToBottom(panel: ConsolePanel): void {
  panel.element.scrollTo({ top: panel.element.scrollHeight, behavior: "smooth" });
}
