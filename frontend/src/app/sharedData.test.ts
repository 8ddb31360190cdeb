import { describe, expect, it } from "vitest";
import { stubProgram } from "../test/program";
import { loadContacts, loadSharedData } from "./sharedData";

describe("the bulk load", () => {
  it("issues its twelve commands in order and files each answer under its own item", async () => {
    const calls = stubProgram((name) => ({ body: { from: name } }));
    const data = await loadSharedData();
    expect(calls).toEqual([
      ["runtime_status", {}],
      ["dashboard_summary", {}],
      ["get_settings", {}],
      ["list_smtp_accounts", {}],
      ["list_email_lists", {}],
      ["list_campaigns", {}],
      ["list_suppressions", {}],
      ["list_sender_domains", {}],
      ["list_signatures", {}],
      ["list_html_templates", {}],
      ["list_spintax_presets", {}],
      ["list_contact_custom_fields", { includeArchived: false }],
    ]);
    expect(
      Object.fromEntries(Object.entries(data).map(([item, answer]) => [item, (answer as { from: string }).from])),
    ).toEqual({
      runtimeStatus: "runtime_status",
      dashboardSummary: "dashboard_summary",
      settings: "get_settings",
      smtpAccounts: "list_smtp_accounts",
      emailLists: "list_email_lists",
      campaigns: "list_campaigns",
      suppressions: "list_suppressions",
      senderDomains: "list_sender_domains",
      signatures: "list_signatures",
      htmlTemplates: "list_html_templates",
      spintaxPresets: "list_spintax_presets",
      customFields: "list_contact_custom_fields",
    });
  });

  it("fails as a whole when one command is refused", async () => {
    stubProgram((name) =>
      name === "list_signatures" ? { status: 400, body: "Unable to read email signatures: x" } : { body: [] },
    );
    await expect(loadSharedData()).rejects.toThrow("Unable to read email signatures: x");
  });

  it("loads one list's contacts with the load limit, and the count of all", async () => {
    const calls = stubProgram((name) => ({ body: name === "count_contacts" ? 3 : [{ id: 1 }] }));
    await expect(loadContacts(4)).resolves.toEqual({ contacts: [{ id: 1 }], count: 3 });
    expect(calls).toEqual([
      ["list_contacts", { query: { listId: 4, limit: 1000 } }],
      ["count_contacts", {}],
    ]);
  });
});
