// The Off-hours auto reply tab: business days and hours, the default reply language and one reply per language.
import { useId } from "react";
import { LanguageCards, languageLabel } from "../../components/LanguageCards";
import { useShell } from "../../platform/ShellContext";
import type { OffHoursReply } from "../../platform/types";
import type { WorkingCopyProps } from "./CoreTabs";
import { Hint, SectionHeader, SwitchRow } from "./controls";
import "./OffHoursTab.css";
import { Field } from "../../platform/Field";

const weekdays = [
  { value: 1, short: "Mon", name: "Monday" },
  { value: 2, short: "Tue", name: "Tuesday" },
  { value: 3, short: "Wed", name: "Wednesday" },
  { value: 4, short: "Thu", name: "Thursday" },
  { value: 5, short: "Fri", name: "Friday" },
  { value: 6, short: "Sat", name: "Saturday" },
  { value: 7, short: "Sun", name: "Sunday" },
];

export const maxSubjectLength = 200;
export const maxMessageLength = 2000;

// The days after a click: the day added or removed, except that the last selected day stays; ascending.
export function toggleBusinessDay(days: number[], day: number): number[] {
  if (!days.includes(day)) return [...days, day].sort((a, b) => a - b);
  if (days.length === 1) return days;
  return days.filter((d) => d !== day);
}

// A stored "H:MM" or "HH:MM" as the time picker's "HH:MM"; "" when it is not a time of day.
export function timeValue(text: string): string {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match || Number(match[1]) > 23 || Number(match[2]) > 59) return "";
  return `${match[1].padStart(2, "0")}:${match[2]}`;
}

export function hasValidSchedule(days: number[], start: string, end: string): boolean {
  const from = timeValue(start);
  const to = timeValue(end);
  return days.length > 0 && from !== "" && to !== "" && from !== to;
}

const isIncomplete = (reply: OffHoursReply) => reply.subject.trim() === "" || reply.body.trim() === "";

export function OffHoursTab({ working, change }: WorkingCopyProps) {
  const shell = useShell();
  const defaultId = useId();
  const defaultNoteId = useId();
  const on = working.offHoursAutoReplyEnabled;
  const replies = working.offHoursReplies;
  const codes = Object.keys(replies);
  const setReplies = (next: Record<string, OffHoursReply>) => change({ offHoursReplies: next });

  const remove = (code: string) => {
    if (codes.length <= 1) return;
    const next = { ...replies };
    delete next[code];
    const patch: Parameters<typeof change>[0] = { offHoursReplies: next };
    if (working.offHoursDefaultLanguage === code) patch.offHoursDefaultLanguage = Object.keys(next)[0];
    change(patch);
  };

  // A default outside the configured languages is still shown, so the choice reads as stored.
  const defaultChoices = codes.includes(working.offHoursDefaultLanguage)
    ? codes
    : [working.offHoursDefaultLanguage, ...codes];

  return (
    <>
      <SectionHeader
        title="Off-hours auto reply"
        subtitle="Reply automatically outside your configured business hours"
      />
      <SwitchRow
        label="Enable off-hours auto reply"
        description="Applies to receive accounts that already have AI or rule-based Auto Reply enabled"
        checked={on}
        onChange={(checked) => change({ offHoursAutoReplyEnabled: checked })}
      />
      <div className="off-hours-note">
        <strong>How the schedule works</strong>
        <p>
          Quillstone sends this message outside the selected business days and times, using this computer&apos;s local
          time. During business hours, the assigned AI or rule-based agent continues normally.
        </p>
      </div>
      <Schedule working={working} change={change} />
      <div className="off-hours-default">
        <div className="field settings-field">
          {/* Named by its label alone: a wrapping label would add the chosen option to the name. */}
          <label htmlFor={defaultId}>Default reply language</label>
          <select
            id={defaultId}
            value={working.offHoursDefaultLanguage}
            aria-describedby={defaultNoteId}
            onChange={(event) => change({ offHoursDefaultLanguage: event.target.value })}
          >
            {defaultChoices.map((code) => (
              <option key={code} value={code} data-i18n-skip="">
                {languageLabel(code, shell.language)}
              </option>
            ))}
          </select>
        </div>
        <p id={defaultNoteId} className="settings-hint">
          Used when the contact has no saved language or no matching reply
        </p>
      </div>
      <fieldset className="settings-group off-hours-replies">
        <legend>Reply content by language</legend>
        <Hint>The contact&apos;s saved language is used first, followed by the default language</Hint>
        <LanguageCards
          entries={replies}
          interfaceLanguage={shell.language}
          onAdd={(code) => setReplies({ ...replies, [code]: { subject: "", body: "" } })}
          onRemove={remove}
          problem={(_code, reply) => (on && isIncomplete(reply) ? "Complete this reply before saving." : "")}
        >
          {(code, reply) => <ReplyFields reply={reply} onChange={(next) => setReplies({ ...replies, [code]: next })} />}
        </LanguageCards>
      </fieldset>
      <Hint>
        To prevent reply loops, Quillstone sends at most one off-hours reply per sender and account every 24 hours.
        Automated, marketing, security and no-reply messages remain blocked.
      </Hint>
    </>
  );
}

