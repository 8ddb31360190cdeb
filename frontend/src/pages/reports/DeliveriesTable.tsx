// The deliveries of a report. A campaign may hold 100,000 of them, so only the rows in view (and a margin) are
// drawn inside a scroll box of fixed row height; the table still tells assistive technology how many rows
// there are and where each drawn row stands.
import { memo, useCallback, useEffect, useRef, useState } from "react";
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

export const DeliveriesTable = memo(function DeliveriesTable(props: { deliveries: Delivery[]; language: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: assumedViewport });
  const measure = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const height = element.clientHeight > 0 ? element.clientHeight : assumedViewport;
    setView((current) =>
      current.top === element.scrollTop && current.height === height ? current : { top: element.scrollTop, height },
    );
  }, []);
  useEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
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
  return (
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
  );
});
