// The bulk load: twelve commands issued together, applied together only when all have answered.
import * as commands from "../platform/commands";
import type { Contact, SharedData } from "../platform/types";

// Each shared item with the command that loads it, in the order the commands are issued.
const loaders: { [K in keyof SharedData]: () => Promise<SharedData[K]> } = {
  runtimeStatus: commands.runtimeStatus,
  dashboardSummary: commands.dashboardSummary,
  settings: commands.getSettings,
  smtpAccounts: commands.listSmtpAccounts,
  emailLists: commands.listEmailLists,
  campaigns: commands.listCampaigns,
  suppressions: commands.listSuppressions,
  senderDomains: commands.listSenderDomains,
  signatures: commands.listSignatures,
  htmlTemplates: commands.listHtmlTemplates,
  spintaxPresets: commands.listSpintaxPresets,
  customFields: () => commands.listContactCustomFields(false),
};

export async function loadSharedData(): Promise<SharedData> {
  const keys = Object.keys(loaders) as (keyof SharedData)[];
  const values = await Promise.all(keys.map((key) => loaders[key]()));
  return Object.fromEntries(keys.map((key, i) => [key, values[i]])) as unknown as SharedData;
}

export const contactsLoadLimit = 1000;

export async function loadContacts(listId: number | null): Promise<{ contacts: Contact[]; count: number }> {
  const [contacts, count] = await Promise.all([
    commands.listContacts({ listId, limit: contactsLoadLimit }),
    commands.countContacts(),
  ]);
  return { contacts, count };
}
