// The status log's columns as vexscan writes them (its table is vexscan/src/log_columns.hpp):
// where each sits in a row, its header text and, for the charted values, their colours and the
// value a chart starts from. A test holds this list to the header row that vexscan writes.

export interface LogColumn {
  index: number;
  label: string;
}

export interface ValueColumn extends LogColumn {
  line: string;
  point: string;
  start: number;
}

export const periodColumn: LogColumn = { index: 0, label: "時期" };

// The five stats, drawn in the line chart and, for the last row, in the polar chart.
export const statColumns: readonly ValueColumn[] = [
  { index: 1, label: "スピード", line: "#1565C0", point: "#42A5F5", start: 100 },
  { index: 2, label: "スタミナ", line: "#C62828", point: "#EF5350", start: 100 },
  { index: 3, label: "パワー", line: "#F9A825", point: "#FFEE58", start: 100 },
  { index: 4, label: "根性", line: "#6A1B9A", point: "#AB47BC", start: 100 },
  { index: 5, label: "賢さ", line: "#558B2F", point: "#9CCC65", start: 100 },
];

export const skillColumn: ValueColumn = {
  index: 6,
  label: "スキルPt",
  line: "#424242",
  point: "#BDBDBD",
  start: 120,
};

export const conditionColumn: LogColumn = { index: 7, label: "やる気" };

// The six series of the line chart, in row order.
export const valueColumns: readonly ValueColumn[] = [...statColumns, skillColumn];

// Every column in row order: the header row.
export const logColumns: readonly LogColumn[] = [periodColumn, ...valueColumns, conditionColumn];
