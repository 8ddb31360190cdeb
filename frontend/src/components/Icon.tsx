// The program's icons: simple line drawings in a 24-unit box, in the text colour. Drawn as SVG rather than as
// symbol characters, which many systems have no font for and then show as empty boxes.
const paths = {
  // Pages
  dashboard: "M3 3h8v8H3zM13 3h8v5h-8zM13 10h8v11h-8zM3 13h8v8H3z",
  contacts: "M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM2 21c0-4 3-6 7-6s7 2 7 6M17 11a3 3 0 1 0 0-6M22 21c0-3-2-5-5-5",
  suppression: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM5.6 5.6l12.8 12.8",
  campaigns: "M3 11l16-7v16L3 13zM7 13v6h4v-5",
  inbox: "M3 13l3-9h12l3 9v7H3zM3 13h5l2 3h4l2-3h5",
  accounts: "M3 5h18v14H3zM3 7l9 6 9-6",
  autoReply: "M9 14L4 9l5-5M4 9h10a6 6 0 0 1 6 6v5",
  template: "M4 3h16v18H4zM8 7h8M8 11h8M8 15h5",
  spintax: "M4 7h11l-3-3M20 17H9l3 3M4 7v4M20 17v-4",
  verification: "M12 3l8 3v6c0 5-4 8-8 9-4-1-8-4-8-9V6zM8 12l3 3 5-6",
  reports: "M4 20V10M10 20V4M16 20v-7M22 20H2",
  settings:
    "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1",
  help: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01",
  // Actions
  trash: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6",
  edit: "M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4",
  close: "M6 6l12 12M18 6L6 18",
  check: "M5 12.5l4.5 4.5L19 7",
  refresh: "M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5",
  undo: "M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3",
  redo: "M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h3",
  upload: "M12 16V4M7 9l5-5 5 5M4 20h16",
  download: "M12 4v12M7 11l5 5 5-5M4 20h16",
  play: "M7 4l13 8-13 8z",
  pause: "M8 5v14M16 5v14",
  stop: "M6 6h12v12H6z",
  preview: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z",
  move: "M4 7h6l2 2h8v10H4zM10 14h6M13 11l3 3-3 3",
  archive: "M3 4h18v4H3zM5 8v12h14V8M10 12h4",
  reuse: "M8 8h12v12H8zM4 16V4h12",
  star: "M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3 6.4 20.2l1.1-6.2L3 9.6l6.2-.9z",
  menu: "M4 6h16M4 12h16M4 18h16",
  drag: "M9 5.5v.01M15 5.5v.01M9 12v.01M15 12v.01M9 18.5v.01M15 18.5v.01",
  folder: "M3 6h6l2 2h10v11H3z",
  bot: "M5 8h14v11H5zM12 4v4M9 13v.01M15 13v.01M9 16h6M2 12v3M22 12v3",
  // Editor tools
  bulletList: "M9 6h11M9 12h11M9 18h11M4.5 6v.01M4.5 12v.01M4.5 18v.01",
  numberedList: "M10 6h10M10 12h10M10 18h10M4 4.5l1.5-1V9M3.5 14.5a1.5 1.5 0 1 1 2.4 1.2L3.5 19h3",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  image: "M3 5h18v14H3zM3 16l5-5 4 4 3-3 6 6M15.5 8.5v.01",
  button: "M3 8h18v8H3zM8 12h8",
  // Directions
  chevronLeft: "M15 6l-6 6 6 6",
  chevronRight: "M9 6l6 6-6 6",
  chevronDown: "M6 9l6 6 6-6",
  arrowUp: "M12 19V5M6 11l6-6 6 6",
  arrowDown: "M12 5v14M6 13l6 6 6-6",
  arrowLeft: "M19 12H5M11 6l-6 6 6 6",
  arrowRight: "M5 12h14M13 6l6 6-6 6",
  // Marks
  sun: "M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4",
  moon: "M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z",
  shield: "M12 3l8 3v6c0 5-4 8-8 9-4-1-8-4-8-9V6z",
  alert: "M12 3L2 20h20zM12 10v4M12 17v.01",
  info: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 11v6M12 7.5v.01",
  contrast: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 3v18",
  monitor: "M3 4h18v12H3zM8 20h8M12 16v4",
  swap: "M4 8h14l-3-3M20 16H6l3 3",
  sparkle: "M12 3l2 7 7 2-7 2-2 7-2-7-7-2 7-2z",
  chart: "M4 4v16h16M8 16v-4M12 16V8M16 16v-6",
  lock: "M6 11h12v10H6zM8.5 11V7.5a3.5 3.5 0 0 1 7 0V11",
} as const;

export type IconName = keyof typeof paths;

// Drawn filled rather than outlined.
const filled = new Set<IconName>(["play", "stop"]);

// A line icon drawn from one SVG path in a 24-unit box, in the text colour; `fill` also fills its shape.
// `name` marks which icon it is, for tests and style rules.
export function LineIcon(props: { path: string; fill?: boolean; label?: string; name?: string }) {
  // An icon with a label stands for a word (a status); without one it sits beside the text that names it.
  const naming = props.label ? { role: "img", "aria-label": props.label } : { "aria-hidden": true as const };
  return (
    <svg className="icon" viewBox="0 0 24 24" focusable="false" data-icon={props.name} {...naming}>
      <path
        d={props.path}
        fill={props.fill ? "currentColor" : "none"}
        stroke="currentColor"
        strokeWidth="1.8"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function Icon(props: { name: IconName; filled?: boolean; label?: string }) {
  return (
    <LineIcon
      path={paths[props.name]}
      fill={props.filled ?? filled.has(props.name)}
      label={props.label}
      name={props.name}
    />
  );
}
