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
