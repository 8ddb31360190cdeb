// The shared styles come first: each page's own style sheet, imported by the page, follows and wins ties.
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { takeLaunchToken, watchLaunchToken } from "./platform/bridge";
import { storedAppearance, storedLayout } from "./platform/defaults";

// First of all: the launch secret leaves the address bar before anything else can see or keep the address.
takeLaunchToken();
watchLaunchToken();

// The stored colours and layout apply before the first frame is drawn.
document.documentElement.dataset.theme = storedAppearance();
document.documentElement.style.colorScheme = storedAppearance();
document.documentElement.dataset.layout = storedLayout();

const root = document.getElementById("root")!;
createRoot(root).render(<App root={root} />);
