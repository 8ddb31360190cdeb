// The Settings page: a frame of tabs over one working copy of the settings, saved all at once when the header's
// "Save settings" asks for it.
import { useEffect, useRef, useState } from "react";
import { useShell } from "../../platform/ShellContext";
import { toLanguageCode } from "../../platform/i18n";
import type { AppSettings } from "../../platform/types";
import { SignaturesTab } from "./SignaturesTab";
import { AppearanceTab, DesktopTab, GeneralTab } from "./CoreTabs";
import { AboutTab, UpdatesTab } from "./InfoTabs";
import { ContactSyncTab } from "./ContactSyncTab";
import { OffHoursTab } from "./OffHoursTab";
import { SiblingConnectionTab } from "./SiblingConnectionTab";
import { UnsubscribeTab } from "./UnsubscribeTab";
import { AiTab } from "./AiTab";
import { AnalyticsTab } from "./AnalyticsTab";
import { SectionHeader } from "./controls";
import {
  editsAfterSave,
  noSecrets,
  saveRecord,
  workingCopy,
  type SecretInputs,
  type SettingsEdits,
} from "./workingCopy";
import { Icon } from "../../components/Icon";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import "./SettingsPage.css";

export const settingsTabs = [
  { id: "general", label: "General", mark: "settings" },
  { id: "appearance", label: "Appearance", mark: "contrast" },
  { id: "desktop", label: "Desktop behavior", mark: "monitor" },
  { id: "unsubscribe", label: "Unsubscribe monitoring", mark: "suppression" },
  { id: "off-hours", label: "Off-hours auto reply", mark: "moon" },
  { id: "contact-sync", label: "Contact Sync", mark: "swap" },
  { id: "prowlmere", label: "Prowlmere connection", mark: "link" },
  { id: "ai", label: "AI provider", mark: "sparkle" },
  { id: "analytics", label: "Google Analytics", mark: "chart" },
  { id: "signatures", label: "Email signatures", mark: "edit" },
  { id: "updates", label: "Software updates", mark: "refresh" },
  { id: "about", label: "About", mark: "info" },
] as const;

export type SettingsTabId = (typeof settingsTabs)[number]["id"];

export const settingsNotLoaded = "Settings have not loaded yet; try again in a moment.";

export function SettingsPage() {
  const shell = useShell();
  const [active, setActive] = useState<SettingsTabId>("general");
  const [edits, setEdits] = useState<SettingsEdits>({});
  const [secrets, setSecrets] = useState<SecretInputs>(noSecrets);
  const working = workingCopy(shell.data.settings, edits);
  const change = (patch: Partial<AppSettings>) => setEdits((current) => ({ ...current, ...patch }));
  const changeSecrets = (patch: Partial<SecretInputs>) => setSecrets((current) => ({ ...current, ...patch }));

  // Only a request made while the page is shown saves; the counter's value at opening is the starting point.
  const request = shell.counters.saveSettings;
  const seenRequest = useRef(request);
  useEffect(() => {
    if (seenRequest.current === request) return;
    seenRequest.current = request;
    if (!shell.settingsLoaded) {
      // Saving the defaults shown before the first load would overwrite every stored setting.
      shell.showError(new Error(settingsNotLoaded));
      return;
    }
    const sent = working;
    const record = saveRecord(sent, secrets);
    setSecrets(noSecrets);
    shell.saveSettings(record).then(
      () => setEdits((current) => editsAfterSave(current, sent)),
      (error: unknown) => shell.showError(error),
    );
    // Runs for a new request only; the working copy and secrets of that moment are what is saved.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);

  const tab = settingsTabs.find((t) => t.id === active) ?? settingsTabs[0];
  let body;
  switch (active) {
    case "general":
      body = <GeneralTab working={working} change={change} />;
      break;
    case "appearance":
      body = <AppearanceTab working={working} change={change} />;
      break;
    case "desktop":
      body = <DesktopTab working={working} change={change} />;
      break;
    case "unsubscribe":
      body = <UnsubscribeTab working={working} change={change} />;
      break;
    case "off-hours":
      body = <OffHoursTab working={working} change={change} />;
      break;
    case "contact-sync":
      body = <ContactSyncTab onContactsChanged={() => void shell.reloadContacts()} />;
      break;
    case "prowlmere":
      body = <SiblingConnectionTab />;
      break;
    case "ai":
      body = <AiTab working={working} change={change} secrets={secrets} changeSecrets={changeSecrets} />;
      break;
    case "analytics":
      body = <AnalyticsTab working={working} change={change} secrets={secrets} changeSecrets={changeSecrets} />;
      break;
    case "updates":
      body = <UpdatesTab />;
      break;
    case "signatures":
      body = <SignaturesTab />;
      break;
    case "about":
      body = <AboutTab language={toLanguageCode(working.language)} />;
      break;
    default:
      // Tabs of other parts of the program are hosted here once they are built.
      body = <SectionHeader title={tab.label} />;
  }

  return (
    <div className="settings-page">
      <div
        className="settings-navigation"
        role="tablist"
        aria-label="Settings"
        aria-orientation="vertical"
        onKeyDown={onTabListKeyDown}
      >
        {settingsTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`settings-tab-${t.id}`}
            className={t.id === active ? "settings-navigation-item is-active" : "settings-navigation-item"}
            aria-selected={t.id === active}
            tabIndex={tabStop(t.id === active)}
            aria-controls={`settings-section-${t.id}`}
            onClick={() => setActive(t.id)}
          >
            <span className="settings-navigation-icon" aria-hidden="true">
              <Icon name={t.mark} />
            </span>
            <span className="settings-navigation-label">{t.label}</span>
            <span className="settings-navigation-arrow" aria-hidden="true">
              <Icon name="chevronRight" />
            </span>
          </button>
        ))}
      </div>
      <section
        className="panel settings-section settings-pane"
        id={`settings-section-${tab.id}`}
        role="tabpanel"
        aria-labelledby={`settings-tab-${tab.id}`}
      >
        {body}
      </section>
      {/* Every tab button names the section it controls: those of the other tabs are there, hidden and empty. */}
      {settingsTabs
        .filter((t) => t.id !== tab.id)
        .map((t) => (
          <div
            key={t.id}
            id={`settings-section-${t.id}`}
            role="tabpanel"
            aria-labelledby={`settings-tab-${t.id}`}
            hidden
          />
        ))}
    </div>
  );
}
