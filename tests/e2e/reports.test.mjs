// The Reports page against the real program: a finished campaign's report with its counters, deliveries and STOP
// reply, a change in the database that the 2-second refresh brings in, and the Excel export, whose workbook is
// read back. The open report passes axe-core in both layouts and themes. In a narrow window the deliveries table
// shows which sides hide columns and brings them into view.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  chooseAppearance,
  eventually,
  launchBrowser,
  openWorkspace,
  runSql,
  axeViolations,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;

// A completed campaign: one accepted, one failed and one never-attempted delivery, and a STOP reply matched by its
// Message-ID; beside it a draft without deliveries.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (2, 'grace@example.test', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (3, 'linus@example.test', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2), (1, 3);
INSERT INTO campaigns (id, name, subject, list_id, status, updated_at)
VALUES (1, 'Spring sale!', 'Spring is here', 1, 'completed', datetime('now', '-1 hour')),
       (2, 'Autumn notes', 'Notes', 1, 'draft', datetime('now', '-2 hour'));
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1), (2, 1);
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, attempt_count, provider_response,
                        error_category, sent_at)
VALUES (1, 1, 1, 1, 'successful', 1, '250 2.0.0 Ok: queued as 7F3A', '', CURRENT_TIMESTAMP),
       (2, 1, 2, 1, 'failed', 3, 'SMTP delivery failed: 550 mailbox unavailable', 'permanent_smtp', NULL),
       (3, 1, 3, NULL, 'pending', 0, '', '', NULL);
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 1, 10, CURRENT_TIMESTAMP);
INSERT INTO unsubscribe_events (incoming_email_id, contact_id, campaign_id, delivery_id, smtp_account_id,
                                sender_email, attribution)
VALUES (1, 1, 1, 1, 1, 'ada@example.test', 'message_id');
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const railEntry = (name) => page.locator(".report-rail .list-entry", { hasText: name });
const deliveryRow = (email) => page.locator(".delivery-row", { hasText: email });
const cells = (locator) => locator.locator("td").allInnerTexts();

test("the rail lists every campaign and opens a finished campaign's report", async () => {
  await showPage(page, "Reports");
  await page.getByRole("heading", { name: "Select a campaign report" }).waitFor();
  assert.match(await railEntry("Spring sale!").innerText(), /Spring sale!\s+1 accepted · 1 failed/);
  assert.match(await railEntry("Autumn notes").innerText(), /0 accepted · 0 failed/);

  await railEntry("Spring sale!").click();
  await page.locator(".report-heading h2", { hasText: "Spring sale!" }).waitFor();
  assert.equal(await railEntry("Spring sale!").getAttribute("aria-current"), "true");
  assert.deepEqual(await page.locator(".report-counters .counter-value").allInnerTexts(), ["1", "1", "0", "1", "1"]);
  assert.equal(await page.locator(".deliveries-table").getAttribute("aria-rowcount"), "4");
  assert.deepEqual(await cells(deliveryRow("ada@example.test")), [
    "ada@example.test",
    "Successful",
    "Relay one",
    "1",
    "—",
    "250 2.0.0 Ok: queued as 7F3A",
  ]);
  assert.deepEqual((await cells(deliveryRow("grace@example.test"))).slice(1, 4), ["Failed", "Relay one", "3"]);
  assert.deepEqual(await cells(deliveryRow("linus@example.test")), [
    "linus@example.test",
    "Pending",
    "—",
    "0",
    "—",
    "Waiting",
  ]);
  const stop = page.locator(".unsubscribe-row");
  assert.match(await stop.innerText(), /ada@example\.test[\s\S]*Relay one[\s\S]*Matched by Message-ID/);
  assert.equal(await page.locator(".report-unsubscribes .campaign-count").innerText(), "1 detected");
});

test("a delivery the database records meanwhile shows on the open report by itself", async () => {
  runSql(
    program.databasePath,
    `UPDATE deliveries SET status = 'successful', attempt_count = 1, smtp_account_id = 1,
       provider_response = '250 2.0.0 Ok: queued as 9C1D', sent_at = CURRENT_TIMESTAMP WHERE id = 3;`,
  );
  await deliveryRow("linus@example.test").locator("td", { hasText: "250 2.0.0 Ok: queued as 9C1D" }).waitFor();
  await page.locator(".report-counters .counter-value").first().filter({ hasText: /^2$/ }).waitFor();
  await railEntry("Spring sale!").filter({ hasText: "2 accepted · 1 failed" }).waitFor();
});

