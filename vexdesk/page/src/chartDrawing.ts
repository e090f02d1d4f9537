// The three status charts on Chart.js, built from the page state. The page imports this module
// once it has painted, so Chart.js is not fetched, compiled or run before the first paint.
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Legend,
  LineController,
  LineElement,
  LinearScale,
  PointElement,
  PolarAreaController,
  RadialLinearScale,
  Title,
  Tooltip,
} from "chart.js";
import {
  copy,
  statusMax,
  type AnyChart,
  type ConditionChartData,
  type LineChartData,
  type PolarChartData,
} from "./charts";

Chart.register(
  Title,
  Tooltip,
  Legend,
  BarElement,
  LineElement,
  PointElement,
  ArcElement,
  LinearScale,
  CategoryScale,
  RadialLinearScale,
  LineController,
  BarController,
  PolarAreaController,
);

export function createLineChart(canvas: HTMLCanvasElement, data: LineChartData): AnyChart {
  return new Chart(canvas, {
    type: "line",
    data: copy(data) as never,
    options: { responsive: true, maintainAspectRatio: false },
  });
}

export function createPolarChart(canvas: HTMLCanvasElement, data: PolarChartData): AnyChart {
  return new Chart(canvas, {
    type: "polarArea",
    data: copy(data),
    options: {
      responsive: true,
      maintainAspectRatio: false,
      plugins: { legend: { display: false } },
      scales: { r: { min: 0, max: statusMax, ticks: { stepSize: 100 } } },
    },
  });
}

export function createConditionChart(canvas: HTMLCanvasElement, data: ConditionChartData): AnyChart {
  return new Chart(canvas, {
    type: "bar",
    data: copy(data),
    options: {
      indexAxis: "y",
      responsive: true,
      maintainAspectRatio: false,
      plugins: { legend: { display: false } },
    },
  });
}

