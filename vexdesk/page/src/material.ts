// Builders of the Material widgets the page uses: text fields, buttons, the tab bar, and the
// components attached to a built part of the view.
import { MDCRipple } from "@material/ripple";
import { MDCTabBar } from "@material/tab-bar";
import { MDCTextField } from "@material/textfield";
import { MDCTooltip } from "@material/tooltip";
import { el, icon, tooltipFor } from "./dom";

export function textField(
  kind: "outlined" | "filled",
  label: string,
  value: string,
  changed: (value: string) => void,
  key?: (event: KeyboardEvent) => void,
): HTMLElement {
  const input = el("input", { class: "mdc-text-field__input", type: "text", "aria-label": label });
  input.value = value;
  input.addEventListener("input", () => changed(input.value));
  if (key) input.addEventListener("keydown", key);
  const labelNode = el("span", { class: "mdc-floating-label" }, [label]);
  const field =
    kind === "outlined"
      ? el("label", { class: "mdc-text-field mdc-text-field--outlined" }, [
          el("span", { class: "mdc-notched-outline" }, [
            el("span", { class: "mdc-notched-outline__leading" }),
            el("span", { class: "mdc-notched-outline__notch" }, [labelNode]),
            el("span", { class: "mdc-notched-outline__trailing" }),
          ]),
          input,
        ])
      : el("label", { class: "mdc-text-field mdc-text-field--filled" }, [
          el("span", { class: "mdc-text-field__ripple" }),
          labelNode,
          input,
          el("span", { class: "mdc-line-ripple" }),
        ]);
  new MDCTextField(field);
  return field;
}

// A flat button that shows only an icon, and its tooltip.
export function iconButton(classes: string, tip: string, click: () => void) {
  const button = el("button", { class: "mdc-button", type: "button" }, [
    el("span", { class: "mdc-button__ripple" }),
    icon(classes),
  ]);
  button.addEventListener("click", click);
  return [button, tooltipFor(button, tip)] as const;
}

// A raised button with an icon and, where given, a label.
export function raisedButton(id: string, iconClasses: string, label?: string): HTMLButtonElement {
  const content: HTMLElement[] = [el("span", { class: "mdc-button__ripple" }), icon(iconClasses)];
  if (label !== undefined) content.push(el("span", { class: "mdc-button__label" }, [label]));
  return el("button", { class: "mdc-button mdc-button--raised", type: "button", id }, content);
}

// A tab bar of `tabs` with the one at `active` selected; `activated` gets the index of each
// tab the user selects.
export function tabBar(
  tabs: { name: string; label: string }[],
  active: number,
  activated: (index: number) => void,
): HTMLElement {
  const node = el("div", { class: "mdc-tab-bar", role: "tablist" }, [
    el("div", { class: "mdc-tab-scroller" }, [
      el("div", { class: "mdc-tab-scroller__scroll-area" }, [
        el(
          "div",
          { class: "mdc-tab-scroller__scroll-content" },
          tabs.map((tab, i) =>
            el(
              "button",
              {
                class: "mdc-tab mdc-tab--min-width" + (i === active ? " mdc-tab--active" : ""),
                role: "tab",
                "data-tab": tab.name,
                "aria-selected": i === active ? "true" : "false",
              },
              [
                el("span", { class: "mdc-tab__content" }, [
                  el("span", { class: "mdc-tab__text-label" }, [tab.label]),
                ]),
                el("span", {
                  class: "mdc-tab-indicator" + (i === active ? " mdc-tab-indicator--active" : ""),
                }, [
                  el("span", {
                    class: "mdc-tab-indicator__content mdc-tab-indicator__content--underline",
                  }),
                ]),
                el("span", { class: "mdc-tab__ripple" }),
              ],
            ),
          ),
        ),
      ]),
    ]),
  ]);
  const bar = new MDCTabBar(node);
  bar.listen("MDCTabBar:activated", (event: CustomEvent<{ index: number }>) => activated(event.detail.index));
  return node;
}

// Attaches the tooltips and button ripples inside `root`, which must be in the document: tooltips
// find their anchors there. Each tooltip goes into `tooltips` by its id where a map is given.
export function attachComponents(root: HTMLElement, tooltips?: Map<string, MDCTooltip>): void {
  for (const node of root.querySelectorAll<HTMLElement>(".mdc-tooltip")) {
    const tooltip = MDCTooltip.attachTo(node);
    tooltips?.set(node.id, tooltip);
  }
  for (const node of root.querySelectorAll<HTMLElement>(".mdc-button")) MDCRipple.attachTo(node);
}

// A disabled button gets no pointer events to end its tooltip with: the styles hide the
// tooltip while the button is disabled, and each change leaves the tooltip hidden.
export function setDisabled(
  button: HTMLButtonElement | undefined,
  disabled: boolean,
  tooltips: Map<string, MDCTooltip>,
): void {
  if (!button || button.disabled === disabled) return;
  button.disabled = disabled;
  tooltips.get(button.getAttribute("aria-describedby") ?? "")?.hide();
}
