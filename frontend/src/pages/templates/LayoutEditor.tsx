// The block-based layout editor: a toolbox, the list of blocks in their order, and the properties of the
// selected one. Every change of the blocks writes the whole HTML body anew; a body changed anywhere else comes
// back as one HTML block, since blocks cannot be recovered from arbitrary HTML.
import { useEffect, useId, useRef, useState } from "react";
import { blocksToHtml } from "./blockHtml";
import {
  blockCountText,
  blockFields,
  blockLabel,
  blockSummary,
  blockTypes,
  moveBlock,
  newBlock,
  removeBlock,
  toolboxLabels,
  type BlockAlignment,
  type LayoutBlock,
} from "./blockKinds";

interface Blocks {
  blocks: LayoutBlock[];
  selectedId: string;
}

function startWith(html: string): Blocks {
  const block = newBlock("html", html);
  return { blocks: [block], selectedId: block.id };
}

function NumberField(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="number"
        min={props.min}
        max={props.max}
        value={Number.isFinite(props.value) ? props.value : ""}
        onChange={(event) => props.onChange(event.target.value === "" ? 0 : Number(event.target.value))}
      />
    </div>
  );
}

function ColourField(props: { label: string; value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input id={id} type="color" value={props.value} onChange={(event) => props.onChange(event.target.value)} />
    </div>
  );
}