function Schedule({ working, change }: WorkingCopyProps) {
  const days = working.offHoursBusinessDays;
  const rangeNoteId = useId();
  const showRangeNote =
    working.offHoursAutoReplyEnabled &&
    !hasValidSchedule(days, working.offHoursBusinessStart, working.offHoursBusinessEnd);
  return (
    <>
      <fieldset className="settings-group">
        <legend>Business days</legend>
        <div className="off-hours-days">
          {weekdays.map((day) => (
            <button
              key={day.value}
              type="button"
              className={days.includes(day.value) ? "off-hours-day is-selected" : "off-hours-day"}
              aria-pressed={days.includes(day.value)}
              onClick={() => change({ offHoursBusinessDays: toggleBusinessDay(days, day.value) })}
            >
              {/* The full name is the button's name; the short one is what the eye needs. */}
              <span aria-hidden="true">{day.short}</span>
              <span className="visually-hidden">{day.name}</span>
            </button>
          ))}
        </div>
      </fieldset>
      <div className="settings-grid">
        <TimeField
          label="Business hours start"
          value={working.offHoursBusinessStart}
          describedBy={showRangeNote ? rangeNoteId : undefined}
          onChange={(value) => change({ offHoursBusinessStart: value })}
        />
        <TimeField
          label="Business hours end"
          value={working.offHoursBusinessEnd}
          describedBy={showRangeNote ? rangeNoteId : undefined}
          onChange={(value) => change({ offHoursBusinessEnd: value })}
        />
      </div>
      {showRangeNote && (
        <p id={rangeNoteId} className="off-hours-error" role="status">
          Choose at least one business day and a valid business-hours range.
        </p>
      )}
    </>
  );
}

function TimeField(props: {
  label: string;
  value: string;
  describedBy: string | undefined;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={props.label} className="field settings-field">
      {(control) => (
        <input
          {...control}
          type="time"
          value={timeValue(props.value)}
          aria-describedby={props.describedBy}
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
    </Field>
  );
}

function ReplyFields(props: { reply: OffHoursReply; onChange: (reply: OffHoursReply) => void }) {
  const { reply, onChange } = props;
  return (
    <>
      <Field label="Email subject" className="field settings-field">
        {(control) => (
          <input
            {...control}
            type="text"
            value={reply.subject}
            maxLength={maxSubjectLength}
            onChange={(event) => onChange({ ...reply, subject: event.target.value })}
          />
        )}
      </Field>
      <Field label="Message" className="field settings-field">
        {(control) => (
          <textarea
            {...control}
            rows={4}
            value={reply.body}
            maxLength={maxMessageLength}
            onChange={(event) => onChange({ ...reply, body: event.target.value })}
          />
        )}
      </Field>
    </>
  );
}
