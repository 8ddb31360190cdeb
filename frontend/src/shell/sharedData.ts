// The bulk load: twelve commands issued together, applied together only when all have answered.
import { invokeCommand } from "./bridge";
import type { RecordList, SharedData } from "./types";

// The shared item each command fills, in the order the commands are issued.
const bulkLoad: [keyof SharedData, string, Record<string, unknown>?][] = [
  ["runtimeStatus", "runtime_status"],
  ["dashboardSummary", "dashboard_summary"],
  ["settings", "get_settings"],
  ["smtpAccounts", "list_smtp_accounts"],
  ["emailLists", "list_email_lists"],
  ["campaigns", "list_campaigns"],
  ["suppressions", "list_suppressions"],
  ["senderDomains", "list_sender_domains"],
  ["signatures", "list_signatures"],
  ["htmlTemplates", "list_html_templates"],
  ["spintaxPresets", "list_spintax_presets"],
  ["customFields", "list_contact_custom_fields", { includeArchived: false }],
];

export async function loadSharedData(): Promise<SharedData> {
  const answers = await Promise.all(bulkLoad.map(([, command, args]) => invokeCommand(command, args)));
  return Object.fromEntries(bulkLoad.map(([item], i) => [item, answers[i]])) as unknown as SharedData;
}

export const contactsLoadLimit = 1000;

export async function loadContacts(listId: number | null): Promise<{ contacts: RecordList; count: number }> {
  const [contacts, count] = await Promise.all([
    invokeCommand<RecordList>("list_contacts", { query: { listId, limit: contactsLoadLimit } }),
    invokeCommand<number>("count_contacts"),
  ]);
  return { contacts, count };
}
