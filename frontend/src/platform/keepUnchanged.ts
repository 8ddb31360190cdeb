// Data read again by a poll arrives as new objects even when nothing changed. Giving every unchanged part its
// previous identity back lets memoised views (a report of 100,000 deliveries) skip their work, and lets a changed
// row re-render alone.
function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Answers `next` with each part that equals the same part of `previous` replaced by that previous part; when
// everything is equal, `previous` itself. Array items are matched by position, record fields by key.
export function keepUnchanged<T>(previous: T, next: T): T {
  if (Object.is(previous, next)) return previous;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let same = previous.length === next.length;
    const kept = next.map((item: unknown, i) => {
      const value = i < previous.length ? keepUnchanged(previous[i] as unknown, item) : item;
      if (value !== previous[i]) same = false;
      return value;
    });
    return (same ? previous : kept) as T;
  }
  if (isRecord(previous) && isRecord(next)) {
    const keys = Object.keys(next);
    let same = keys.length === Object.keys(previous).length;
    const kept: Record<string, unknown> = {};
    for (const key of keys) {
      const known = Object.prototype.hasOwnProperty.call(previous, key);
      const value = known ? keepUnchanged(previous[key], next[key]) : next[key];
      if (!known || value !== previous[key]) same = false;
      kept[key] = value;
    }
    return (same ? previous : kept) as T;
  }
  return next;
}
