// The traffic trend: sessions as a filled line and active users as a second line over the snapshot's points.
import type { AnalyticsTrendPoint } from "../../platform/types";
import { areaPath, chart, chartMaximum, gridLines, labelledIndices, linePath, plotPoints } from "./chartGeometry";

export function TrendChart(props: { points: AnalyticsTrendPoint[]; loading: boolean; grouped: (n: number) => string }) {
  const { points, loading, grouped } = props;
  if (points.length === 0)
    return (
      <div className="analytics-placeholder">
        {loading && <span className="spinner" aria-hidden="true" />}
        <span>{loading ? "Loading traffic trend…" : "No traffic data was returned for this period."}</span>
      </div>
    );
  const plotted = plotPoints(points);
  const xs = plotted.map((p) => p.x);
  const right = chart.left + chart.plotWidth;
  return (
    <div className="analytics-chart" aria-busy={loading}>
      <svg
        viewBox={`0 0 ${chart.width} ${chart.height}`}
        role="img"
        aria-label="Sessions and active users traffic trend"
      >
        <defs>
          <linearGradient id="analytics-trend-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#8b5dff" stopOpacity="0.24" />
            <stop offset="1" stopColor="#8b5dff" stopOpacity="0" />
          </linearGradient>
        </defs>
        <g className="analytics-grid" data-i18n-skip="">
          {gridLines(chartMaximum(points)).map((line) => (
            <g key={line.y}>
              <line x1={chart.left} x2={right} y1={line.y} y2={line.y} />
              <text x={34} y={line.y + 3} textAnchor="end">
                {grouped(line.value)}
              </text>
            </g>
          ))}
        </g>
        <path className="analytics-area" d={areaPath(plotted)} fill="url(#analytics-trend-fill)" />
        <path
          className="analytics-line-sessions"
          d={linePath(
            xs,
            plotted.map((p) => p.sessionsY),
          )}
        />
        <path
          className="analytics-line-users"
          d={linePath(
            xs,
            plotted.map((p) => p.activeUsersY),
          )}
        />
        {plotted.map((p, i) => (
          <g key={i}>
            <circle className="analytics-dot-sessions" cx={p.x} cy={p.sessionsY} r={3}>
              <title>{`${p.point.label}: ${grouped(p.point.sessions)} sessions`}</title>
            </circle>
            <circle className="analytics-dot-users" cx={p.x} cy={p.activeUsersY} r={2.6}>
              <title>{`${p.point.label}: ${grouped(p.point.activeUsers)} active users`}</title>
            </circle>
          </g>
        ))}
        <g className="analytics-axis" data-i18n-skip="">
          {labelledIndices(plotted.length).map((i) => (
            <text key={i} x={plotted[i].x} y={246} textAnchor="middle">
              {plotted[i].point.label}
            </text>
          ))}
        </g>
      </svg>
      {loading && (
        <span className="analytics-refreshing">
          <span className="spinner" aria-hidden="true" />
          Refreshing
        </span>
      )}
    </div>
  );
}
