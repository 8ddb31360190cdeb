// The current page's content. Areas whose pages are not built yet show their frame (the header) only.
import { AccountsPage } from "./accounts/AccountsPage";
import { CampaignsPage } from "./campaigns/CampaignsPage";
import { ContactsPage } from "./contacts/ContactsPage";
import { DashboardPage } from "./dashboard/DashboardPage";
import { HelpPage } from "./help/HelpPage";
import { InboxPage } from "./inbox/InboxPage";
import { ReportsPage } from "./reports/ReportsPage";
import { SettingsPage } from "./settings/SettingsPage";
import { SpintaxPage } from "./spintax/SpintaxPage";
import { SuppressionPage } from "./suppressions/SuppressionPage";
import { TemplatesPage } from "./templates/TemplatesPage";
import { VerificationToolsPage } from "./verification/VerificationToolsPage";

export function PageArea(props: { page: string }) {
  switch (props.page) {
    case "Dashboard":
      return <DashboardPage />;
    case "Accounts":
      return <AccountsPage />;
    case "Contacts":
      return <ContactsPage />;
    case "Suppression Contact":
      return <SuppressionPage />;
    case "Campaigns":
      return <CampaignsPage />;
    case "Inbox":
      return <InboxPage />;
    case "Spintax":
      return <SpintaxPage />;
    case "Reports":
      return <ReportsPage />;
    case "Email Template":
      return <TemplatesPage />;
    case "Verification tools":
      return <VerificationToolsPage />;
    case "Settings":
      return <SettingsPage />;
    case "Help":
      return <HelpPage />;
    default:
      return null;
  }
}
