import { Icon } from "../../components/Icon";

// The star of a message, the same in the list and in the reader.
export function StarButton(props: { isStarred: boolean; onStar: () => void }) {
  const label = props.isStarred ? "Remove star" : "Add star";
  return (
    <button
      type="button"
      className={props.isStarred ? "icon-button star is-on" : "icon-button star"}
      title={label}
      aria-label={label}
      aria-pressed={props.isStarred}
      onClick={props.onStar}
    >
      <Icon name="star" filled={props.isStarred} />
    </button>
  );
}
