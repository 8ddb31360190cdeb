// A button that opens the file chooser and hands over what was chosen. The input is cleared at once, so that
// choosing the same file again is seen again.
import type { ReactNode } from "react";
import "./FileButton.css";

export function FileButton(props: {
  children: ReactNode;
  accept?: string;
  multiple?: boolean;
  describedBy?: string;
  onFiles: (files: File[]) => void;
}) {
  return (
    <label className="button secondary file-button">
      {props.children}
      <input
        type="file"
        accept={props.accept}
        multiple={props.multiple}
        className="visually-hidden"
        aria-describedby={props.describedBy}
        onChange={(event) => {
          const files = [...(event.target.files ?? [])];
          event.target.value = "";
          if (files.length > 0) props.onFiles(files);
        }}
      />
    </label>
  );
}
