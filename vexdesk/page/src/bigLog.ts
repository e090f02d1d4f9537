// A status log far bigger than any training run (any file in out/ can be chosen in the log
// list): the charts take a thinned set of its rows, and a log too big to be read at all is
// refused in the console with the reason.

// A training run has a few hundred rows at most; a chart of more points than its canvas has
// pixels shows nothing more, and Chart.js takes seconds over tens of thousands.
export const maxChartRows = 500;

// The text of the header line and at most `maxRows` of the rows after it, evenly spread over
// them, the first and the last always among them. Empty lines are no rows. A log of no more
// rows comes back unchanged.
export function thinLog(text: string, maxRows = maxChartRows): string {
  const [header, ...lines] = text.split("\n");
  const rows = lines.filter((line) => line !== "");
  if (rows.length <= maxRows) return text;
  const kept = [header];
  for (let i = 0; i < maxRows; i++) {
    kept.push(rows[Math.round((i * (rows.length - 1)) / (maxRows - 1))]);
  }
  return kept.join("\n") + "\n";
}

const tooBig = /^log too big: (\d+) bytes \(at most (\d+)\)$/;
const megabytes = (bytes: string) => (Number(bytes) / (1024 * 1024)).toFixed(1);

// The console line for a log the native side refused to read for its size, or null when the
// refusal is of another kind (those stay quiet).
export function refusedLogLine(fileName: string, refusal: unknown): string | null {
  const found = typeof refusal === "string" ? tooBig.exec(refusal) : null;
  if (!found) return null;
  return `${fileName}は大きすぎるため読み込みません（${megabytes(found[1])} MB、上限 ${megabytes(found[2])} MB）`;
}