// The user's own values are kept out of the page translator's reach.
function TextField(props: {
  label: string;
  value: string;
  multiline?: boolean;
  code?: boolean;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {props.multiline ? (
        <textarea
          id={id}
          data-i18n-skip=""
          className={props.code ? "code-field" : undefined}
          rows={props.code ? 8 : 4}
          spellCheck={!props.code}
          value={props.value}
          onChange={(event) => props.onChange(event.target.value)}
        />
      ) : (
        <input
          id={id}
          type="text"
          data-i18n-skip=""
          placeholder={props.placeholder}
          value={props.value}
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
    </div>
  );
}

function BlockProperties(props: {
  block: LayoutBlock;
  onChange: (patch: Partial<LayoutBlock>) => void;
  // Where a move can go: a block at an end has nowhere to go that way.
  canMoveUp: boolean;
  canMoveDown: boolean;
  onMove: (step: -1 | 1) => void;
  onDelete: () => void;
}) {
  const { block, onChange } = props;
  const alignId = useId();
  const type = block.type;
  return (
    <section className="layout-properties" aria-labelledby={`${alignId}-heading`}>
      <div className="layout-section-head">
        <div>
          <h3 id={`${alignId}-heading`}>{`${blockLabel(type)} block`}</h3>
          <p>Edit the selected block</p>
        </div>
        <div className="layout-block-actions">
          <button
            type="button"
            className="button secondary"
            disabled={!props.canMoveUp}
            onClick={() => props.onMove(-1)}
          >
            Move up
          </button>
          <button
            type="button"
            className="button secondary"
            disabled={!props.canMoveDown}
            onClick={() => props.onMove(1)}
          >
            Move down
          </button>
          <button type="button" className="button danger" onClick={props.onDelete}>
            Delete block
          </button>
        </div>
      </div>
      <div className="layout-fields">
        {blockFields.content(type) && (
          <TextField
            label={type === "html" ? "HTML" : "Content"}
            value={block.content}
            multiline
            code={type === "html"}
            onChange={(content) => onChange({ content })}
          />
        )}
        {blockFields.url(type) && (
          <TextField
            label={type === "button" ? "Link URL" : "Image URL"}
            value={block.url}
            placeholder="https://"
            onChange={(url) => onChange({ url })}
          />
        )}
        {blockFields.alt(type) && (
          <TextField label="Alternative text" value={block.alt} onChange={(alt) => onChange({ alt })} />
        )}
        {blockFields.height(type) && (
          <NumberField
            label="Height (px)"
            value={block.height}
            min={8}
            max={240}
            onChange={(height) => onChange({ height })}
          />
        )}
        {blockFields.align(type) && (
          <div className="field">
            <label htmlFor={alignId}>Alignment</label>
            <select
              id={alignId}
              value={block.align}
              onChange={(event) => onChange({ align: event.target.value as BlockAlignment })}
            >
              <option value="left">Left</option>
              <option value="center">Center</option>
              <option value="right">Right</option>
            </select>
          </div>
        )}
        <ColourField label="Background" value={block.background} onChange={(background) => onChange({ background })} />
        {blockFields.color(type) && (
          <ColourField label="Text / line" value={block.color} onChange={(color) => onChange({ color })} />
        )}
        <NumberField
          label="Padding (px)"
          value={block.padding}
          min={0}
          max={120}
          onChange={(padding) => onChange({ padding })}
        />
        <NumberField
          label="Margin (px)"
          value={block.margin}
          min={0}
          max={120}
          onChange={(margin) => onChange({ margin })}
        />
        <NumberField
          label="Border (px)"
          value={block.borderWidth}
          min={0}
          max={20}
          onChange={(borderWidth) => onChange({ borderWidth })}
        />
        <ColourField
          label="Border color"
          value={block.borderColor}
          onChange={(borderColor) => onChange({ borderColor })}
        />
      </div>
    </section>
  );
}

export function LayoutEditor(props: { value: string; onChange: (html: string) => void; hidden?: boolean }) {
  const [state, setState] = useState(() => startWith(props.value));
  // The body as this editor last wrote or received it: any other value came from elsewhere.
  const known = useRef(props.value);
  const headingId = useId();

  useEffect(() => {
    if (props.value === known.current) return;
    known.current = props.value;
    setState(startWith(props.value));
  }, [props.value]);

  const change = (blocks: LayoutBlock[], selectedId = state.selectedId) => {
    setState({ blocks, selectedId });
    const html = blocksToHtml(blocks);
    known.current = html;
    props.onChange(html);
  };

  const { blocks, selectedId } = state;
  const index = blocks.findIndex((block) => block.id === selectedId);
  const selected = index >= 0 ? blocks[index] : null;

  return (
    <div className="layout-editor" hidden={props.hidden}>
      <div className="layout-side">
        <section className="layout-toolbox" aria-labelledby={`${headingId}-toolbox`}>
          <h3 id={`${headingId}-toolbox`}>Add layout block</h3>
          <div className="layout-toolbox-buttons">
            {blockTypes.map((type) => (
              <button
                key={type}
                type="button"
                className="button secondary"
                onClick={() => {
                  const block = newBlock(type);
                  change([...blocks, block], block.id);
                }}
              >
                {toolboxLabels[type]}
              </button>
            ))}
          </div>
        </section>
        <section className="layout-structure" aria-labelledby={`${headingId}-structure`}>
          <div className="layout-structure-head">
            <h3 id={`${headingId}-structure`}>Email structure</h3>
            <span className="layout-count">{blockCountText(blocks.length)}</span>
          </div>
          <ol className="layout-blocks">
            {blocks.map((block, position) => (
              <li key={block.id}>
                <button
                  type="button"
                  className={`layout-block-row${block.id === selectedId ? " is-selected" : ""}`}
                  aria-current={block.id === selectedId ? "true" : undefined}
                  onClick={() => setState({ blocks, selectedId: block.id })}
                >
                  <span className="layout-block-position" data-i18n-skip="">
                    {position + 1}
                  </span>
                  <span className="layout-block-label">{blockLabel(block.type)}</span>
                  {/* Cut with an ellipsis where the row is too narrow; the whole text is its tooltip. */}
                  <span className="layout-block-summary" data-i18n-skip="" title={blockSummary(block)}>
                    {blockSummary(block)}
                  </span>
                </button>
              </li>
            ))}
          </ol>
        </section>
      </div>
      {selected && (
        <BlockProperties
          key={selected.id}
          block={selected}
          onChange={(patch) =>
            change(blocks.map((block) => (block.id === selected.id ? { ...block, ...patch } : block)))
          }
          canMoveUp={index > 0}
          canMoveDown={index < blocks.length - 1}
          onMove={(step) => {
            const moved = moveBlock(blocks, index, step);
            if (moved !== blocks) change(moved);
          }}
          onDelete={() => {
            const next = removeBlock(blocks, selected.id);
            change(next.blocks, next.selectedId);
          }}
        />
      )}
    </div>
  );
}
