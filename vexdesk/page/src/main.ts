// The page's root: styles, start-up order and the one view.
// Only the components the page uses, in the order of the whole library's sheet.
import "@material/button/dist/mdc.button.css";
import "@material/card/dist/mdc.card.css";
import "@material/data-table/dist/mdc.data-table.css";
import "@material/image-list/dist/mdc.image-list.css";
import "@material/tab/dist/mdc.tab.css";
import "@material/tab-bar/dist/mdc.tab-bar.css";
import "@material/tab-indicator/dist/mdc.tab-indicator.css";
import "@material/tab-scroller/dist/mdc.tab-scroller.css";
import "@material/textfield/dist/mdc.textfield.css";
import "@material/theme/dist/mdc.theme.css";
import "@material/tooltip/dist/mdc.tooltip.css";
import "@fortawesome/fontawesome-free/css/all.css";
import "@fontsource/m-plus-1p/500.css";
import "./style.css";
import { MainView } from "./view";

declare global {
  interface Window {
    tallivexCharts?: () => ReturnType<MainView["chartSnapshot"]>;
  }
}

document.addEventListener("contextmenu", (event) => event.preventDefault());
const view = new MainView(document.getElementById("app")!);
window.addEventListener("resize", () => view.resizeSideCharts());
window.tallivexCharts = () => view.chartSnapshot();
view.start();
