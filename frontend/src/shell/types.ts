// The page-side types of the shell. The records the program exchanges are generated from its command contract
// (../platform/contract.generated.ts, rebuilt by scripts/generate-contract) and re-exported here, so that a page
// using a key the program does not have fails to compile.
import type { AppSettings, DashboardSummary, ImportContactsInput, RuntimeStatus } from "../platform/contract.generated";

export type * from "../platform/contract.generated";

// The names the pages knew these records by.
export type ContactImportInput = ImportContactsInput;

// What one contact-sync pass changed.
export interface ContactSyncRunResult {
  applied?: number;
  archived?: number;
  deleted?: number;
}

// Lists of the bulk load whose records the pages of later areas define; the shell only holds them.
export type RecordList = Record<string, unknown>[];

export interface SharedData {
  runtimeStatus: RuntimeStatus | null;
  dashboardSummary: DashboardSummary | null;
  settings: AppSettings;
  smtpAccounts: RecordList;
  emailLists: RecordList;
  campaigns: RecordList;
  suppressions: RecordList;
  senderDomains: RecordList;
  signatures: RecordList;
  htmlTemplates: RecordList;
  spintaxPresets: RecordList;
  customFields: RecordList;
}

export interface Notice {
  text: string;
  isError: boolean;
}
