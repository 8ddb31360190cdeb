// The rules of the AI e-mail dialog that need no screen: what it sends and which of its texts it shows.
import type { AiEmailInput } from "../../platform/types";

export const hasContent = (body: string) => body.trim() !== "";

export const blankRequirement = (requirement: string) => requirement.trim() === "";

// The requirement goes out as typed; the writer trims it. Rewriting sends the current body, a new e-mail none.
export function aiEmailInput(
  requirement: string,
  request: { format: "html" | "plain"; body: string },
  useCurrent: boolean,
): AiEmailInput {
  return {
    instruction: requirement,
    currentHtml: useCurrent ? request.body : null,
    mode: useCurrent ? "modify" : "generate",
    outputFormat: request.format,
  };
}

export function dialogTexts(format: "html" | "plain", useCurrent: boolean) {
  const plain = format === "plain";
  return {
    title: plain ? "Write email with AI" : "Design email with AI",
    description: plain
      ? "The generated plain-text email remains editable before you save or send it."
      : "The generated HTML remains editable before you save or send it.",
    placeholder: useCurrent
      ? "Example: Make the tone warmer, shorten the introduction, keep all personalization variables and add a stronger call to action."
      : "Example: Create a product launch email for small business owners. Friendly and concise, with a hero heading, three benefits and a purple call-to-action button. Use {{first_name}}.",
    footer: useCurrent
      ? "Your requirement and current email are sent directly to the selected AI provider."
      : "Your requirement is sent directly to the selected AI provider.",
    action: useCurrent ? "Apply AI changes" : plain ? "Write plain-text email" : "Design HTML email",
  };
}
