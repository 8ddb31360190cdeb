// The AI tab's choices: the providers, each with its models in the order offered (the first is the one a
// provider switch selects).
export interface ModelChoice {
  value: string;
  label: string;
}

export const aiProviders = [
  { value: "openai", label: "OpenAI" },
  { value: "claude", label: "Claude" },
  { value: "gemini", label: "Gemini" },
] as const;

const models: Record<string, ModelChoice[]> = {
  openai: [
    { value: "gpt-5.6-terra", label: "GPT-5.6 Terra · Balanced" },
    { value: "gpt-5.6-sol", label: "GPT-5.6 Sol · Highest capability" },
    { value: "gpt-5.6-luna", label: "GPT-5.6 Luna · Cost efficient" },
    { value: "gpt-5-mini", label: "GPT-5 mini · Legacy compatible" },
  ],
  claude: [
    { value: "claude-sonnet-5", label: "Claude Sonnet 5 · Balanced" },
    { value: "claude-opus-5", label: "Claude Opus 5 · Complex work" },
    { value: "claude-haiku-4-5", label: "Claude Haiku 4.5 · Fastest" },
    { value: "claude-fable-5", label: "Claude Fable 5 · Highest capability" },
  ],
  gemini: [
    { value: "gemini-3.6-flash", label: "Gemini 3.6 Flash · Balanced" },
    { value: "gemini-3.5-flash", label: "Gemini 3.5 Flash · Advanced" },
    { value: "gemini-3.5-flash-lite", label: "Gemini 3.5 Flash-Lite · Cost efficient" },
    { value: "gemini-2.5-pro", label: "Gemini 2.5 Pro · Complex work" },
    { value: "gemini-2.5-flash", label: "Gemini 2.5 Flash · Legacy compatible" },
  ],
};

// A provider that is none of the three (typed into the database) offers no models of its own.
export const modelsOf = (provider: string): ModelChoice[] => models[provider] ?? [];

export const firstModel = (provider: string): string => modelsOf(provider)[0]?.value ?? "";

// A saved model outside the provider's list stays selectable, first, marked as the saved one.
export function modelOptions(provider: string, model: string): ModelChoice[] {
  const listed = modelsOf(provider);
  if (listed.some((choice) => choice.value === model)) return listed;
  return [{ value: model, label: `${model} · Saved model` }, ...listed];
}

export function keyLabel(provider: string): string {
  if (provider === "claude") return "Anthropic API key";
  if (provider === "gemini") return "Gemini API key";
  return "OpenAI API key";
}
