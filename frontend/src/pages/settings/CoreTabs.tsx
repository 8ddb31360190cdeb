// The General, Appearance and Desktop behavior tabs: each edits fields of the working copy.
import { languageOptions } from "../../platform/i18n";
import type { AppSettings } from "../../platform/types";
import { Hint, NumberField, SectionHeader, SwitchRow } from "./controls";
import { Icon } from "../../components/Icon";
import { Field } from "../../platform/Field";

export interface WorkingCopyProps {
  working: AppSettings;
  change: (patch: Partial<AppSettings>) => void;
}

export function GeneralTab({ working, change }: WorkingCopyProps) {
  return (
    <>
      <SectionHeader title="Delivery defaults" subtitle="Campaigns may override limits and delays before starting" />
      <div className="settings-grid">
        <NumberField
          label="Default SMTP daily limit"
          value={working.defaultSmtpLimit}
          onChange={(v) => change({ defaultSmtpLimit: v })}
        />
        <NumberField
          label="Minimum delay (seconds)"
          value={working.delayMinSeconds}
          onChange={(v) => change({ delayMinSeconds: v })}
        />
        <NumberField
          label="Maximum delay (seconds)"
          value={working.delayMaxSeconds}
          onChange={(v) => change({ delayMaxSeconds: v })}
        />
        <NumberField
          label="Transient retry attempts"
          min={0}
          max={10}
          value={working.maxRetryAttempts}
          onChange={(v) => change({ maxRetryAttempts: v })}
        />
      </div>
      <SwitchRow
        label="Verify before import"
        description="Check syntax and MX records before adding a contact"
        checked={working.verifyBeforeImport}
        onChange={(on) => change({ verifyBeforeImport: on })}
      />
      <SwitchRow
        label="Verify before sending"
        description="Recheck recipient domains immediately before delivery"
        checked={working.verifyBeforeSend}
        onChange={(on) => change({ verifyBeforeSend: on })}
      />
    </>
  );
}

const layouts = [
  { id: "classic", name: "Classic", description: "The familiar Quillstone navigation and spacing." },
  { id: "office", name: "Office", description: "A workspace with an application rail and compact navigation." },
];

function LayoutPreview(props: { id: string }) {
  const marks = (count: number, className: string) =>
    Array.from({ length: count }, (_, i) => <span key={i} className={className} />);
  return (
    <span className={`layout-theme-preview layout-theme-preview--${props.id}`} aria-hidden="true">
      <span className="preview-titlebar" />
      <span className="preview-body">
        <span className="preview-rail">{marks(4, "preview-mark")}</span>
        {props.id === "office" && <span className="preview-navigation">{marks(3, "preview-mark")}</span>}
        <span className="preview-workspace">{marks(4, "preview-block")}</span>
      </span>
    </span>
  );
}

export function AppearanceTab({ working, change }: WorkingCopyProps) {
  const layout = working.layoutTheme === "classic" ? "classic" : "office";
  const appearance = working.appearance === "dark" ? "dark" : "light";
  return (
    <>
      <SectionHeader title="Appearance" subtitle="Choose your layout and color mode independently." />
      <fieldset className="settings-group">
        <legend>App theme</legend>
        <div className="layout-theme-options">
          {layouts.map((option) => (
            <label key={option.id} className={`layout-theme-option${layout === option.id ? " is-selected" : ""}`}>
              <span className="layout-theme-top">
                <input
                  type="radio"
                  name="layout-theme"
                  value={option.id}
                  checked={layout === option.id}
                  onChange={() => change({ layoutTheme: option.id })}
                />
                <strong>{option.name}</strong>
                {layout === option.id && (
                  <span className="layout-theme-check" aria-hidden="true">
                    <Icon name="check" />
                  </span>
                )}
              </span>
              <LayoutPreview id={option.id} />
              <small>{option.description}</small>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset className="settings-group">
        <legend>Color mode</legend>
        <div className="color-mode-options">
          {[
            { id: "light", label: "Light mode", mark: "sun" as const },
            { id: "dark", label: "Dark mode", mark: "moon" as const },
          ].map((option) => (
            <label key={option.id} className={`color-mode-option${appearance === option.id ? " is-selected" : ""}`}>
              <input
                type="radio"
                name="color-mode"
                value={option.id}
                checked={appearance === option.id}
                onChange={() => change({ appearance: option.id })}
              />
              <Icon name={option.mark} />
              <span>{option.label}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <Hint>Save settings to apply your theme. Your choice is remembered on this device.</Hint>
    </>
  );
}

export function DesktopTab({ working, change }: WorkingCopyProps) {
  return (
    <>
      <SectionHeader title="Desktop behavior" subtitle="Background sending, startup and native notifications" />
      <Field label="Language" className="field settings-field">
        {(control) => (
          <select {...control} value={working.language} onChange={(event) => change({ language: event.target.value })}>
            {languageOptions.map((option) => (
              <option key={option.code} value={option.code}>
                {option.label}
              </option>
            ))}
          </select>
        )}
      </Field>
      <SwitchRow
        label="Run in background"
        description="Closing the window hides Quillstone to the system tray while campaigns and schedules continue"
        checked={working.backgroundMode}
        onChange={(on) => change({ backgroundMode: on })}
      />
      <SwitchRow
        label="Start Quillstone when I sign in"
        description="Launch hidden in the system tray when you log in to your desktop"
        checked={working.startAtLogin}
        onChange={(on) => change({ startAtLogin: on })}
      />
      <SwitchRow
        label="Campaign notifications"
        description="Show a native notification when a campaign starts or finishes"
        checked={working.notificationsEnabled}
        onChange={(on) => change({ notificationsEnabled: on })}
      />
      <SwitchRow
        label="Incoming email notifications"
        description="Notify when new IMAP emails arrive, including while Quillstone runs in the system tray. Existing mailbox history is not notified on the first sync."
        checked={working.inboxNotificationsEnabled}
        onChange={(on) => change({ inboxNotificationsEnabled: on })}
      />
      <Hint>
        Allow Quillstone notifications in your desktop’s notification settings. Notification alerts may be hidden by Do
        Not Disturb or Focus mode.
      </Hint>
      <SwitchRow
        label="Process existing messages after startup"
        description="Disabled by default. When off, auto reply handles only messages received after Quillstone starts."
        checked={working.autoReplyProcessExistingOnStartup}
        onChange={(on) => change({ autoReplyProcessExistingOnStartup: on })}
      />
    </>
  );
}
