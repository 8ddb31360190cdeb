// The Google Analytics tab: the switch of the Analytics page, the GA4 property and the service-account key,
// which the page can store, replace or remove but never read back; with a guide to setting the account up.
import { useId, useState } from "react";
import { Icon } from "../../components/Icon";
import { Modal } from "../../platform/Modal";
import type { WorkingCopyProps } from "./CoreTabs";
import type { SecretProps } from "./AiTab";
import { SwitchRow } from "./controls";
import "./IntegrationTabs.css";

// A property ID is a number; what a user pastes (a G- measurement ID, spaces) keeps only its digits.
export const propertyDigits = (typed: string) => typed.replace(/\D/g, "");

export function AnalyticsTab({ working, change, secrets, changeSecrets }: WorkingCopyProps & SecretProps) {
  const [guide, setGuide] = useState(false);
  const propertyId = useId();
  const propertyNote = useId();
  const jsonId = useId();
  const jsonNote = useId();
  const stored = working.googleAnalyticsCredentialsConfigured;
  const ready = stored && !secrets.clearGoogleAnalyticsCredentials;
  return (
    <>
      <header className="panel-header settings-section-header">
        <div>
          <h2>Google Analytics</h2>
          <p>Display read-only GA4 website and email-campaign traffic inside Quillstone</p>
        </div>
        <button
          type="button"
          className="button secondary"
          title="How to connect Google Analytics"
          onClick={() => setGuide(true)}
        >
          <Icon name="help" />
          Setup guide
        </button>
      </header>
      <SwitchRow
        label="Enable Google Analytics page"
        description="The navigation page appears only after valid credentials and a Property ID are saved"
        checked={working.googleAnalyticsEnabled}
        onChange={(on) => change({ googleAnalyticsEnabled: on })}
      />
      <div className="field settings-field">
        <label htmlFor={propertyId}>GA4 Property ID</label>
        <input
          id={propertyId}
          type="text"
          inputMode="numeric"
          aria-describedby={propertyNote}
          placeholder="123456789"
          value={working.googleAnalyticsPropertyId}
          onChange={(event) => change({ googleAnalyticsPropertyId: propertyDigits(event.target.value) })}
        />
        <small id={propertyNote} className="settings-field-note">
          Use the numeric Property ID, not a G- measurement ID.
        </small>
      </div>
      <div className="integration-credentials">
        <span className="integration-credentials-label">Credential status</span>
        <p className={ready ? "integration-status is-ready" : "integration-status"}>
          <Icon name={ready ? "check" : "alert"} />
          {ready ? "Service account protected" : "Service account required"}
        </p>
      </div>
      <div className="field settings-field">
        <label htmlFor={jsonId}>Service-account JSON</label>
        <textarea
          id={jsonId}
          rows={6}
          spellCheck={false}
          aria-describedby={jsonNote}
          value={secrets.googleAnalyticsCredentialsJson}
          placeholder={
            stored
              ? "Protected credentials saved · paste new JSON to replace them"
              : "Paste the downloaded Google service-account JSON"
          }
          onChange={(event) =>
            changeSecrets({
              googleAnalyticsCredentialsJson: event.target.value,
              clearGoogleAnalyticsCredentials: false,
            })
          }
        />
        <small id={jsonNote} className="settings-field-note">
          The private key is stored only in the operating-system credential vault. Quillstone requests the
          analytics.readonly scope.
        </small>
      </div>
      {stored && (
        <SwitchRow
          label="Remove Google Analytics credentials"
          description="The Analytics page will be hidden after saving"
          checked={secrets.clearGoogleAnalyticsCredentials}
          onChange={(on) => changeSecrets({ clearGoogleAnalyticsCredentials: on })}
        />
      )}
      {guide && <SetupGuide onClose={() => setGuide(false)} />}
    </>
  );
}

const steps = [
  [
    "Create or choose a Google Cloud project",
    "Open Google Cloud Console and select the project that will access your GA4 property.",
  ],
  ["Enable Google Analytics Data API", "In APIs & Services, search for “Google Analytics Data API” and enable it."],
  [
    "Create a service account",
    "Go to IAM & Admin → Service Accounts, create one, then add a JSON key and download the file.",
  ],
  [
    "Grant GA4 Viewer access",
    "Copy the service account email. In Google Analytics Admin → Property access management, add that email with the Viewer role.",
  ],
  [
    "Copy the Property ID",
    "Find the numeric value in Google Analytics Admin → Property details. Do not use the G- measurement ID.",
  ],
  [
    "Finish in Quillstone",
    "Paste the numeric Property ID and the complete downloaded JSON above, enable the page, then save.",
  ],
];

function SetupGuide(props: { onClose: () => void }) {
  return (
    <Modal
      title="Connect Google Analytics"
      description="Quillstone uses the Google Analytics Data API with read-only service-account access."
      onClose={props.onClose}
    >
      <ol className="analytics-guide-steps">
        {steps.map(([heading, text]) => (
          <li key={heading}>
            <strong>{heading}</strong>
            <p>{text}</p>
          </li>
        ))}
      </ol>
      <div className="analytics-guide-note">
        <Icon name="check" />
        <div>
          <strong>Read-only access</strong>
          <p>
            Quillstone requests analytics.readonly and never sends contacts, SMTP details or email content to Google
            Analytics.
          </p>
        </div>
      </div>
    </Modal>
  );
}
