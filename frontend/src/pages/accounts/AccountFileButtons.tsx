// The export and import buttons both account tabs carry.
import { FileButton } from "../../components/FileButton";

export function AccountFileButtons(props: { onExport: () => void; onImport: (file: File) => void }) {
  return (
    <>
      <button type="button" className="button secondary" onClick={props.onExport}>
        Export CSV
      </button>
      <FileButton accept=".csv,.txt" onFiles={([file]) => props.onImport(file)}>
        Import CSV/TXT
      </FileButton>
    </>
  );
}
