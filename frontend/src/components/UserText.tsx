// Every value the user or the outside world wrote (names, subjects, addresses, message text) is drawn through
// this component: always as text, never as HTML, and inside a zone the translator leaves alone.
export function UserText(props: { value: string | number | null | undefined; className?: string }) {
  return (
    <span data-i18n-skip="" className={props.className}>
      {props.value ?? ""}
    </span>
  );
}
