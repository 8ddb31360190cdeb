// Dragging contacts onto a list of the rail, driven by pointer events on a row's handle (not the browser's own
// drag and drop, which cannot carry the selection). A press prepares a drag; it starts after 6 pixels.
import { useRef, useState, type PointerEvent } from "react";

export const dragThreshold = 6;
export const dropListAttribute = "data-drop-list";

export const dragStarted = (dx: number, dy: number) => Math.hypot(dx, dy) >= dragThreshold;

// A selected row drags the whole selection; any other row becomes the selection alone.
export const draggedIds = (rowId: number, selected: Set<number>) => (selected.has(rowId) ? [...selected] : [rowId]);

// The list entry under a point, by its id, or null over anything else.
export function listAt(x: number, y: number): number | null {
  const entry = document.elementFromPoint?.(x, y)?.closest(`[${dropListAttribute}]`);
  const id = entry ? Number(entry.getAttribute(dropListAttribute)) : NaN;
  return Number.isFinite(id) ? id : null;
}

interface Drag {
  ids: number[];
  pointerId: number;
  startX: number;
  startY: number;
  active: boolean;
  target: number | null;
}

export function useContactDrag(props: {
  selected: Set<number>;
  select: (ids: Set<number>) => void;
  drop: (ids: number[], listId: number) => void;
}) {
  const drag = useRef<Drag | null>(null);
  const [target, setTarget] = useState<number | null>(null);

  const clear = (handle: Element, pointerId: number) => {
    drag.current = null;
    setTarget(null);
    if (handle.hasPointerCapture?.(pointerId)) handle.releasePointerCapture(pointerId);
  };

  const handlers = (rowId: number) => ({
    onPointerDown(event: PointerEvent<HTMLElement>) {
      if (event.button !== 0) return;
      const ids = draggedIds(rowId, props.selected);
      if (!props.selected.has(rowId)) props.select(new Set(ids));
      drag.current = {
        ids,
        pointerId: event.pointerId,
        startX: event.clientX,
        startY: event.clientY,
        active: false,
        target: null,
      };
      event.currentTarget.setPointerCapture?.(event.pointerId);
    },
    onPointerMove(event: PointerEvent<HTMLElement>) {
      const current = drag.current;
      if (!current || current.pointerId !== event.pointerId) return;
      if (!current.active && !dragStarted(event.clientX - current.startX, event.clientY - current.startY)) return;
      current.active = true;
      current.target = listAt(event.clientX, event.clientY);
      setTarget(current.target);
    },
    onPointerUp(event: PointerEvent<HTMLElement>) {
      const current = drag.current;
      if (!current || current.pointerId !== event.pointerId) return;
      const listId = listAt(event.clientX, event.clientY) ?? current.target;
      clear(event.currentTarget, event.pointerId);
      if (current.active && listId !== null && current.ids.length > 0) props.drop(current.ids, listId);
    },
    onPointerCancel(event: PointerEvent<HTMLElement>) {
      if (drag.current?.pointerId === event.pointerId) clear(event.currentTarget, event.pointerId);
    },
  });

  return { target, handlers };
}
