// The deliveries of a report. A campaign may hold 100,000 of them, so only the rows in view (and a margin) are
// drawn inside a scroll box of fixed row height; the table still tells assistive technology how many rows
// there are and where each drawn row stands.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { StatusPill } from "../../components/StatusPill";
import { UserText } from "../../components/UserText";
import type { Delivery } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";
import { rowWindow } from "./reportsModel";

// Must match the row height in ReportsPage.css (.delivery-row).
export const deliveryRowHeight = 44;
export const deliveryRowMargin = 12;
// Before the box has been measured (and where nothing is laid out) the window assumes this much in view.
const assumedViewport = 600;

function Clipped(props: { value: string }) {
  return (
    <span className="cell-clip" data-i18n-skip="" title={props.value}>
      {props.value}
    </span>
  );
}

const DeliveryRow = memo(function DeliveryRow(props: { delivery: Delivery; index: number; language: string }) {
  const { delivery } = props;
  return (
    <tr className="delivery-row" aria-rowindex={props.index + 2}>
      <td>
        <strong className="cell-clip">
          <UserText value={delivery.email} />
        </strong>
      </td>
      <td>
        <StatusPill code={delivery.status} />
      </td>
      <td>{delivery.smtpAccountName ? <Clipped value={delivery.smtpAccountName} /> : "—"}</td>
      <td data-i18n-skip="">{delivery.attemptCount.toLocaleString(props.language)}</td>
      <td>
        {delivery.nextAttemptAt ? (
          <UserText value={readTimestamp(delivery.nextAttemptAt).toLocaleTimeString(props.language)} />
        ) : (
          "—"
        )}
      </td>
      <td>{delivery.providerResponse === "" ? "Waiting" : <Clipped value={delivery.providerResponse} />}</td>
    </tr>
  );
});

function Spacer(props: { rows: number }) {
  if (props.rows <= 0) return null;
  return (
    <tr className="delivery-spacer" aria-hidden="true">
      <td colSpan={6} style={{ height: props.rows * deliveryRowHeight }} />
    </tr>
  );
}

interface HiddenSides {
  left: boolean;
  right: boolean;
}

// Which sides of the box hide columns. Those sides show a cue, since a scroll bar may show only while in use.
function hiddenSides(element: HTMLElement, current: HiddenSides): HiddenSides {
  const left = element.scrollLeft > 1;
  const right = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
  return current.left === left && current.right === right ? current : { left, right };
}

// The cue of a side that hides columns; its arrow scrolls them into view, for a mouse whose wheel scrolls only up
// and down. (From the keyboard, the focused box scrolls with the arrow keys.)
function ScrollCue(props: { side: "left" | "right"; shown: boolean; onScroll: () => void }) {
  return (
    <span
      className={`scroll-cue scroll-cue--${props.side}${props.shown ? " is-shown" : ""}`}
      aria-hidden="true"
      onClick={props.onScroll}
    >
      <Icon name={props.side === "left" ? "chevronLeft" : "chevronRight"} />
    </span>
  );
}

export const DeliveriesTable = memo(function DeliveriesTable(props: { deliveries: Delivery[]; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: assumedViewport });
  const [sides, setSides] = useState<HiddenSides>({ left: false, right: false });
  const measure = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const height = element.clientHeight > 0 ? element.clientHeight : assumedViewport;
    setView((current) =>
      current.top === element.scrollTop && current.height === height ? current : { top: element.scrollTop, height },
    );
    setSides((current) => hiddenSides(element, current));
  }, []);
  useEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    // The box also narrows without a window resize, as when the navigation pane opens.
    const watcher = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (box.current) watcher?.observe(box.current);
    return () => {
      window.removeEventListener("resize", measure);
      watcher?.disconnect();
    };
  }, [measure]);
  // A shorter report (another campaign, a re-queued run) may leave the box scrolled past its new end.
  useEffect(measure, [measure, props.deliveries.length]);

  const count = props.deliveries.length;
  const { start, end } = rowWindow(view.top, view.height, deliveryRowHeight, count, deliveryRowMargin);
  const rows = [];
  for (let i = start; i < end; i++) {
    const delivery = props.deliveries[i];
    rows.push(<DeliveryRow key={delivery.id} delivery={delivery} index={i} language={props.language} />);
  }
  const scrollAcross = (direction: number) => {
    const element = box.current;
    element?.scrollBy({ left: direction * element.clientWidth * 0.8 });
  };
  return (
    <div className="deliveries-frame">
      <ScrollCue side="left" shown={sides.left} onScroll={() => scrollAcross(-1)} />
      <ScrollCue side="right" shown={sides.right} onScroll={() => scrollAcross(1)} />
      <div
        className="table-scroll deliveries-scroll"
        ref={box}
        tabIndex={0}
        role="region"
        aria-label="Deliveries"
        onScroll={measure}
      >
        <table className="data-table deliveries-table" aria-rowcount={count + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th scope="col">Recipient</th>
              <th scope="col">Status</th>
              <th scope="col">SMTP</th>
              <th scope="col">Attempts</th>
              <th scope="col">Next attempt</th>
              <th scope="col">Response</th>
            </tr>
          </thead>
          <tbody>
            <Spacer rows={start} />
            {rows}
            <Spacer rows={count - end} />
          </tbody>
        </table>
      </div>
    </div>
  );
});
