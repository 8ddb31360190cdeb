// The Email Template page's working copy of one template, and the small rules around it: which templates the
// rail shows, when the template may be saved, and the suggested export file name.
import type { HtmlTemplate, SaveHtmlTemplateInput } from "../../platform/types";

export type TemplateFormat = "html" | "plain";
export type EditorTab = "layout" | "visual" | "preview";
export type FormatFilter = "" | TemplateFormat;

export interface TemplateDraft {
  id: number | null;
  name: string;
  format: TemplateFormat;
  htmlBody: string;
  textBody: string;
  tab: EditorTab;
}

export function newDraft(): TemplateDraft {
  return {
    id: null,
    name: "",
    format: "html",
    htmlBody: "<h1>Hello {{first_name}}</h1><p>Write your message here.</p>",
    textBody: "Hello {{first_name}},\n\nWrite your message here.",
    tab: "layout",
  };
}

export function templateFormat(template: HtmlTemplate): TemplateFormat {
  return template.templateFormat === "plain" ? "plain" : "html";
}

export function draftOf(template: HtmlTemplate): TemplateDraft {
  const format = templateFormat(template);
  return {
    id: template.id,
    name: template.name,
    format,
    htmlBody: template.htmlContent,
    textBody: template.textContent,
    tab: format === "plain" ? "visual" : "layout",
  };
}

// An uploaded file starts a new, unsaved HTML template named after the file.
export function uploadedDraft(fileName: string, html: string): TemplateDraft {
  return { ...newDraft(), name: fileName.replace(/\.html?$/i, ""), htmlBody: html, tab: "visual" };
}

export function visibleTemplates(templates: HtmlTemplate[], search: string, filter: FormatFilter): HtmlTemplate[] {
  const wanted = search.toLowerCase();
  return templates.filter(
    (template) => template.name.toLowerCase().includes(wanted) && (filter === "" || template.templateFormat === filter),
  );
}

export function currentBody(draft: TemplateDraft): string {
  return draft.format === "html" ? draft.htmlBody : draft.textBody;
}

export function canSave(draft: TemplateDraft): boolean {
  return draft.name.trim() !== "" && currentBody(draft).trim() !== "";
}

// Sent untrimmed: the program trims the name itself and stores both bodies exactly as written.
export function saveInput(draft: TemplateDraft): SaveHtmlTemplateInput {
  return {
    id: draft.id,
    name: draft.name,
    templateFormat: draft.format,
    htmlContent: draft.htmlBody,
    textContent: draft.textBody,
  };
}

export function exportExtension(format: TemplateFormat): "html" | "txt" {
  return format === "html" ? "html" : "txt";
}

// Characters that no file name on the user's disks (or a Windows share) may hold become one hyphen per run.
export function exportFileName(name: string, format: TemplateFormat): string {
  const base = name.trim() === "" ? "email-template" : name.trim();
  return `${base.replace(/[<>:"/\\|?*]+/g, "-")}.${exportExtension(format)}`;
}
