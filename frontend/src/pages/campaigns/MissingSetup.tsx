// What a campaign cannot do without and is still missing (an email list, a sending account), said where the editor
// would offer it, with the way to the page that adds it. Leaving for that page closes the editor.
import { Icon } from "../../components/Icon";
import { useShell } from "../../platform/ShellContext";

export function MissingSetup(props: { title: string; text: string; action: string; page: string }) {
  const shell = useShell();
  return (
    <div className="missing-setup">
      <strong>{props.title}</strong>
      <p className="field-note">{props.text}</p>
      <button type="button" className="button secondary" onClick={() => shell.navigate(props.page)}>
        {props.action} <Icon name="arrowRight" />
      </button>
    </div>
  );
}
