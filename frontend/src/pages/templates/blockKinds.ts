// The blocks of the layout editor: their kinds, the values a new block starts with, and how a block is named
// and summed up in the structure list.

export const blockTypes = ["heading", "text", "button", "image", "divider", "spacer", "html"] as const;
export type BlockType = (typeof blockTypes)[number];
export type BlockAlignment = "left" | "center" | "right";

export interface LayoutBlock {
  id: string;
  type: BlockType;
  content: string;
  url: string;
  alt: string;
  align: BlockAlignment;
  color: string;
  background: string;
  height: number;
  padding: number;
  margin: number;
  borderWidth: number;
  borderColor: string;
}

export const toolboxLabels: Record<BlockType, string> = {
  heading: "Heading",
  text: "Text",
  button: "Button",
  image: "Image",
  divider: "Divider",
  spacer: "Spacer",
  html: "HTML",
};

const starts: Record<BlockType, Pick<LayoutBlock, "content" | "url" | "color" | "background" | "padding">> = {
  heading: { content: "A clear email heading", url: "", color: "#332946", background: "#ffffff", padding: 24 },
  text: {
    content: "Write a concise message for {{first_name}}. Explain the value and guide the reader to the next step.",
    url: "",
    color: "#332946",
    background: "#ffffff",
    padding: 18,
  },
  button: { content: "Learn more", url: "https://example.com", color: "#ffffff", background: "#8b5dff", padding: 18 },
  image: { content: "", url: "", color: "#332946", background: "#ffffff", padding: 18 },
  divider: { content: "", url: "", color: "#332946", background: "#ffffff", padding: 18 },
  spacer: { content: "", url: "", color: "#332946", background: "#ffffff", padding: 0 },
  html: { content: "<p>Custom HTML block</p>", url: "", color: "#332946", background: "#ffffff", padding: 18 },
};

export function blockId(): string {
  return `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

export function newBlock(type: BlockType, content?: string): LayoutBlock {
  const start = starts[type];
  return {
    id: blockId(),
    type,
    ...start,
    content: content ?? start.content,
    alt: "",
    align: "left",
    height: 28,
    margin: 0,
    borderWidth: 0,
    borderColor: "#dcd5e7",
  };
}

// The name of a block in the structure list and the properties heading.
export function blockLabel(type: BlockType): string {
  return type === "html" ? "Custom HTML" : toolboxLabels[type];
}

// What the structure list shows of a block: its text, else its address, else its height.
export function blockSummary(block: LayoutBlock): string {
  if (block.content !== "") return block.content.slice(0, 72);
  if (block.url !== "") return block.url;
  return `${block.height}px`;
}

export function blockCountText(count: number): string {
  return `${count} block${count === 1 ? "" : "s"}`;
}

// Which fields the properties panel shows for a kind of block.
export const blockFields = {
  content: (type: BlockType) => type !== "divider" && type !== "spacer" && type !== "image",
  url: (type: BlockType) => type === "button" || type === "image",
  alt: (type: BlockType) => type === "image",
  height: (type: BlockType) => type === "spacer",
  align: (type: BlockType) => type !== "html" && type !== "spacer",
  color: (type: BlockType) => type !== "image" && type !== "spacer" && type !== "html",
};

// Moves the block at `index` one place up (-1) or down (+1); at either end the list stays as it is.
export function moveBlock(blocks: LayoutBlock[], index: number, step: -1 | 1): LayoutBlock[] {
  const target = index + step;
  if (index < 0 || target < 0 || target >= blocks.length) return blocks;
  const next = [...blocks];
  [next[index], next[target]] = [next[target], next[index]];
  return next;
}

// Removes a block; the one before it becomes selected (or the first). The last block gives way to a text block.
export function removeBlock(blocks: LayoutBlock[], id: string): { blocks: LayoutBlock[]; selectedId: string } {
  const index = blocks.findIndex((block) => block.id === id);
  if (index < 0) return { blocks, selectedId: blocks[0]?.id ?? "" };
  const rest = blocks.filter((block) => block.id !== id);
  if (rest.length === 0) {
    const text = newBlock("text");
    return { blocks: [text], selectedId: text.id };
  }
  return { blocks: rest, selectedId: rest[Math.max(0, index - 1)].id };
}
