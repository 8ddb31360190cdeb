// The mix of new and returning visitors as a ring that starts at the top and runs clockwise, with its legend.
import type { AnalyticsVisitors } from "../../platform/types";
import { donutArcs } from "./chartGeometry";

const radius = 15.9155;
const share = (value: number) => value.toFixed(1);

export function VisitorDonut(props: { visitors: AnalyticsVisitors; loading: boolean; grouped: (n: number) => string }) {
  const { visitors, loading, grouped } = props;
  const arcs = donutArcs(visitors.newVisitors, visitors.returningVisitors);
  if (!arcs)
    return (
      <div className="analytics-placeholder">
        {loading && <span className="spinner" aria-hidden="true" />}
        <span>{loading ? "Loading visitor mix…" : "No visitor data was returned for this period."}</span>
      </div>
    );
  const label =
    `${share(arcs.newShare)} percent new visitors and ` + `${share(arcs.returningShare)} percent returning visitors`;
  return (
    <div className="analytics-donut">
      <div className="analytics-donut-ring">
        <svg viewBox="0 0 42 42" role="img" aria-label={label}>
          <g transform="rotate(-90 21 21)">
            <circle className="analytics-ring-back" cx={21} cy={21} r={radius} />
            <circle className="analytics-ring-new" cx={21} cy={21} r={radius} strokeDasharray={arcs.newDash} />
            <circle
              className="analytics-ring-returning"
              cx={21}
              cy={21}
              r={radius}
              strokeDasharray={arcs.returningDash}
              strokeDashoffset={arcs.returningOffset}
            />
          </g>
        </svg>
        <div className="analytics-donut-total">
          <strong data-i18n-skip="">{grouped(arcs.total)}</strong>
          <span>visitors</span>
        </div>
      </div>
      <ul className="analytics-legend">
        <li>
          <span className="analytics-swatch analytics-swatch-new" aria-hidden="true" />
          <span>New visitor</span>
          <strong data-i18n-skip="">{`${grouped(visitors.newVisitors)} · ${share(arcs.newShare)}%`}</strong>
        </li>
        <li>
          <span className="analytics-swatch analytics-swatch-returning" aria-hidden="true" />
          <span>Returning visitor</span>
          <strong data-i18n-skip="">{`${grouped(visitors.returningVisitors)} · ${share(arcs.returningShare)}%`}</strong>
        </li>
      </ul>
    </div>
  );
}
