// The event check tab: the event and character fields, the check button, and the event shown
// with its choices and their effects.
import { el, tooltipFor } from "../dom";
import { effectLines, type EventChoice } from "../logic";
import { raisedButton, textField } from "../material";

export interface EventCheckState {
  eventNameInput: string;
  characterName: string;
  eventTitle: string;
  eventChoices: readonly EventChoice[];
}

export interface EventCheckActions {
  eventNameChanged: (value: string) => void;
  characterNameChanged: (value: string) => void;
  // Enter in either field, or a click on the button.
  check: (event: Event) => void;
}

export function renderEventCheck(state: EventCheckState, actions: EventCheckActions): HTMLElement {
  const { eventNameChanged, characterNameChanged, check } = actions;
  const eventField = textField("filled", "イベント名", state.eventNameInput, eventNameChanged, check);
  const nameField = textField("filled", "育成ウマ娘", state.characterName, characterNameChanged, check);
  const search = raisedButton("search", "fas fa-solid fa-magnifying-glass");
  search.addEventListener("click", check);
  const tip = tooltipFor(search, "表示中のイベントをチェックします");
  const panel = el("div", { class: "events" }, [
    eventField,
    nameField,
    el("div", {}, [search, tip]),
    el("div", { class: "event-result" }),
  ]);
  fillResult(panel.querySelector<HTMLElement>(".event-result")!, state);
  return panel;
}

// The event shown inside `within`, if the panel is shown there.
export function updateEventCheck(within: HTMLElement, state: EventCheckState): void {
  const result = within.querySelector<HTMLElement>(".events .event-result");
  if (result) fillResult(result, state);
}

function fillResult(result: HTMLElement, state: EventCheckState): void {
  const nodes: Node[] = [el("h5", { class: "event-title" }, [state.eventTitle])];
  for (const choice of state.eventChoices) {
    const body = el("div", { class: "mdc-card__content choice-value" });
    effectLines(choice.value).forEach((line, i) => {
      if (i > 0) body.append(el("br"));
      body.append(line);
    });
    nodes.push(
      el("div", { class: "mdc-card mdc-card--outlined choice" }, [
        el("h5", { class: "choice-select" }, [choice.select]),
        body,
      ]),
      el("hr"),
    );
  }
  result.replaceChildren(...nodes);
}
