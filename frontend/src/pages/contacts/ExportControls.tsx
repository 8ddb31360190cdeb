// The contacts page's file exports: the contacts of the active list (or of every list) and the import template,
// each as CSV or tab-separated text, written where the user chooses.
import { useState } from "react";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";

type Format = "csv" | "txt";
const filterName = (format: Format) => (format === "csv" ? "CSV file" : "Tab-separated text");

function MenuButton(props: {
  label: string;
  entries: { label: string; choose: () => void }[];
  open: boolean;
  onToggle: (open: boolean) => void;
}) {
  return (
    <div className="popover-anchor">
      <button
        type="button"
        className="button secondary"
        aria-expanded={props.open}
        onClick={() => props.onToggle(!props.open)}
      >
        {props.label}
      </button>
      {props.open && (
        <div className="popover menu-popover" role="group" aria-label={props.label}>
          {props.entries.map((entry) => (
            <button
              key={entry.label}
              type="button"
              className="menu-entry"
              onClick={() => {
                props.onToggle(false);
                entry.choose();
              }}
            >
              {entry.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function ExportControls() {
  const shell = useShell();
  const [open, setOpen] = useState<"export" | "template" | null>(null);
  const listId = shell.selectedListId;

  // The export covers the whole active list, whatever the page's search and filters show.
  async function exportContacts(format: Format) {
    try {
      const path = await commands.chooseSaveDestination(`quillstone-contacts.${format}`, format, filterName(format));
      if (path === null) return;
      shell.showNotice(`Contacts exported to ${await commands.exportContacts(listId, format, path)}`);
    } catch (error) {
      shell.showError(error);
    }
  }

  async function exportTemplate(format: Format) {
    try {
      const path = await commands.chooseSaveDestination(
        `quillstone-contact-template.${format}`,
        format,
        filterName(format),
      );
      if (path === null) return;
      shell.showNotice(`Import template saved to ${await commands.exportContactTemplate(format, path)}`);
    } catch (error) {
      shell.showError(error);
    }
  }

  const toggle = (menu: "export" | "template") => (on: boolean) => setOpen(on ? menu : null);
  return (
    <>
      <MenuButton
        label="Export"
        open={open === "export"}
        onToggle={toggle("export")}
        entries={[
          { label: "Export CSV", choose: () => void exportContacts("csv") },
          { label: "Export TXT", choose: () => void exportContacts("txt") },
        ]}
      />
      <MenuButton
        label="Download template"
        open={open === "template"}
        onToggle={toggle("template")}
        entries={[
          { label: "CSV template", choose: () => void exportTemplate("csv") },
          { label: "TXT template", choose: () => void exportTemplate("txt") },
        ]}
      />
    </>
  );
}
