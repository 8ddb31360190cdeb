// The current page's content. Areas whose pages are not built yet show their frame (the header) only.
import { AccountsPage } from "../pages/accounts/AccountsPage";
import { AnalyticsPage } from "../pages/analytics/AnalyticsPage";
import { AutoReplyPage } from "../pages/autoreply/AutoReplyPage";
import { CampaignsPage } from "../pages/campaigns/CampaignsPage";
import { ContactsPage } from "../pages/contacts/ContactsPage";
import { DashboardPage } from "../pages/dashboard/DashboardPage";
import { HelpPage } from "../pages/help/HelpPage";
import { InboxPage } from "../pages/inbox/InboxPage";
import { ReportsPage } from "../pages/reports/ReportsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { SpintaxPage } from "../pages/spintax/SpintaxPage";
import { SuppressionPage } from "../pages/suppressions/SuppressionPage";
import { TemplatesPage } from "../pages/templates/TemplatesPage";
import { VerificationToolsPage } from "../pages/verification/VerificationToolsPage";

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
    case "Auto Reply":
      return <AutoReplyPage />;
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
    case "Google Analytics":
      return <AnalyticsPage />;
    case "Help":
      return <HelpPage />;
    default:
      return null;
  }
}
