// The console tab: the page's lines, and a turning mark below them while logging may run.
import { el } from "../dom";

// The console as shown: its scrolling box, its list and the mark while one is shown.
export interface ConsolePanel {
  element: HTMLElement;
  list: HTMLUListElement;
  busy: HTMLElement | null;
}

const item = (text: string) => el("li", {}, [text]);

export function renderConsole(lines: readonly string[]): ConsolePanel {
  const list = el("ul", {}, lines.slice(-maxConsoleLines).map(item));
  return { element: el("div", { class: "console" }, [list]), list, busy: null };
}

// The most lines the console keeps, the oldest dropped first. Every update lays out every line
// the console holds (about 1.5 µs a line here) and a new line costs about 0.2 ms to lay out, so
// a console of tens of thousands of lines held the page for seconds; a training run has a few
// hundred rows.
export const maxConsoleLines = 5000;

// New lines go above the mark, in one insert; the oldest go when there are more than the console
// keeps.
export function appendConsoleItems(panel: ConsolePanel, texts: readonly string[]): void {
  const fresh = document.createDocumentFragment();
  for (const text of texts.slice(-maxConsoleLines)) fresh.append(item(text));
  panel.list.insertBefore(fresh, panel.busy);
  const lines = panel.list.childElementCount - (panel.busy ? 1 : 0);
  for (let over = lines - maxConsoleLines; over > 0; over--) panel.list.firstElementChild?.remove();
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
