import { expect, it } from "vitest";
import { draggedIds, dragStarted } from "./contactDrag";

it.each([
  [0, 0, false],
  [5, 0, false],
  [4, 4, false],
  [6, 0, true],
  [-3, -5.2, true],
])("a pointer moved by (%j, %j) has started a drag: %j", (dx, dy, started) =>
  expect(dragStarted(dx, dy)).toBe(started),
);

it("a selected row drags the whole selection, another row only itself", () => {
  const selected = new Set([2, 5]);
  expect(draggedIds(5, selected).sort()).toEqual([2, 5]);
  expect(draggedIds(7, selected)).toEqual([7]);
});
