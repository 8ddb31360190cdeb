// The Spintax page: saved variation groups that the campaign editor inserts, with a form that shows the options
// a preset offers as it is typed.
import { useEffect, useId, useRef, useState } from "react";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { SpintaxPreset } from "../../platform/types";
import { Icon } from "../../components/Icon";
import "./SpintaxPage.css";

export const defaultSpintax = "{Hello|Hi|Greetings}";

// The alternatives as the page previews them: one outer pair of braces dropped, then split at every "|".
export function spintaxOptions(content: string): string[] {
  let inner = content;
  if (inner.startsWith("{")) inner = inner.slice(1);
  if (inner.endsWith("}")) inner = inner.slice(0, -1);
  return inner.split("|");
}

interface PresetForm {
  editing: SpintaxPreset | null;
  name: string;
  content: string;
}

const newPreset: PresetForm = { editing: null, name: "", content: defaultSpintax };

export function SpintaxPage() {
  const shell = useShell();
  const presets = shell.data.spintaxPresets;
  const [form, setForm] = useState<PresetForm>(newPreset);
  const { busy: saving, run } = useAction();
  const nameId = useId();
  const contentId = useId();

  // The header's "New preset" clears the form; a request made before this page was shown is not for it.
  const request = shell.counters.newPreset;
  const seenRequest = useRef(request);
  useEffect(() => {
    if (seenRequest.current === request) return;
    seenRequest.current = request;
    setForm(newPreset);
  }, [request]);

  const canSave = !saving && form.name.trim() !== "" && form.content.includes("|");

  const save = async () => {
    await run(async () => {
      await commands.saveSpintaxPreset({ id: form.editing?.id ?? null, name: form.name, content: form.content });
      setForm(newPreset);
      await shell.reloadSpintaxPresets();
    });
  };

  const remove = async (preset: SpintaxPreset) => {
    const question = translateText("Delete spintax preset “{{name}}”?", shell.language).replace(
      "{{name}}",
      preset.name,
    );
    try {
      if (!(await commands.confirmMessage(question))) return;
      await commands.deleteSpintaxPreset(preset.id);
      // An edited preset that is gone can only be saved as a new one.
      setForm((current) => (current.editing?.id === preset.id ? newPreset : current));
      await shell.reloadSpintaxPresets();
    } catch (error) {
      shell.showError(error);
    }
  };

  const editing = form.editing !== null;
  let saveLabel = editing ? "Update preset" : "Save preset";
  if (saving) saveLabel = "Saving…";
  return (
    <div className="spintax-page">
      <section className="panel spintax-form">
        <header className="panel-header">
          <div>
            <h2>{editing ? "Edit spintax preset" : "New spintax preset"}</h2>
            <p>Manual spintax remains supported in every campaign.</p>
          </div>
        </header>
        <div className="field">
          <label htmlFor={nameId}>Preset name</label>
          <input
            id={nameId}
            value={form.name}
            placeholder="Friendly greeting"
            onChange={(event) => setForm({ ...form, name: event.target.value })}
          />
        </div>
        <div className="field">
          <label htmlFor={contentId}>Spintax content</label>
          <textarea
            id={contentId}
            rows={5}
            value={form.content}
            placeholder="{Hello|Hi|Greetings}"
            onChange={(event) => setForm({ ...form, content: event.target.value })}
          />
        </div>
        <div className="spintax-options">
          <span className="insert-label">Possible options</span>
          <div className="insert-buttons" data-i18n-skip="">
            {spintaxOptions(form.content).map((option, i) => (
              <span key={i} className="chip">
                {option}
              </span>
            ))}
          </div>
        </div>
        <div className="modal-actions">
          {editing && (
            <button type="button" className="button secondary" onClick={() => setForm(newPreset)}>
              Cancel
            </button>
          )}
          <button type="button" className="button primary" disabled={!canSave} onClick={() => void save()}>
            {saveLabel}
          </button>
        </div>
      </section>
      <section className="panel spintax-list">
        <header className="panel-header">
          <div>
            <h2>Saved spintax</h2>
            <p>Select these presets while composing a campaign</p>
          </div>
          <span className="campaign-count">{`${presets.length.toLocaleString(shell.language)} presets`}</span>
        </header>
        {presets.length === 0 ? (
          <div className="empty-state">
            <strong>No spintax presets</strong>
            <p>Create a reusable variation group for campaign messages.</p>
          </div>
        ) : (
          <ul className="library-entries">
            {presets.map((preset) => (
              <li key={preset.id} className="library-entry spintax-entry">
                <div className="library-entry-text">
                  <strong>
                    <UserText value={preset.name} />
                  </strong>
                  <UserText className="library-entry-summary" value={preset.content} />
                </div>
                <div className="row-actions">
                  <button
                    type="button"
                    className="icon-button"
                    title="Edit spintax preset"
                    aria-label="Edit spintax preset"
                    onClick={() => setForm({ editing: preset, name: preset.name, content: preset.content })}
                  >
                    <Icon name="edit" />
                  </button>
                  <button
                    type="button"
                    className="icon-button danger"
                    title="Delete spintax preset"
                    aria-label="Delete spintax preset"
                    onClick={() => void remove(preset)}
                  >
                    <Icon name="trash" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
