// The Settings page's working copy: the shared record with the user's unsaved edits laid over it, so that a
// reload of shared data (after saving a signature, a language change, the appearance switch) keeps them.
import { saveSettingsInput } from "../../platform/settingsInput";
import type { AppSettings, SaveAppSettingsInput } from "../../platform/types";

export type SettingsEdits = Partial<AppSettings>;

export interface SecretInputs {
  aiApiKey: string;
  clearAiApiKey: boolean;
  googleAnalyticsCredentialsJson: string;
  clearGoogleAnalyticsCredentials: boolean;
}

export const noSecrets: SecretInputs = {
  aiApiKey: "",
  clearAiApiKey: false,
  googleAnalyticsCredentialsJson: "",
  clearGoogleAnalyticsCredentials: false,
};

export function workingCopy(record: AppSettings, edits: SettingsEdits): AppSettings {
  return { ...record, ...edits };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// After a save, the edits that went out are settled by the answer; an edit made while the save was on its way
// (a different value from the one sent) stays.
export function editsAfterSave(current: SettingsEdits, sent: AppSettings): SettingsEdits {
  const left: SettingsEdits = {};
  for (const [key, value] of Object.entries(current) as [keyof AppSettings, unknown][])
    if (!same(value, sent[key])) (left as Record<string, unknown>)[key] = value;
  return left;
}

// The one record `save_settings` receives: the whole working copy, and a secret only when one was typed.
export function saveRecord(working: AppSettings, secrets: SecretInputs): SaveAppSettingsInput {
  const aiApiKey = secrets.aiApiKey.trim();
  const credentials = secrets.googleAnalyticsCredentialsJson.trim();
  return saveSettingsInput(working, {
    aiApiKey: aiApiKey === "" ? undefined : aiApiKey,
    clearAiApiKey: secrets.clearAiApiKey,
    googleAnalyticsCredentialsJson: credentials === "" ? undefined : credentials,
    clearGoogleAnalyticsCredentials: secrets.clearGoogleAnalyticsCredentials,
  });
}
