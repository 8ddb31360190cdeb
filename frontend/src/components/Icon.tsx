// One simple line icon per page.
export type IconName =
  | "dashboard"
  | "contacts"
  | "suppression"
  | "campaigns"
  | "inbox"
  | "accounts"
  | "autoReply"
  | "template"
  | "spintax"
  | "verification"
  | "reports"
  | "settings"
  | "help";

const paths: Record<IconName, string> = {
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
};

// A line icon drawn from one SVG path in a 24-unit box, in the text colour.
export function LineIcon(props: { path: string }) {
  return (
    <svg className="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path
        d={props.path}
        fill="none"
        stroke="currentColor"
        strokeWidth="1.8"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function Icon(props: { name: IconName }) {
  return <LineIcon path={paths[props.name]} />;
}
