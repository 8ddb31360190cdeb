// The page-side types of the shell. The records the program exchanges are generated from its command contract
// (contract.generated.ts, rebuilt by scripts/generate-contract) and re-exported here, so that a page
// using a key the program does not have fails to compile.
import type {
  AppSettings,
  Campaign,
  ContactCustomField,
  DashboardSummary,
  EmailList,
  EmailSignature,
  HtmlTemplate,
  ImportContactsInput,
  RuntimeStatus,
  SenderDomain,
  SmtpAccount,
  SpintaxPreset,
  Suppression,
} from "./contract.generated";

export type * from "./contract.generated";

// The names the pages knew these records by.
export type ContactImportInput = ImportContactsInput;

export interface SharedData {
  runtimeStatus: RuntimeStatus | null;
  dashboardSummary: DashboardSummary | null;
  settings: AppSettings;
  smtpAccounts: SmtpAccount[];
  emailLists: EmailList[];
  campaigns: Campaign[];
  suppressions: Suppression[];
  senderDomains: SenderDomain[];
  signatures: EmailSignature[];
  htmlTemplates: HtmlTemplate[];
  spintaxPresets: SpintaxPreset[];
  customFields: ContactCustomField[];
}

export interface Notice {
  text: string;
  isError: boolean;
}

// A sending account as the email bridge shows it: `id` is its stable id, never the numeric one.
export interface BridgeAccount {
  id: string;
  name: string;
  email: string;
  active: boolean;
  verified: boolean;
  incoming: boolean;
}

// What every operation of `email_bridge_command` answers.
export interface BridgeStatus {
  accounts: BridgeAccount[];
  enabled: boolean;
  grants: number;
  instanceId: string;
  running: boolean;
  selected: string[];
}
