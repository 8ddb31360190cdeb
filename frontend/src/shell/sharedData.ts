// The bulk load: twelve commands issued together, applied together only when all have answered.
import * as commands from "./commands";
import type { RecordList, SharedData } from "./types";

// In the order the commands are issued.
export async function loadSharedData(): Promise<SharedData> {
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
    commands.runtimeStatus(),
    commands.dashboardSummary(),
    commands.getSettings(),
    commands.listSmtpAccounts(),
    commands.listEmailLists(),
    commands.listCampaigns(),
    commands.listSuppressions(),
    commands.listSenderDomains(),
    commands.listSignatures(),
    commands.listHtmlTemplates(),
    commands.listSpintaxPresets(),
    commands.listContactCustomFields(false),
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
    commands.listContacts({ listId, limit: contactsLoadLimit }),
    commands.countContacts(),
  ]);
  return { contacts, count };
}
