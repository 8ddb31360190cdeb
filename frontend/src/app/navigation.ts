// The pages of the workspace, grouped as the navigation shows them. A page is named by its English label, which
// is also its heading and its translation key.
import type { IconName } from "../components/Icon";
import type { AppSettings } from "../platform/types";

export interface NavItem {
  label: string;
  icon: IconName;
}

export interface NavGroup {
  label: string;
  items: NavItem[];
}

export const analyticsPage = "Google Analytics";

const baseGroups: NavGroup[] = [
  { label: "Overview", items: [{ label: "Dashboard", icon: "dashboard" }] },
  {
    label: "Audience",
    items: [
      { label: "Contacts", icon: "contacts" },
      { label: "Suppression Contact", icon: "suppression" },
    ],
  },
  { label: "Campaigns", items: [{ label: "Campaigns", icon: "campaigns" }] },
  {
    label: "Mail",
    items: [
      { label: "Inbox", icon: "inbox" },
      { label: "Accounts", icon: "accounts" },
      { label: "Auto Reply", icon: "autoReply" },
    ],
  },
  {
    label: "Content",
    items: [
      { label: "Email Template", icon: "template" },
      { label: "Spintax", icon: "spintax" },
    ],
  },
  {
    label: "Tools",
    items: [
      { label: "Verification tools", icon: "verification" },
      { label: "Reports", icon: "reports" },
    ],
  },
  {
    label: "Workspace",
    items: [
      { label: "Settings", icon: "settings" },
      { label: "Help", icon: "help" },
    ],
  },
];

export function analyticsAvailable(settings: AppSettings): boolean {
  return (
    settings.googleAnalyticsEnabled &&
    settings.googleAnalyticsCredentialsConfigured &&
    settings.googleAnalyticsPropertyId.trim() !== ""
  );
}

export function navigationGroups(withAnalytics: boolean): NavGroup[] {
  if (!withAnalytics) return baseGroups;
  return baseGroups.map((group) =>
    group.label === "Workspace"
      ? { ...group, items: [{ label: analyticsPage, icon: "reports" }, ...group.items] }
      : group,
  );
}

export function groupOfPage(groups: NavGroup[], page: string): NavGroup {
  return groups.find((group) => group.items.some((item) => item.label === page)) ?? groups[0];
}

// The page a rail button leads to: the group's first page, except that "Workspace" always opens "Settings".
export function railTarget(group: NavGroup): string {
  return group.label === "Workspace" ? "Settings" : group.items[0].label;
}

export interface SearchResult {
  item: NavItem;
  group: NavGroup;
}

export function searchPages(
  groups: NavGroup[],
  query: string,
  translate: (text: string) => string,
  language: string,
): SearchResult[] {
  const wanted = query.trim().toLocaleLowerCase(language);
  const results: SearchResult[] = [];
  for (const group of groups) {
    for (const item of group.items) {
      const haystack = `${translate(item.label)} ${translate(group.label)} ${item.label}`.toLocaleLowerCase(language);
      if (haystack.includes(wanted)) results.push({ item, group });
    }
  }
  return results;
}

export const pageSubtitles: Record<string, string> = {
  Settings: "Preferences are stored securely in your local Quillstone workspace.",
  Inbox: "Receive and reply to messages across connected IMAP accounts.",
  "Auto Reply": "Build guarded AI agents and multilingual rules for connected receive accounts.",
};
