// The Auto Reply page's rules for agents, assignments and the dry run, apart from drawing them.
import type {
  AutoReplyAgent,
  AutoReplyAssignment,
  AutoReplyRule,
  PreviewAutoReplyAiInput,
  SaveAutoReplyAgentInput,
} from "../../platform/types";

// The sample sender of the dry run and the rule tester, at a domain reserved for examples.
export const sampleCustomerEmail = "customer@example.com";

export const blankAgent: SaveAutoReplyAgentInput = {
  id: null,
  name: "",
  description: "",
  prompt: "",
  allowedTopics: "",
  blockedTopics: "",
  defaultLanguage: "en",
  contextMessages: 8,
  enabled: true,
};

export function agentDraftOf(agent: AutoReplyAgent): SaveAutoReplyAgentInput {
  return {
    id: agent.id,
    name: agent.name,
    description: agent.description,
    prompt: agent.prompt,
    allowedTopics: agent.allowedTopics,
    blockedTopics: agent.blockedTopics,
    defaultLanguage: agent.defaultLanguage,
    contextMessages: agent.contextMessages,
    enabled: agent.enabled,
  };
}

export const initialSample: PreviewAutoReplyAiInput = {
  smtpAccountId: 0,
  senderEmail: sampleCustomerEmail,
  subject: "Quillstone setup help",
  body: "How do I set up Quillstone?",
  language: "",
};

// An account that answers with AI agents now: mode "ai", switched on, with at least one agent.
export function isAiInUse(assignment: AutoReplyAssignment): boolean {
  return assignment.mode === "ai" && assignment.enabled && assignment.agentIds.length > 0;
}

export type AutoReplyMode = "off" | "ai" | "rule";

// A new mode switches the account on for "ai" and "rule" and keeps only that mode's list.
export function withMode(assignment: AutoReplyAssignment, mode: AutoReplyMode): AutoReplyAssignment {
  return {
    ...assignment,
    mode,
    enabled: mode !== "off",
    agentIds: mode === "ai" ? assignment.agentIds : [],
    ruleIds: mode === "rule" ? assignment.ruleIds : [],
  };
}

// Ticking appends the id, unticking removes it.
export function toggled(ids: number[], id: number): number[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}

// The list with the entry at `index` swapped with its neighbour above (-1) or below (+1).
export function moved(ids: number[], index: number, step: -1 | 1): number[] {
  const other = index + step;
  if (index < 0 || other < 0 || other >= ids.length) return ids;
  const next = [...ids];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export interface PickerOption {
  id: number;
  name: string;
  detail?: string;
}

export function agentOptions(agents: AutoReplyAgent[]): PickerOption[] {
  return agents.filter((agent) => agent.enabled).map((agent) => ({ id: agent.id, name: agent.name }));
}

// Enabled rules by priority, then id.
export function ruleOptions(rules: AutoReplyRule[]): PickerOption[] {
  return rules
    .filter((rule) => rule.enabled)
    .sort((a, b) => a.priority - b.priority || a.id - b.id)
    .map((rule) => ({ id: rule.id, name: rule.name, detail: String(rule.priority) }));
}

// The closed picker's line: the chosen names when one or two of its options are chosen, else a count.
export function pickerSummary(options: PickerOption[], chosen: number[]): string {
  const names = options.filter((option) => chosen.includes(option.id)).map((option) => option.name);
  if (names.length === 0) return "None selected";
  if (names.length <= 2) return names.join(", ");
  return `${names.length} selected`;
}

// A resource's size in kilobytes, rounded up.
export function kilobytes(bytes: number): number {
  return Math.ceil(bytes / 1024);
}
