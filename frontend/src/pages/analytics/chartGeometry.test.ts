import { describe, expect, it } from "vitest";
import {
  areaPath,
  chartMaximum,
  donutArcs,
  gridLines,
  labelledIndices,
  linePath,
  plotPoints,
  pointX,
} from "./chartGeometry";

const point = (sessions: number, activeUsers: number, label = "x") => ({ label, sessions, activeUsers });

describe("trend chart geometry", () => {
  it("puts a single point in the middle and spreads several across the plot", () => {
    expect(pointX(0, 1)).toBe(424);
    expect([0, 1, 2].map((i) => pointX(i, 3))).toEqual([42, 424, 806]);
  });

  it("scales both series to the largest value, never below 1", () => {
    expect(chartMaximum([])).toBe(1);
    expect(chartMaximum([point(0, 0)])).toBe(1);
    const plotted = plotPoints([point(50, 100), point(0, 25)]);
    expect(plotted.map((p) => [p.x, p.sessionsY, p.activeUsersY])).toEqual([
      [42, 118, 18],
      [806, 218, 168],
    ]);
    // All zero: a flat line on the bottom rather than a division by zero.
    expect(plotPoints([point(0, 0)])[0].sessionsY).toBe(218);
  });

  it("labels five grid lines from the maximum at the top down to 0", () => {
    expect(gridLines(10)).toEqual([
      { y: 18, value: 10 },
      { y: 68, value: 8 },
      { y: 118, value: 5 },
      { y: 168, value: 3 },
      { y: 218, value: 0 },
    ]);
  });

  it("writes paths with one decimal and closes the area along the bottom", () => {
    const plotted = plotPoints([point(1, 0), point(3, 2)]);
    expect(areaPath(plotted)).toBe("M42.0 218.0 L42.0 151.3 L806.0 18.0 L806.0 218.0 Z");
    expect(linePath([42, 806], [151.33333, 18])).toBe("M42.0 151.3 L806.0 18.0");
  });

  it("labels every k-th point from the first, k = ceil(n / 6), and always the last", () => {
    const cases: [number, number[]][] = [
      [0, []],
      [1, [0]],
      [6, [0, 1, 2, 3, 4, 5]],
      [7, [0, 2, 4, 6]],
      [13, [0, 3, 6, 9, 12]],
      [24, [0, 4, 8, 12, 16, 20, 23]],
    ];
    for (const [count, indices] of cases) expect(labelledIndices(count)).toEqual(indices);
  });
});

describe("visitor donut geometry", () => {
  it("has no ring when nobody visited", () => {
    expect(donutArcs(0, 0)).toBeNull();
  });

  it("draws the returning arc where the new one ends, the two filling the ring", () => {
    const arcs = donutArcs(8, 6)!;
    expect(arcs.total).toBe(14);
    expect(arcs.newShare).toBeCloseTo(57.142857, 5);
    expect(arcs.newShare + arcs.returningShare).toBeCloseTo(100, 10);
    expect(arcs.returningOffset).toBe(-arcs.newShare);
    expect(arcs.newDash).toBe(`${arcs.newShare} ${100 - arcs.newShare}`);
    expect(donutArcs(0, 5)).toMatchObject({ newShare: 0, returningShare: 100, returningDash: "100 0" });
  });
});
