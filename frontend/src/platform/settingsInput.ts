import type { AppSettings, SaveAppSettingsInput } from "./types";

// The settings record as `save_settings` takes it: the record without the two "configured" flags, and no secret
// to store or clear unless one is given.
export function saveSettingsInput(
  settings: AppSettings,
  secrets: {
    aiApiKey?: string;
    clearAiApiKey?: boolean;
    googleAnalyticsCredentialsJson?: string;
    clearGoogleAnalyticsCredentials?: boolean;
  } = {},
): SaveAppSettingsInput {
  const { aiApiKeyConfigured: _ai, googleAnalyticsCredentialsConfigured: _ga, ...rest } = settings;
  return {
    ...rest,
    aiApiKey: secrets.aiApiKey ?? null,
    clearAiApiKey: secrets.clearAiApiKey ?? false,
    googleAnalyticsCredentialsJson: secrets.googleAnalyticsCredentialsJson ?? null,
    clearGoogleAnalyticsCredentials: secrets.clearGoogleAnalyticsCredentials ?? false,
  };
}
