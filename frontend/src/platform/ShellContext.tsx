// What the front-end shell offers every page.
import { createContext, useContext } from "react";
import type {
  AppSettings,
  CampaignReport,
  Contact,
  SaveAppSettingsInput,
  SharedData,
  UpdateCheckResult,
} from "./types";

export interface CampaignReportState {
  campaignReport: CampaignReport | null;
  reportRefreshedAt: Date | null;
  // Reads the report and makes it the open one, then shows the Reports page; on failure the old report stays.
  openCampaignReport: (campaignId: number) => Promise<void>;
  // Drops the open report when it is this campaign's (the campaign was deleted).
  dropCampaignReport: (campaignId: number) => void;
}

// Where the bulk load of the shared data stands: whether one has answered yet, and the sentence of the last
// failure while no later load has succeeded.
export interface SharedLoad {
  loaded: boolean;
  failure: string | null;
}

export type CounterName = "newTemplate" | "newPreset" | "saveSettings" | "newCampaign" | "newList";

export interface ShellServices extends CampaignReportState {
  data: SharedData;
  settingsLoaded: boolean;
  language: string;
  currentPage: string;
  // `tab` names the tab the page opens on, for pages that have tabs; without it each opens on its first.
  navigate: (page: string, tab?: string) => void;
  // The tab asked for by the navigation that opened the current page, if any.
  requestedTab: string | null;
  contacts: Contact[];
  contactCount: number;
  selectedListId: number | null;
  setSelectedListId: (id: number | null) => void;
  counters: Record<CounterName, number>;
  bumpCounter: (name: CounterName) => void;
  requestNewCampaign: () => void;
  requestNewList: () => void;
  // Never rejects: a failure is shown, and kept in `sharedLoad` until a load succeeds.
  reloadSharedData: () => Promise<void>;
  sharedLoad: SharedLoad;
  reloadContacts: () => Promise<void>;
  // Reads the suppressions alone again; a failure is shown and leaves the held list as it was.
  reloadSuppressions: () => Promise<void>;
  // Reads the sending accounts (with today's usage) alone again; a failure is shown.
  reloadSmtpAccounts: () => Promise<void>;
  // Reads the spintax presets alone again; a failure is shown and leaves the held list as it was.
  reloadSpintaxPresets: () => Promise<void>;
  // The same for the email templates.
  reloadHtmlTemplates: () => Promise<void>;
  showNotice: (text: string, isError?: boolean) => void;
  showError: (error: unknown) => void;
  changeLanguage: (code: string) => void;
  toggleAppearance: () => Promise<void>;
  // Stores a `save_settings` record; the answer becomes the shared settings record. Rejects with the sentence.
  saveSettings: (input: SaveAppSettingsInput) => Promise<AppSettings>;
  openExternalLink: (address: string) => void;
  updateStatus: UpdateCheckResult | null;
  setUpdateStatus: (status: UpdateCheckResult) => void;
}

export const ShellContext = createContext<ShellServices | null>(null);

export function useShell(): ShellServices {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error("useShell outside the front-end shell");
  return shell;
}
