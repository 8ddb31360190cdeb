import { describe, expect, it } from "vitest";
import type { Contact, IncomingEmail } from "../../platform/types";
import {
  attachmentRefusal,
  contactName,
  contactPlaceholders,
  htmlText,
  matchingContact,
  mebibyte,
  sendInput,
  templateBody,
  type ComposeForm,
} from "./composeModel";
import { replyDraft } from "./inboxModel";

const message = (patch: Partial<IncomingEmail>) =>
  ({
    senderName: "Ada Lovelace",
    senderEmail: "ada@example.test",
    toLine: "me@example.test",
    subject: "Engines",
    localFolder: "inbox",
    ...patch,
  }) as IncomingEmail;

describe("replyDraft", () => {
  it.each([
    ["a received message goes to its sender", {}, "ada@example.test", "Ada Lovelace", "Re: Engines"],
    [
      "a sent message goes to its first recipient, without a name",
      { localFolder: "sent", toLine: " grace@example.test ; linus@example.test, x@example.test" },
      "grace@example.test",
      "",
      "Re: Engines",
    ],
    [
      "a sent message split at a comma",
      { localFolder: "sent", toLine: "b@example.test,c@example.test" },
      "b@example.test",
      "",
      "Re: Engines",
    ],
    [
      "a sent message without recipients cannot be answered",
      { localFolder: "sent", toLine: " ; " },
      "",
      "",
      "Re: Engines",
    ],
    [
      "a subject already a reply, any case",
      { subject: "RE: Engines" },
      "ada@example.test",
      "Ada Lovelace",
      "RE: Engines",
    ],
    ["a reply prefix without a space", { subject: "re:Engines" }, "ada@example.test", "Ada Lovelace", "re:Engines"],
    [
      "a forwarded subject gets the prefix",
      { subject: "Fwd: Engines" },
      "ada@example.test",
      "Ada Lovelace",
      "Re: Fwd: Engines",
    ],
    [
      "a subject that merely contains re:",
      { subject: "More: re: x" },
      "ada@example.test",
      "Ada Lovelace",
      "Re: More: re: x",
    ],
  ])("%s", (_name, patch, toEmail, recipientName, subject) => {
    expect(replyDraft(message(patch))).toEqual({ toEmail, recipientName, subject });
  });
});

describe("attachmentRefusal", () => {
  const file = (name: string, megabytes: number) => ({ name, size: megabytes * mebibyte });
  it.each([
    ["one file of 21 MB", 0, [file("big.zip", 21)], "big.zip exceeds the 20 MB per-file attachment limit."],
    [
      "two files of 13 MB as a batch",
      0,
      [file("a.pdf", 13), file("b.pdf", 13)],
      "Email attachments exceed the 25 MB total limit.",
    ],
    [
      "a new file over what is attached",
      20 * mebibyte,
      [file("c.pdf", 6)],
      "Email attachments exceed the 25 MB total limit.",
    ],
    [
      "the large file is named even in a batch over the total",
      0,
      [file("a.pdf", 10), file("huge.iso", 30)],
      "huge.iso exceeds the 20 MB per-file attachment limit.",
    ],
    ["exactly 20 MB for one file", 0, [file("edge.bin", 20)], null],
    ["exactly 25 MB in all", 5 * mebibyte, [file("d.pdf", 20)], null],
  ])("%s", (_name, attached, files, refusal) => {
    expect(attachmentRefusal(attached, files)).toBe(refusal);
  });

  it("refuses one byte over the per-file limit", () => {
    expect(attachmentRefusal(0, [{ name: "x", size: 20 * mebibyte + 1 }])).not.toBeNull();
  });
});

describe("saved contacts", () => {
  const contact = (patch: Partial<Contact>) =>
    ({
      email: "Ada@Example.test ",
      displayName: "",
      firstName: "",
      lastName: "",
      company: "",
      customFields: {},
      ...patch,
    }) as Contact;

  it("takes only the contact whose address equals the typed one, without regard to case and spaces", () => {
    const near = contact({ email: "ada@example.test.uk" });
    const exact = contact({ displayName: "Ada" });
    expect(matchingContact([near, exact], "  ADA@example.TEST")).toBe(exact);
    expect(matchingContact([near], "ada@example.test")).toBeNull();
  });

  it("names a contact by its display name, else its first and last name", () => {
    expect(contactName(contact({ displayName: " The Countess ", firstName: "Ada" }))).toBe("The Countess");
    expect(contactName(contact({ firstName: "Ada", lastName: "Lovelace" }))).toBe("Ada Lovelace");
    expect(contactName(contact({ lastName: "Lovelace" }))).toBe("Lovelace");
  });

  it("offers the filled common fields, then filled custom fields, five at most", () => {
    const full = contact({
      firstName: "Ada",
      displayName: "",
      company: "Engines Ltd",
      customFields: { tier: "gold", empty: " ", plan: "a", region: "b", seat: "c", extra: "d" },
    });
    expect(contactPlaceholders(full)).toEqual(["first_name", "company", "tier", "plan", "region"]);
  });
});

describe("the message body", () => {
  it("turns a plain template into escaped lines for the rich-text tab, an HTML one into source", () => {
    const plain = { templateFormat: "plain", textContent: "Hi <b>&\nBye", htmlContent: "" };
    const html = { templateFormat: "html", textContent: "", htmlContent: "<p>Hi</p>" };
    expect(templateBody(plain as never)).toEqual({ tab: "rich", html: "Hi &lt;b&gt;&amp;<br>Bye" });
    expect(templateBody(html as never)).toEqual({ tab: "html", html: "<p>Hi</p>" });
    expect(templateBody(null)).toEqual({ tab: null, html: "" });
  });

  it.each([
    ["paragraphs and breaks become lines", "<p>Hello   there</p><p>Second<br>line</p>", "Hello there\n\nSecond\nline"],
    ["markup without text is blank", "<p><br></p><div> </div><img src='x.png'>", ""],
    ["list items are lines", "<ul><li>one</li><li>two</li></ul>", "one\ntwo"],
    ["style text is not body text", "<style>p{}</style><p>x</p>", "x"],
  ])("text: %s", (_name, html, text) => {
    expect(htmlText(html)).toBe(text);
  });

  it("sends the typed fields, the split copies and the text of the HTML body", () => {
    const form: ComposeForm = {
      smtpAccountId: 4,
      toEmail: " Ada@Example.test ",
      recipientName: "Ada",
      cc: "b@example.test; ,c@example.test ,",
      bcc: "",
      subject: "Hello",
      html: "<p>Hi {{first_name}}</p>",
      signatureId: null,
      attachments: [{ filename: "a.txt", contentType: "text/plain", base64Data: "eA==", sizeBytes: 1 }],
    };
    expect(sendInput(form)).toEqual({
      smtpAccountId: 4,
      toEmail: " Ada@Example.test ",
      recipientName: "Ada",
      ccEmails: ["b@example.test", "c@example.test"],
      bccEmails: [],
      subject: "Hello",
      textBody: "Hi {{first_name}}",
      htmlBody: "<p>Hi {{first_name}}</p>",
      signatureId: null,
      attachments: [{ filename: "a.txt", contentType: "text/plain", base64Data: "eA==" }],
    });
  });
});
