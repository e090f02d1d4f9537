// Small DOM builders: every text goes in as text, never as markup.

type Attrs = Record<string, string | boolean | undefined>;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  children: (Node | string)[] = [],
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === undefined || value === false) continue;
    node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children) node.append(child);
  return node;
}

export const icon = (classes: string) => el("i", { class: classes, "aria-hidden": "true" });

let nextTooltip = 1;

// A plain tooltip for `anchor`, shown while the pointer rests on it or it has the focus.
export function tooltipFor(anchor: HTMLElement, text: string): HTMLElement {
  const id = `tooltip-${nextTooltip++}`;
  anchor.setAttribute("aria-describedby", id);
  return el("div", { id, class: "mdc-tooltip", role: "tooltip", "aria-hidden": "true" }, [
    el("div", { class: "mdc-tooltip__surface mdc-tooltip__surface-animation" }, [text]),
  ]);
}
