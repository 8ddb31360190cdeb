// The AI e-mail writer's dialog: opened with the body of one format, it hands the written text back to its
// opener. The writer's dialog takes the hand-over here; until it is built, opening it shows nothing.
export interface AiEmailRequest {
  format: "html" | "plain";
  body: string;
}

export function AiEmailDialog(_props: {
  request: AiEmailRequest;
  onWritten: (text: string) => void;
  onClose: () => void;
}) {
  return null;
}
