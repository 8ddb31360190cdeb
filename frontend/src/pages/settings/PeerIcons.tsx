// The five sibling products' marks, drawn for this program: a coloured tile with a shape of its own each.
import type { ReactElement } from "react";
const marks: Record<string, { colour: string; shape: ReactElement }> = {
  prowlmere: { colour: "#2f6f9f", shape: <path d="M7 17V7h5a3 3 0 0 1 0 6H7" fill="none" strokeWidth="2.2" /> },
  corvalen: { colour: "#7a4fa3", shape: <path d="M16 8.5a5 5 0 1 0 0 7" fill="none" strokeWidth="2.2" /> },
  vantrell: { colour: "#2e8a5f", shape: <path d="M7 7l5 10 5-10" fill="none" strokeWidth="2.2" /> },
  fenlowgrate: { colour: "#b5562f", shape: <path d="M8 17V7h8M8 12h6" fill="none" strokeWidth="2.2" /> },
  mirrowcliff: { colour: "#8a6d1f", shape: <path d="M6 17V7l6 6 6-6v10" fill="none" strokeWidth="2.2" /> },
};

export function PeerIcon({ appId, size = 28 }: { appId: string; size?: number }) {
  const mark = marks[appId] ?? { colour: "#5f6b7a", shape: <circle cx="12" cy="12" r="4" /> };
  return (
    <svg className="peer-icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <rect x="1" y="1" width="22" height="22" rx="6" fill={mark.colour} />
      <g stroke="#ffffff" fill="#ffffff" strokeLinecap="round" strokeLinejoin="round">
        {mark.shape}
      </g>
    </svg>
  );
}
