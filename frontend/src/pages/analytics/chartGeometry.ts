// The geometry of the Analytics page's drawings, as numbers: the trend chart in an 820 by 260 box with its plot
// at (42, 18), 764 wide and 200 high; the visitor donut as a ring of circumference 100.
import type { AnalyticsTrendPoint } from "../../platform/types";

export const chart = { width: 820, height: 260, left: 42, top: 18, plotWidth: 764, plotHeight: 200 } as const;
const bottom = chart.top + chart.plotHeight;
const right = chart.left + chart.plotWidth;

export interface PlottedPoint {
  point: AnalyticsTrendPoint;
  x: number;
  sessionsY: number;
  activeUsersY: number;
}

// At least 1, so that a period without traffic still draws a flat line on the bottom of the plot.
export function chartMaximum(points: AnalyticsTrendPoint[]): number {
  return Math.max(1, ...points.flatMap((p) => [p.sessions, p.activeUsers]));
}

// A single point stands in the middle of the plot.
export function pointX(index: number, count: number): number {
  return count === 1 ? chart.left + chart.plotWidth / 2 : chart.left + (index / (count - 1)) * chart.plotWidth;
}

export const valueY = (value: number, maximum: number) => bottom - (value / maximum) * chart.plotHeight;

export function plotPoints(points: AnalyticsTrendPoint[]): PlottedPoint[] {
  const maximum = chartMaximum(points);
  return points.map((point, i) => ({
    point,
    x: pointX(i, points.length),
    sessionsY: valueY(point.sessions, maximum),
    activeUsersY: valueY(point.activeUsers, maximum),
  }));
}

// Five lines from the top of the plot down, each labelled with the value it stands for.
export function gridLines(maximum: number): { y: number; value: number }[] {
  return [0, 0.25, 0.5, 0.75, 1].map((fraction) => ({
    y: chart.top + fraction * chart.plotHeight,
    value: Math.round(maximum * (1 - fraction)),
  }));
}

const at = (x: number, y: number) => `${x.toFixed(1)} ${y.toFixed(1)}`;

export function linePath(xs: number[], ys: number[]): string {
  return xs.map((x, i) => `${i === 0 ? "M" : "L"}${at(x, ys[i])}`).join(" ");
}

// The area under the sessions line, closed along the bottom of the plot.
export function areaPath(plotted: PlottedPoint[]): string {
  const through = plotted.map((p) => `L${at(p.x, p.sessionsY)}`).join(" ");
  return `M${at(chart.left, bottom)} ${through} L${at(right, bottom)} Z`;
}

// Every k-th point from the first carries its label (k keeps about six labels), and always the last one.
export function labelledIndices(count: number): number[] {
  const k = Math.max(1, Math.ceil(count / 6));
  const indices: number[] = [];
  for (let i = 0; i < count; i++) if (i % k === 0 || i === count - 1) indices.push(i);
  return indices;
}

export interface DonutArcs {
  total: number;
  newShare: number;
  returningShare: number;
  newDash: string;
  returningDash: string;
  returningOffset: number;
}

// Null when there is nobody to show: the page draws its placeholder instead of an empty ring.
export function donutArcs(newVisitors: number, returningVisitors: number): DonutArcs | null {
  const total = newVisitors + returningVisitors;
  if (total === 0) return null;
  const newShare = (newVisitors / total) * 100;
  const returningShare = 100 - newShare;
  return {
    total,
    newShare,
    returningShare,
    newDash: `${newShare} ${100 - newShare}`,
    returningDash: `${returningShare} ${100 - returningShare}`,
    returningOffset: -newShare,
  };
}
