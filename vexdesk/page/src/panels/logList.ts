// The log list tab: a table of the status logs, a click on a row chooses it.
import { el } from "../dom";
import type { LogTableRow } from "../logic";

export function renderLogList(rows: readonly LogTableRow[], chosen: (row: LogTableRow) => void): HTMLElement {
  const body = el("tbody", { class: "mdc-data-table__content" });
  const table = el("div", { class: "mdc-data-table" }, [
    el("div", { class: "mdc-data-table__table-container" }, [
      el("table", { class: "mdc-data-table__table", "aria-label": "Log list" }, [
        el("thead", {}, [
          el("tr", { class: "mdc-data-table__header-row" }, [
            el("th", { class: "mdc-data-table__header-cell filename", role: "columnheader", scope: "col" }, [
              "File Name",
            ]),
            el("th", { class: "mdc-data-table__header-cell create_date", role: "columnheader", scope: "col" }, [
              "Create Date",
            ]),
          ]),
        ]),
        body,
      ]),
    ]),
  ]);
  const panel = el("div", { class: "logs" }, [table]);
  fillRows(body, rows, chosen);
  return panel;
}

// The rows of the list shown inside `within`, if it is shown there.
export function updateLogList(
  within: HTMLElement,
  rows: readonly LogTableRow[],
  chosen: (row: LogTableRow) => void,
): void {
  const body = within.querySelector<HTMLElement>(".logs tbody");
  if (body) fillRows(body, rows, chosen);
}

function fillRows(body: HTMLElement, rows: readonly LogTableRow[], chosen: (row: LogTableRow) => void): void {
  body.replaceChildren(
    ...rows.map((row) => {
      const cells = [
        el("td", { class: "mdc-data-table__cell filename" }, [row.filename]),
        el("td", { class: "mdc-data-table__cell create_date" }, [row.create_date]),
      ];
      for (const cell of cells) cell.addEventListener("click", () => chosen(row));
      return el("tr", { class: "mdc-data-table__row" }, cells);
    }),
  );
}
