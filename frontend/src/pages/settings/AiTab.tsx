// The AI provider tab: the provider and model the AI e-mail writer uses, and its API key, which the page can
// store, replace or remove but never read back.
import { useId } from "react";
import type { WorkingCopyProps } from "./CoreTabs";
import { SectionHeader, SwitchRow } from "./controls";
import { aiProviders, firstModel, keyLabel, modelOptions } from "./aiModels";
import type { SecretInputs } from "./workingCopy";
import "./IntegrationTabs.css";

export interface SecretProps {
  secrets: SecretInputs;
  changeSecrets: (patch: Partial<SecretInputs>) => void;
}

export function AiTab({ working, change, secrets, changeSecrets }: WorkingCopyProps & SecretProps) {
  const providerId = useId();
  const modelId = useId();
  const keyId = useId();
  const helpId = useId();
  const stored = working.aiApiKeyConfigured;
  const ready = stored && !secrets.clearAiApiKey;
  return (
    <>
      <SectionHeader title="AI email designer" subtitle="Use one provider to generate or modify editable HTML emails" />
      <p className={ready ? "integration-status is-ready" : "integration-status"}>
        {ready ? "Key protected" : "Key required"}
      </p>
      <div className="settings-grid">
        <div className="field settings-field">
          <label htmlFor={providerId}>AI provider</label>
          <select
            id={providerId}
            value={working.aiProvider}
            onChange={(event) => change({ aiProvider: event.target.value, aiModel: firstModel(event.target.value) })}
          >
            {!aiProviders.some((p) => p.value === working.aiProvider) && (
              <option value={working.aiProvider} data-i18n-skip="">
                {working.aiProvider}
              </option>
            )}
            {aiProviders.map((provider) => (
              <option key={provider.value} value={provider.value}>
                {provider.label}
              </option>
            ))}
          </select>
        </div>
        <div className="field settings-field">
          <label htmlFor={modelId}>Model</label>
          <select id={modelId} value={working.aiModel} onChange={(event) => change({ aiModel: event.target.value })}>
            {modelOptions(working.aiProvider, working.aiModel).map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div className="field settings-field">
        <label htmlFor={keyId}>{keyLabel(working.aiProvider)}</label>
        <input
          id={keyId}
          type="password"
          autoComplete="off"
          aria-describedby={helpId}
          value={secrets.aiApiKey}
          placeholder={stored ? "Protected key saved · enter a new value to replace it" : "Paste API key"}
          onChange={(event) => changeSecrets({ aiApiKey: event.target.value, clearAiApiKey: false })}
        />
        <small id={helpId} className="settings-field-note">
          The key is stored in the system keyring (Secret Service), never in the Quillstone database.
        </small>
      </div>
      {stored && (
        <SwitchRow
          label="Remove saved AI key"
          description="AI buttons will be disabled after saving"
          checked={secrets.clearAiApiKey}
          onChange={(on) => changeSecrets({ clearAiApiKey: on })}
        />
      )}
    </>
  );
}
