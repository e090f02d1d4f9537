// The screenshot section: the capture and folder buttons and the gallery of thumbnails, newest
// first; a click on a thumbnail opens its file.
import { el, tooltipFor } from "../dom";
import type { ImageListEntry } from "../logic";
import { raisedButton } from "../material";

// The gallery as shown. A thumbnail is built once per file and kept, so a page that comes
// later loads no image again.
export interface GalleryPanel {
  element: HTMLElement;
  capture: HTMLButtonElement;
  list: HTMLElement;
  items: Map<string, HTMLElement>;
  open: (fileName: string) => void;
}

export interface GalleryActions {
  capture(): void;
  openFolder(): void;
  open(fileName: string): void;
}

export function renderGallery(actions: GalleryActions): GalleryPanel {
  const capture = raisedButton("capture", "fa-solid fa-image", "Capture");
  capture.addEventListener("click", () => actions.capture());
  const folder = raisedButton("folder", "fa-regular fa-folder-open");
  folder.addEventListener("click", () => actions.openFolder());
  const list = el("ul", { class: "mdc-image-list" });
  const element = el("section", {}, [
    el("div", { id: "screenshot" }, [
      el("div", { class: "button-group" }, [
        capture,
        tooltipFor(capture, "スクリーンショットを撮ります"),
        folder,
        tooltipFor(folder, "スクリーンショットフォルダを開きます"),
      ]),
      el("div", { id: "screenshots" }, [list]),
    ]),
  ]);
  return { element, capture, list, items: new Map(), open: (fileName) => actions.open(fileName) };
}

// `urls` holds the address of every file in `entries`.
export function updateGallery(
  panel: GalleryPanel,
  entries: readonly ImageListEntry[],
  urls: ReadonlyMap<string, string>,
): void {
  const nodes = entries.map((entry) => {
    let node = panel.items.get(entry.filename);
    if (!node) {
      const image = el("img", {
        class: "mdc-image-list__image",
        src: urls.get(entry.filename),
        alt: entry.filename,
        width: "100",
      });
      node = el("li", { class: "mdc-image-list__item" }, [image]);
      node.addEventListener("click", () => panel.open(entry.filename));
      panel.items.set(entry.filename, node);
    }
    return node;
  });
  panel.list.replaceChildren(...nodes);
}
