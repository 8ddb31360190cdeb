import { describe, expect, test, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import type { EmailList, EmailSignature, HtmlTemplate, SmtpAccount } from "../../platform/types";
import {
  changeRotation,
  defaultHtmlBody,
  defaultSubject,
  formProblem,
  initialForm,
  readAttachments,
  saveInput,
  toggleList,
  withNewAccounts,
  withTemplate,
  withUploadedHtml,
  type CampaignForm,
} from "./campaignForm";
import { testCampaign } from "../../test/testCampaign";

const account = (id: number, isVerified: boolean, defaultLimit = 100) =>
  ({ id, name: `Relay ${id}`, isVerified, defaultLimit, sentToday: 0 }) as SmtpAccount;
const list = (id: number, name: string) => ({ id, name, activeCount: 1 }) as EmailList;
const signature = (id: number, isDefault: boolean) => ({ id, name: `Sig ${id}`, isDefault }) as EmailSignature;

const settings = { ...emptySharedData().settings, delayMinSeconds: 30, delayMaxSeconds: 90, verifyBeforeSend: true };
const accounts = [account(1, true), account(2, false, 40)];
const sources = {
  settings,
  lists: [list(4, "News"), list(2, "VIP")],
  signatures: [signature(7, false), signature(8, true)],
  accounts,
};

describe("starting values", () => {
  test("a new campaign takes the defaults, the first list, the default signature and the verified accounts", () => {
    const form = initialForm(null, sources);
    expect(form).toMatchObject({
      name: "",
      subject: defaultSubject,
      htmlBody: defaultHtmlBody,
      messageFormat: "html",
      tab: "html",
      listIds: [4],
      delayMin: "30",
      delayMax: "90",
      verifyBeforeSend: true,
      consentFilter: "all",
      statusFilter: "subscribed",
      signatureId: 8,
      rotation: [
        { smtpAccountId: 1, enabled: true, limit: "100" },
        { smtpAccountId: 2, enabled: false, limit: "40" },
      ],
    });
    expect(initialForm(null, { ...sources, lists: [], signatures: [] })).toMatchObject({
      listIds: [],
      signatureId: null,
    });
  });

  test("an edited campaign keeps its own values; without a signature it takes the default one", () => {
    const campaign = testCampaign(3, {
      messageFormat: "plain",
      listIds: [2, 4],
      delayMinSeconds: 0,
      verifyBeforeSend: false,
      smtpAccounts: [{ smtpAccountId: 2, enabled: true, campaignLimit: 9 }],
    });
    const form = initialForm(campaign, sources);
    expect(form).toMatchObject({
      name: "Campaign 3",
      messageFormat: "plain",
      tab: "plain",
      listIds: [2, 4],
      delayMin: "0",
      verifyBeforeSend: false,
      signatureId: 8,
      // An account the campaign did not select is off, verified or not.
      rotation: [
        { smtpAccountId: 1, enabled: false, limit: "100" },
        { smtpAccountId: 2, enabled: true, limit: "9" },
      ],
    });
    expect(initialForm(testCampaign(3, { signatureId: 7 }), sources).signatureId).toBe(7);
  });

  test("accounts that appear later join a new campaign's rotation by their verification", () => {
    const rotation = initialForm(null, sources).rotation;
    expect(withNewAccounts(rotation, accounts)).toBe(rotation);
    expect(withNewAccounts(rotation, [...accounts, account(5, true, 3)]).at(-1)).toEqual({
      smtpAccountId: 5,
      enabled: true,
      limit: "3",
    });
  });
});

describe("checks before saving", () => {
  const good = (): CampaignForm => ({ ...initialForm(null, sources), name: "July" });
  test.each<[string, Partial<CampaignForm>, string | null]>([
    ["a complete form", {}, null],
    ["a blank name", { name: "  ", subject: "" }, "Campaign name is required."],
    ["a blank subject", { subject: " " }, "Email subject is required."],
    ["no list", { listIds: [] }, "Select at least one email list."],
    ["a blank HTML body", { htmlBody: " " }, "Add a HTML message."],
    ["a blank text body in plain format", { messageFormat: "plain", textBody: "" }, "Add a plain-text message."],
    ["a blank text body in HTML format", { textBody: "" }, null],
    [
      "only an unverified account enabled",
      {
        rotation: [
          { smtpAccountId: 1, enabled: false, limit: "5" },
          { smtpAccountId: 2, enabled: true, limit: "5" },
        ],
      },
      "Select at least one verified SMTP account.",
    ],
    [
      "a maximum delay below the minimum",
      { delayMin: "10", delayMax: "" },
      "Maximum delay must be equal to or greater than minimum delay.",
    ],
    ["equal delays", { delayMin: "10", delayMax: "10" }, null],
  ])("%s", (_, patch, problem) => {
    expect(formProblem({ ...good(), ...patch }, accounts)).toBe(problem);
  });
});

describe("the saved record", () => {
  test("keeps the lists in the order picked, sends every account and only the new files", () => {
    let form = initialForm(testCampaign(3, { smtpAccounts: [] }), { ...sources, accounts: [account(1, true)] });
    form.listIds = toggleList(toggleList(toggleList([], 2, true), 4, true), 2, true);
    form.rotation = changeRotation(form.rotation, { smtpAccountId: 1, enabled: true, limit: "" });
    form = {
      ...form,
      attachments: [{ filename: "a.pdf", contentType: "application/pdf", base64Data: "QQ==", sizeBytes: 1 }],
    };
    const input = saveInput(form, 3, accounts);
    expect(input).toMatchObject({
      id: 3,
      listId: 2,
      listIds: [2, 4],
      signatureId: 8,
      attachments: [{ filename: "a.pdf", contentType: "application/pdf", base64Data: "QQ==" }],
      // An empty limit counts as 0; an account the editor never showed goes with its own limit, off.
      smtpAccounts: [
        { smtpAccountId: 1, enabled: true, campaignLimit: 0 },
        { smtpAccountId: 2, enabled: false, campaignLimit: 40 },
      ],
    });
    expect(input.attachments[0]).not.toHaveProperty("sizeBytes");
    expect(toggleList([2, 4], 2, false)).toEqual([4]);
  });
});

describe("content from outside", () => {
  const hostile = '<h1 onclick="steal()">Hi</h1><script>steal()</script><a href="javascript:steal()">x</a>';

  test.each([
    ["Welcome.HTML", "Welcome"],
    ["promo.htm", "promo"],
    ["notes.html.txt", "notes.html.txt"],
  ])("an uploaded %s names the template %j and its HTML is cleaned", (file, name) => {
    const form = withUploadedHtml({ ...initialForm(null, sources), templateId: 4, tab: "plain" }, file, hostile);
    expect(form).toMatchObject({ templateId: null, templateName: name, messageFormat: "html", tab: "html" });
    expect(form.htmlBody).toBe("<h1>Hi</h1><a>x</a>");
  });

  test("a chosen template fills both bodies and the format; choosing none keeps the bodies", () => {
    const template = {
      id: 6,
      name: "Promo",
      templateFormat: "plain",
      htmlContent: hostile,
      textContent: "Plain promo",
    } as HtmlTemplate;
    const chosen = withTemplate({ ...initialForm(null, sources), tab: "template" }, template);
    expect(chosen).toMatchObject({
      templateId: 6,
      templateName: "Promo",
      messageFormat: "plain",
      textBody: "Plain promo",
      htmlBody: "<h1>Hi</h1><a>x</a>",
      tab: "template",
    });
    expect(withTemplate(chosen, null)).toMatchObject({ templateId: null, textBody: "Plain promo" });
  });

  test("picked files become Base64 attachments; one unreadable file drops the whole choice", async () => {
    const read = await readAttachments([new File(["hello"], "a.txt", { type: "text/plain" }), new File(["x"], "b")]);
    expect(read).toEqual([
      { filename: "a.txt", contentType: "text/plain", base64Data: "aGVsbG8=", sizeBytes: 5 },
      { filename: "b", contentType: "application/octet-stream", base64Data: "eA==", sizeBytes: 1 },
    ]);
    const readAsDataURL = FileReader.prototype.readAsDataURL;
    vi.spyOn(FileReader.prototype, "readAsDataURL").mockImplementation(function (this: FileReader, file: Blob) {
      if ((file as File).name === "locked.pdf")
        setTimeout(() => this.onerror?.(new ProgressEvent("error") as ProgressEvent<FileReader>));
      else readAsDataURL.call(this, file);
    });
    await expect(readAttachments([new File(["ok"], "a.txt"), new File(["x"], "locked.pdf")])).rejects.toThrow();
    vi.restoreAllMocks();
  });
});
