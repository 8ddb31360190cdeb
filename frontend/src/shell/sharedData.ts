// The bulk load: twelve commands issued together, applied together only when all have answered.
import { invokeCommand } from "./bridge";
import type { AppSettings, RecordList, RuntimeStatus, SharedData } from "./types";

export async function loadSharedData(): Promise<Omit<SharedData, never>> {
  const [
    runtimeStatus,
    dashboardSummary,
    settings,
    smtpAccounts,
    emailLists,
    campaigns,
    suppressions,
    senderDomains,
    signatures,
    htmlTemplates,
    spintaxPresets,
    customFields,
  ] = await Promise.all([
    invokeCommand<RuntimeStatus>("runtime_status"),
    invokeCommand<Record<string, unknown>>("dashboard_summary"),
    invokeCommand<AppSettings>("get_settings"),
    invokeCommand<RecordList>("list_smtp_accounts"),
    invokeCommand<RecordList>("list_email_lists"),
    invokeCommand<RecordList>("list_campaigns"),
    invokeCommand<RecordList>("list_suppressions"),
    invokeCommand<RecordList>("list_sender_domains"),
    invokeCommand<RecordList>("list_signatures"),
    invokeCommand<RecordList>("list_html_templates"),
    invokeCommand<RecordList>("list_spintax_presets"),
    invokeCommand<RecordList>("list_contact_custom_fields", { includeArchived: false }),
  ]);
  return {
    runtimeStatus,
    dashboardSummary,
    settings,
    smtpAccounts,
    emailLists,
    campaigns,
    suppressions,
    senderDomains,
    signatures,
    htmlTemplates,
    spintaxPresets,
    customFields,
  };
}

export const contactsLoadLimit = 1000;

export async function loadContacts(listId: number | null): Promise<{ contacts: RecordList; count: number }> {
  const [contacts, count] = await Promise.all([
    invokeCommand<RecordList>("list_contacts", { query: { listId, limit: contactsLoadLimit } }),
    invokeCommand<number>("count_contacts"),
  ]);
  return { contacts, count };
}
