// The address generator panel: synthetic addresses at a chosen domain for testing, exported to a file or added
// to one list with a recorded consent source. Nothing is kept beyond the page; the commands check every value.
import { useId, useState } from "react";
import { useAction } from "../../components/useAction";
import { StatusPill } from "../../components/StatusPill";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { EmailVerification } from "../../platform/types";
import { useReloadBoth } from "../../components/useReloadBoth";
import { canMoveGenerated, countValue, invalidCount } from "./generatorModel";
import { Field } from "../../platform/Field";

// Named by its label alone and described by its note (the label wraps both).
function Switch(props: { label: string; note: string; checked: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <label className="settings-switch">
      <span className="settings-switch-text">
        <strong id={`${id}-label`}>{props.label}</strong>
        <small id={`${id}-note`}>{props.note}</small>
      </span>
      <input
        type="checkbox"
        role="switch"
        aria-labelledby={`${id}-label`}
        aria-describedby={`${id}-note`}
        className="switch-input"
        checked={props.checked}
        onChange={(event) => props.onChange(event.target.checked)}
      />
    </label>
  );
}

export function AddressGenerator() {
  const shell = useShell();
  const reloadBoth = useReloadBoth();
  const lists = shell.data.emailLists;
  const [count, setCount] = useState("25");
  const [domain, setDomain] = useState("example.com");
  const [verify, setVerify] = useState(false);
  // Taken once, when the panel opens: the newest list.
  const [listId, setListId] = useState(() => lists[0]?.id ?? 0);
  const [consentSource, setConsentSource] = useState("");
  const [consentConfirmed, setConsentConfirmed] = useState(false);
  const [results, setResults] = useState<EmailVerification[]>([]);
  const { busy, run } = useAction();
  const listField = useId();

  async function generate() {
    await run(async () => {
      setResults(await commands.generateRandomEmails(countValue(count), domain, verify));
    });
  }

  async function exportResults(format: "txt" | "csv") {
    try {
      const path = await commands.chooseSaveDestination(`generated-emails.${format}`, format);
      if (path === null) return;
      const written = await commands.exportGeneratedEmails(results, format, path);
      shell.showNotice(`Generated emails exported to ${written}`);
    } catch (error) {
      shell.showError(error);
    }
  }

  async function move() {
    try {
      const moved = await commands.moveGeneratedEmailsToList(
        results.map((result) => result.email),
        listId,
        consentSource,
      );
      await reloadBoth();
      shell.showNotice(`${moved} generated contacts moved to the selected list.`);
    } catch (error) {
      shell.showError(error);
    }
  }

  return (
    <section className="panel tool-panel tool-panel--wide generator-panel">
      <header className="panel-header">
        <div>
          <h2>Email Generator</h2>
          <p>
            Generate synthetic addresses for testing. Domain verification cannot prove mailbox ownership or consent.
          </p>
        </div>
      </header>
      {/* The limits are hints only: the command checks the count and says why it refuses one. */}
      <form
        className="generator-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void generate();
        }}
      >
        <Field label="Number of emails">
          {(control) => (
            <input
              {...control}
              type="number"
              min={1}
              max={5000}
              value={count}
              onChange={(event) => setCount(event.target.value)}
            />
          )}
        </Field>
        <Field label="Email domain">
          {(control) => (
            <input {...control} value={domain} autoComplete="off" onChange={(event) => setDomain(event.target.value)} />
          )}
        </Field>
        <Switch
          label="Verify generated domain"
          note="Checks syntax and MX records only."
          checked={verify}
          onChange={setVerify}
        />
        <button type="submit" className="button primary" disabled={busy}>
          Generate emails
        </button>
      </form>
      {results.length > 0 && (
        <div className="generator-results">
          <div className="generator-summary">
            <strong>{`${results.length} generated`}</strong>
            <span>{`${invalidCount(results)} invalid`}</span>
          </div>
          <ul className="generated-list" aria-label="Generated addresses" tabIndex={0}>
            {results.map((result) => (
              <li key={result.email}>
                <UserText className="generated-address" value={result.email} />
                <StatusPill code={result.verificationStatus} />
              </li>
            ))}
          </ul>
          <div className="panel-actions">
            <button type="button" className="button secondary" onClick={() => void exportResults("txt")}>
              Export TXT
            </button>
            <button type="button" className="button secondary" onClick={() => void exportResults("csv")}>
              Export CSV
            </button>
          </div>
          <form
            className="generator-move"
            onSubmit={(event) => {
              event.preventDefault();
              if (canMoveGenerated(listId, consentSource, consentConfirmed)) void move();
            }}
          >
            <div className="field">
              <label htmlFor={listField}>Contact list</label>
              <select id={listField} value={String(listId)} onChange={(event) => setListId(Number(event.target.value))}>
                <option value="0">Select a list</option>
                {lists.map((list) => (
                  <option key={list.id} value={String(list.id)} data-i18n-skip="">
                    {list.name}
                  </option>
                ))}
              </select>
            </div>
            <Field label="Consent source">
              {(control) => (
                <input
                  {...control}
                  value={consentSource}
                  placeholder="Document the lawful source"
                  autoComplete="off"
                  onChange={(event) => setConsentSource(event.target.value)}
                />
              )}
            </Field>
            <Switch
              label="I confirm these recipients consented"
              note="Never use generated addresses for unsolicited email."
              checked={consentConfirmed}
              onChange={setConsentConfirmed}
            />
            <button
              type="submit"
              className="button primary"
              disabled={!canMoveGenerated(listId, consentSource, consentConfirmed)}
            >
              Move to contacts
            </button>
          </form>
        </div>
      )}
    </section>
  );
}
