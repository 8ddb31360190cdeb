// The current page's content. Areas whose pages are not built yet show their frame (the header) only.
import { DashboardPage } from "./dashboard/DashboardPage";
import { HelpPage } from "./help/HelpPage";
import { SettingsPage } from "./settings/SettingsPage";

export function PageArea(props: { page: string }) {
  switch (props.page) {
    case "Dashboard":
      return <DashboardPage />;
    case "Settings":
      return <SettingsPage />;
    case "Help":
      return <HelpPage />;
    default:
      return null;
  }
}
