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
  const list = el("ul", {}, lines.map(item));
  return { element: el("div", { class: "console" }, [list]), list, busy: null };
}

// A new line goes above the mark.
export function appendConsoleItem(panel: ConsolePanel, text: string): void {
  panel.list.insertBefore(item(text), panel.busy);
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
