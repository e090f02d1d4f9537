// The page's root: styles, start-up order and the one view.
import "material-components-web/dist/material-components-web.css";
import "@fortawesome/fontawesome-free/css/all.css";
import "@fontsource/m-plus-1p/500.css";
import "./style.css";
import { registerChartParts } from "./charts";
import { MainView } from "./view";

declare global {
  interface Window {
    tallivexCharts?: () => ReturnType<MainView["chartSnapshot"]>;
  }
}

document.addEventListener("contextmenu", (event) => event.preventDefault());
registerChartParts();
const view = new MainView(document.getElementById("app")!);
window.addEventListener("resize", () => view.resizeSideCharts());
window.tallivexCharts = () => view.chartSnapshot();
view.start();
