// Keyboard of a tab list, as assistive technology expects it: the list is one Tab stop (the selected tab), the arrow
// keys move to the neighbouring tab and wrap round, Home and End to the first and last; the tab reached is
// selected at once. Selection goes through the tab's own click handler, so that a page that asks before leaving a
// tab asks here too.
import type { KeyboardEvent } from "react";

const previousKeys = new Set(["ArrowLeft", "ArrowUp"]);
const nextKeys = new Set(["ArrowRight", "ArrowDown"]);

export function onTabListKeyDown(event: KeyboardEvent<HTMLElement>): void {
  const tabs = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')].filter(
    (tab) => !tab.hasAttribute("disabled") && tab.closest('[role="tablist"]') === event.currentTarget,
  );
  const current = tabs.indexOf(event.target as HTMLElement);
  if (current < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  let next: number;
  if (previousKeys.has(event.key)) next = (current - 1 + tabs.length) % tabs.length;
  else if (nextKeys.has(event.key)) next = (current + 1) % tabs.length;
  else if (event.key === "Home") next = 0;
  else if (event.key === "End") next = tabs.length - 1;
  else return;
  event.preventDefault();
  tabs[next].focus();
  if (next !== current) tabs[next].click();
}

// The roving Tab stop: only the selected tab is reached with Tab.
export const tabStop = (selected: boolean): number => (selected ? 0 : -1);
