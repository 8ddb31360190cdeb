// A status code shown as a small coloured label; the translator turns the capitalised code into a word.
export function statusText(code: string): string {
  const spaced = code.replace("_", " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export function StatusPill(props: { code: string }) {
  return <span className={`status-pill status-pill--${props.code}`}>{statusText(props.code)}</span>;
}