test("Export Excel suggests a safe name and writes the workbook where the user chose", async () => {
  await page.getByRole("button", { name: "Export Excel" }).click();
  const save = page.getByRole("dialog", { name: "Save file" });
  assert.equal(
    await save.getByRole("textbox").inputValue(),
    path.join(path.dirname(program.databasePath), "exports", "Spring-sale-report.xlsx"),
  );
  // Typed without an extension: the program adds ".xlsx" and the notice shows the path it wrote.
  const chosen = path.join(program.home, "spring-report");
  await save.getByRole("textbox").fill(chosen);
  await save.getByRole("button", { name: "Save", exact: true }).click();
  await page.locator(".notice", { hasText: `Excel report saved to ${chosen}.xlsx` }).waitFor();
  assert.ok(existsSync(`${chosen}.xlsx`));

  const workbook = JSON.parse(
    execFileSync("/usr/bin/python3", [
      "-c",
      [
        "import json, re, sys, zipfile",
        "z = zipfile.ZipFile(sys.argv[1])",
        "names = re.findall(r'<sheet name=\"([^\"]+)\"', z.read('xl/workbook.xml').decode())",
        "texts = lambda n: re.findall(r'<t[^>]*>([^<]*)</t>', z.read(f'xl/worksheets/sheet{n}.xml').decode())",
        "print(json.dumps({'sheets': names, 'deliveries': texts(1), 'unsubscribes': texts(2)}))",
      ].join("\n"),
      `${chosen}.xlsx`,
    ]).toString(),
  );
  assert.deepEqual(workbook.sheets, ["Deliveries", "Unsubscribes"]);
  // The workbook holds the report as it is now, with the delivery recorded meanwhile.
  for (const text of [
    "Provider response",
    "ada@example.test",
    "grace@example.test",
    "linus@example.test",
    "permanent_smtp",
    "250 2.0.0 Ok: queued as 9C1D",
  ])
    assert.ok(workbook.deliveries.includes(text), `${text} is on the Deliveries sheet`);
  for (const text of ["Attribution", "ada@example.test", "Relay one", "message_id"])
    assert.ok(workbook.unsubscribes.includes(text), `${text} is on the Unsubscribes sheet`);

  // Cancelling the save dialog is no error and writes nothing.
  await page.getByRole("button", { name: "Export Excel" }).click();
  await save.getByRole("button", { name: "Cancel" }).click();
  await save.waitFor({ state: "detached" });
  assert.equal(await page.locator(".notice--error").count(), 0);
});

test("the open report has no serious axe-core violation in both layouts and themes", async () => {
  const found = [];
  for (const [layout, theme] of [
    ["Classic", "Dark mode"],
    ["Classic", "Light mode"],
    ["Office", "Dark mode"],
    ["Office", "Light mode"],
  ]) {
    await chooseAppearance(page, layout, theme);
    await showPage(page, "Reports");
    // The report survived the page change; its refresh starts again.
    await page.locator(".report-heading h2", { hasText: "Spring sale!" }).waitFor();
    for (const v of await axeViolations(page)) found.push(`${layout}/${theme}: ${v.rule} ${v.target}`);
  }
  assert.deepEqual(found, []);
});

// For each side of the deliveries box: whether columns lie beyond it, and whether that side is shaded.
const deliverySides = () =>
  page.locator(".deliveries-scroll").evaluate((box) => {
    const view = box.getBoundingClientRect();
    const headings = [...box.querySelectorAll("th")].map((th) => th.getBoundingClientRect());
    const shaded = (side) => {
      const cue = box.parentElement.querySelector(`.scroll-cue--${side}`);
      return cue !== null && getComputedStyle(cue).opacity === "1";
    };
    return {
      left: [headings.some((r) => r.left < view.left - 0.5), shaded("left")],
      right: [headings.some((r) => r.right > view.right + 0.5), shaded("right")],
    };
  });

// Settled: the scroll has been measured and each side is shaded exactly when columns lie beyond it.
async function settledSides() {
  let sides;
  const settled = await eventually(async () => {
    sides = await deliverySides();
    return sides.left[0] === sides.left[1] && sides.right[0] === sides.right[1];
  }).catch(() => false);
  return { settled, sides };
}

test("in a narrow window the deliveries table shades each side that hides columns, and its arrows bring them in", async () => {
  const found = [];
  const note = (where, { settled, sides }) => settled || found.push(`${where}: ${JSON.stringify(sides)}`);
  for (const [width, height] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await page.setViewportSize({ width, height });
    const where = `${width}x${height}`;
    await page.locator(".deliveries-scroll").evaluate((box) => box.scrollTo({ left: 0 }));
    note(`${where} at the start`, await settledSides());
    // The arrow takes the box to the last column (the box is less than twice as wide as what it hides).
    await page.locator(".scroll-cue--right .icon").click();
    await eventually(async () => !(await deliverySides()).right[0]).catch(() => found.push(`${where}: still cut`));
    note(`${where} at the end`, await settledSides());
    await page.locator(".scroll-cue--left .icon").click();
    await eventually(async () => !(await deliverySides()).left[0]).catch(() => found.push(`${where}: not back`));
  }
  await page.setViewportSize({ width: 1400, height: 1000 });
  assert.deepEqual(found, []);
});
