// The export and import buttons both account tabs carry; the tab clears the file input after each import so that
// the same file can be chosen again.
import type { RefObject } from "react";

export function AccountFileButtons(props: {
  fileInput: RefObject<HTMLInputElement | null>;
  onExport: () => void;
  onImport: (file: File) => void;
}) {
  return (
    <>
      <button type="button" className="button secondary" onClick={props.onExport}>
        Export CSV
      </button>
      <label className="button secondary file-button">
        Import CSV/TXT
        <input
          ref={props.fileInput}
          type="file"
          accept=".csv,.txt"
          className="visually-hidden"
          onChange={(event) => {
            const file = event.target.files?.[0];
            if (file) props.onImport(file);
          }}
        />
      </label>
    </>
  );
}
