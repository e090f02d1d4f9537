// The data of the three status charts: the line chart of the six values, the polar-area chart
// of the last row and the bar chart of the condition counts. Chart.js itself is in chartDrawing.ts,
// a chunk of its own that the page loads after its first paint.
import type { Chart } from "chart.js";
import { statColumns, valueColumns } from "./logColumns";
import { conditionWords, fallLabel, lineSeries, type LineSeries } from "./logic";

export const statusMax = 2000;

// The three charts differ in kind; the page handles them alike.
export type AnyChart = Chart<any, any, any>;

export interface LineChartData {
  labels: string[];
  datasets: LineSeries[];
}

export interface PolarChartData {
  labels: string[];
  datasets: { data: number[]; backgroundColor: string[] }[];
}

export interface ConditionChartData {
  labels: string[];
  datasets: {
    label: string;
    data: number[];
    backgroundColor: string[];
    borderColor: string[];
    borderWidth: number;
  }[];
}

const conditionColours = [
  [245, 127, 158],
  [245, 170, 65],
  [245, 214, 24],
  [15, 171, 245],
  [200, 128, 245],
  [100, 100, 100],
];

export function initialLineChartData(): LineChartData {
  return {
    labels: ["ジュニア級テビュー前"],
    datasets: lineSeries(valueColumns.map((column) => [column.start]), false),
  };
}

// The five stats the polar chart shows before any log is drawn.
export function startStats(): number[] {
  return statColumns.map((column) => column.start);
}

export function polarChartDataOf(values: number[]): PolarChartData {
  return {
    labels: statColumns.map((column) => column.label),
    datasets: [{ data: values, backgroundColor: statColumns.map((column) => column.point) }],
  };
}

export function conditionChartDataOf(counts: number[]): ConditionChartData {
  const rgba = (alpha: number) => conditionColours.map(([r, g, b]) => `rgba(${r}, ${g}, ${b}, ${alpha})`);
  return {
    labels: [...conditionWords, fallLabel],
    datasets: [
      { label: "", data: counts, backgroundColor: rgba(0.7), borderColor: rgba(1), borderWidth: 2 },
    ],
  };
}

// Chart.js keeps its own state inside the data it is given; it gets copies of the page state.
export const copy = <T>(data: T): T => structuredClone(data);

// Hands the chart new data and redraws it; a chart not built yet takes the page state when
// it is built.
export function redraw(
  chart: AnyChart | undefined,
  data: LineChartData | PolarChartData | ConditionChartData,
) {
  if (!chart) return;
  chart.data = copy(data) as never;
  chart.update();
}
